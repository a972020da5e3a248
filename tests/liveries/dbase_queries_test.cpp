/*
 * Checks the aircraft database queries against a fixture database that is read once for the whole
 * suite. The queries cover a type's category, known models and airline codes, wingspan with a
 * category fallback, the spellings of a registration and the records they reach, private
 * registration prefixes in titles, and publisher names taken from folder names. SetUpTestSuite
 * empties the shared dbase before reading, so every test starts from the same fixture contents.
 * TearDownTestSuite empties it again. The pattern-match test at the end needs no fixture and is a
 * plain TEST.
 */
#include "liveries/dbase_queries.h"

#include <gtest/gtest.h>

#include "dbase_fixture.h"
#include "support/restore.h"

namespace {

// Metres in a nautical mile. Each wingspan expectation halves a span in metres and divides it by
// this, so gf_wingspan is checked as a half span in nautical miles.
constexpr double kNm = 1852.0;
// The expected values are exact quotients of the same expressions, so only rounding differences
// have to fit inside this tolerance.
constexpr double kSpanTolerance = 1e-12;

class DbaseQueriesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The read starts from an empty dbase, so nothing left over from an earlier suite can add
        // to the fixture's records.
        dbase = {};
        gf_readDbaseFile(clv::test::dbaseFixture(), dbase);
    }
    static void TearDownTestSuite() { dbase = {}; }
};

TEST_F(DbaseQueriesTest, CategoryOfAType) {
    using clv::AcCategory;
    // A type found in two categories expects the first one. An empty or unknown type expects
    // Light, the fallback category.
    const struct {
        const char* type;
        AcCategory category;
    } cases[] = {
        {"A320", AcCategory::Large},   {"B752", AcCategory::Large},  // in large and heavy: large first
        {"B744", AcCategory::Heavy},   {"C56X", AcCategory::Buzjets},  {"EC35", AcCategory::Rotorcraft},
        {"F16", AcCategory::HighPerf}, {"C172", AcCategory::Light},    {"", AcCategory::Light},
        {"ZZZZ", AcCategory::Light},
    };
    // The type is streamed into the failure message so that a failing row can be identified in the
    // loop.
    for (const auto& c : cases) EXPECT_EQ(gf_type2Category(c.type), c.category) << c.type;
}

TEST_F(DbaseQueriesTest, KnownModelsAndAirlines) {
    EXPECT_TRUE(gf_isValidModel("A20N"));
    EXPECT_FALSE(gf_isValidModel("XXXX"));
    EXPECT_FALSE(gf_isValidModel(""));
    EXPECT_TRUE(gf_isIcaoAirline("ZZZ"));
    EXPECT_TRUE(gf_isIcaoAirline("FDX"));
    EXPECT_FALSE(gf_isIcaoAirline("XYZ"));
    EXPECT_FALSE(gf_isIcaoAirline(""));
}

TEST_F(DbaseQueriesTest, WingspanOrTheCategoryAverage) {
    // Worked numbers: 35.8 m halved is 17.9 m, about 0.00967 NM. For a type with no span, the
    // Heavy average is (64.4 + 64.8 + 79.75) / 3 = 69.65 m, halved 34.825 m, about 0.0188 NM. An
    // unknown type falls to Light, whose 11.0 m gives about 0.00297 NM.
    EXPECT_NEAR(gf_wingspan("A320"), 35.8 / 2 / kNm, kSpanTolerance);
    // B748 has no span: the Heavy average.
    EXPECT_NEAR(gf_wingspan("B748"), (64.4 + 64.8 + 79.75) / 3 / 2 / kNm, kSpanTolerance);
    // An unknown type is Light.
    EXPECT_NEAR(gf_wingspan("QQQQ"), 11.0 / 2 / kNm, kSpanTolerance);
}

TEST_F(DbaseQueriesTest, RegistrationSpellings) {
    const struct {
        const char* registration;
        std::vector<std::string> variants;
    } cases[] = {
        {"DABCD", {"DA-BCD", "D-ABCD", "DABCD"}},
        {"HBJNA", {"HB-JNA", "H-BJNA", "HBJNA"}},
        {"N123AB", {"N123AB"}},
        {"D-ABCD", {"D-ABCD"}},
        {"G-ABCD", {"G-ABCD"}},
        {"ABCD", {"ABCD"}},
        {"", {""}},
    };
    // Five undashed letters give three spellings in a fixed order: dash after two letters, dash
    // after one, then undashed. A registration that is already dashed, begins with N, or has four
    // characters comes back as its only spelling. Empty input gives a single empty spelling.
    for (const auto& c : cases) EXPECT_EQ(gf_regcodeVariants(c.registration), c.variants) << c.registration;
}

TEST_F(DbaseQueriesTest, RegistrationRecordsThroughTheirSpellings) {
    const struct {
        const char* registration;
        const char* airline;
        const char* type;
        const char* oper;
    } cases[] = {
        {"D-AIBL", "DLH", "A319", ""},   // stored dashed, asked exactly
        {"DAIBL", "DLH", "A319", ""},    // found as D-AIBL
        {"HBJNA", "SWR", "B77W", ""},    // found as HB-JNA
        {"EIDVM", "RYR", "B38M", ""},    // stored undashed: the last spelling
        {"N501DN", "DAL", "A359", ""},   // N-registrations are never dashed
        {"D-AIZZ", "DLH", "A320", "EWG"},
        {"CS-DXA", "NJE", "", ""},       // no type
        {"D-XXXX", "", "", ""},          // unknown
        {"", "", "", ""},
    };
    // SCOPED_TRACE tags every failure in the loop body with the registration, because three
    // expectations share each row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registration);
        EXPECT_EQ(gf_reg2Airline(c.registration), c.airline);
        EXPECT_EQ(gf_reg2Type(c.registration), c.type);
        EXPECT_EQ(gf_reg2Operator(c.registration), c.oper);
    }
    EXPECT_FALSE(gf_regRecordOf(""));
    // gf_regRecordOf reaches a record through its spellings and exposes its cargo flag. The result
    // is dereferenced without a check, so this row must exist in the fixture.
    EXPECT_TRUE(gf_regRecordOf("N601FE")->cargo);

    // The exact lookup tries one spelling only.
    EXPECT_FALSE(gf_findRegRecord("DAIBL"));
    std::optional<clv::RegRecord> record;
    // The two-argument form fills record on a hit. A miss must reset it even though it held the
    // earlier record, which the final expectation checks.
    EXPECT_TRUE(gf_findRegRecord("D-AIBL", record));
    EXPECT_EQ(record->type, "A319");
    EXPECT_FALSE(gf_findRegRecord("DAIBL", record));
    EXPECT_FALSE(record);
}

TEST_F(DbaseQueriesTest, PrivateRegistrationInATitle) {
    // The prefix is found inside a longer title. A six-character private registration is not
    // reported, and a title with none gives an empty string.
    EXPECT_EQ(gf_pvtRegPrefix("Cessna 172 PH1 private"), "PH1");
    // D-EFGH is private too, but too long to count.
    EXPECT_EQ(gf_pvtRegPrefix("Cessna 172 D-EFGH"), "");
    EXPECT_EQ(gf_pvtRegPrefix("Cessna 172 D-EZZZ"), "");
}

TEST_F(DbaseQueriesTest, PublisherOfAFolderName) {
    EXPECT_EQ(gf_publisherOf("orbx-eddf-frankfurt"), "Orbx");
    EXPECT_EQ(gf_publisherOf("Aerosoft EDDF"), "Aerosoft");
    // An upper-case folder name still maps to the group's own spelling, so the pattern is matched
    // with case ignored.
    EXPECT_EQ(gf_publisherOf("TAXI2GATE-KDFW"), "Taxi2Gate");  // by pattern, case ignored
    EXPECT_EQ(gf_publisherOf("my-own-scenery"), "unknown");

    const clv::test::Restore groups(dbase.publisherGroups);
    // Once the groups are cleared, even a name that matched before is unknown. The publisher
    // therefore comes only from the groups, never from the folder name itself.
    dbase.publisherGroups.clear();
    EXPECT_EQ(gf_publisherOf("orbx-eddf"), "unknown");
}

// The match must start at the text's beginning: a pattern found later in the text fails. Case is
// ignored, a quantifier must be fully met, and a pattern that does not compile gives false instead
// of an error.
TEST(PatternMatchTest, TheTextMustBeginWithAMatch) {
    const struct {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"flytampa-lowi", "flytampa", true},
        {"my-flytampa", "flytampa", false},
        {"FLYTAMPA-LOWI", "flytampa", true},
        {"taxi2gate-kdfw", "taxi2gate-[a-z]{4}", true},
        {"taxi2gate-kd", "taxi2gate-[a-z]{4}", false},
        {"abc", "(", false},  // invalid pattern
    };
    for (const auto& c : cases) EXPECT_EQ(gf_patternMatch(c.text, c.pattern), c.match) << c.text << " " << c.pattern;
}

}  // namespace
