/*
 * Checks the live and static livery match against the index built from the fixture files. Each
 * live match is scored by which step counter rose, and the cases are laid out by MATCHING_DEPTH.
 * Further tests cover random choice among ordinary candidates, titles the simulator refused, the
 * special-livery flag and logging, titles stored as views of the index texts, registration lookup
 * by spelling, and the pick that skips special titles. Static aircraft are matched by stand: the
 * stand's cargo flag decides the aircraft's cargo flag, a title already set is kept, and static
 * matches raise no counter.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "core/parameters.h"
#include "core/random.h"
#include "livery_index_fixture.h"
#include "liveries/ac_data.h"
#include "liveries/livery_index.h"
#include "liveries/livery_match.h"
#include "liveries/match_summary.h"
#include "support/restore.h"

namespace {

using clv::test::LiveryWorld;
using clv::test::Restore;

// The cargo flag is set after construction, so each case chooses it directly instead of taking it
// from the identity.
clv::AcData aircraft(const std::string& airline, const std::string& type, const std::string& registration,
                     bool cargo = false, const std::string& callsign = "TST123") {
    clv::AcIdentity identity;
    identity.airline = airline;
    identity.type = type;
    identity.registration = registration;
    identity.callsign = callsign;
    clv::AcData ac(identity);
    ac.cargo = cargo;
    return ac;
}

// What a live match gives: the step whose counter went up (0: none) and the title.
struct Outcome {
    int step;
    std::string title;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "step " << outcome.step << " \"" << outcome.title << "\"";
}

// Besides returning the step, this checks that at most one counter changed and that it rose by
// exactly one, so each live match counts once.
Outcome matchLive(clv::AcData& ac) {
    const auto before = livMatchCounters;
    gf_matchLivery(ac);
    int step = 0;
    int raised = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (livMatchCounters[i] == before[i]) continue;
        EXPECT_EQ(livMatchCounters[i], before[i] + 1) << "counter of step " << i + 1;
        step = static_cast<int>(i) + 1;
        ++raised;
    }
    EXPECT_LE(raised, 1) << "more than one counter went up";
    return {step, std::string(ac.liveryTitle)};
}

class LiveryMatchTest : public ::testing::Test {
protected:
    // Each test gets its own freshly built world, so changes such as LOG being switched off do not
    // carry over between tests.
    void SetUp() override { world_.buildFixture(); }
    LiveryWorld world_;
};

// The outcome of a match that found nothing: no counter rose and the title stays empty.
const Outcome kNone{0, ""};

struct MatchCase {
    const char* what;
    const char* airline;
    const char* type;
    const char* registration;
    bool cargo;
    std::array<Outcome, 4> byDepth;  // MATCHING_DEPTH 1, 2, 3, 4
};

TEST_F(LiveryMatchTest, StepAndTitleByDepth) {
    const Outcome retro{1, "Lufthansa A320 Hansa Retro"};
    const Outcome byRegA319{1, "Lufthansa A319"};
    // A registration-bound title is special, so the plain airline and type step skips it and gives
    // this standard title at step 2.
    const Outcome standard{2, "Lufthansa A320 Standard"};
    const Outcome genericC172{4, "Generic C172"};
    const std::vector<MatchCase> cases{
        {"registration beats the airline's own type", "DLH", "A320", "D-AIBL", false,
         {byRegA319, byRegA319, byRegA319, byRegA319}},
        {"registration found by another spelling", "DLH", "A320", "DAIBL", false,
         {byRegA319, byRegA319, byRegA319, byRegA319}},
        {"registration of a special livery", "DLH", "A320", "D-AIRX", false, {retro, retro, retro, retro}},
        {"airline and type pass over the special title", "DLH", "A320", "", false, {kNone, standard, standard, standard}},
        {"the registration's airline when an operator flies it", "BAW", "A320", "D-AIZZ", false,
         {kNone, standard, standard, standard}},
        {"no airline skips the airline steps", "", "A320", "D-AIZZ", false,
         {kNone, kNone, kNone, {4, "Generic A320"}}},
        {"private aircraft takes the generic livery", "PVT", "C172", "", false,
         {kNone, genericC172, genericC172, genericC172}},
        {"cargo aircraft takes a passenger livery", "DLH", "B748", "", true,
         {kNone, {2, "Lufthansa B748"}, {2, "Lufthansa B748"}, {2, "Lufthansa B748"}}},
        {"passenger aircraft never takes a cargo livery", "DLH", "MD11", "", false, {kNone, kNone, kNone, kNone}},
        {"cargo aircraft takes the cargo livery", "DLH", "MD11", "", true,
         {kNone, {2, "Lufthansa Cargo MD11"}, {2, "Lufthansa Cargo MD11"}, {2, "Lufthansa Cargo MD11"}}},
        {"similar type of the airline", "DLH", "A20N", "", false,
         {kNone, kNone, {3, "Lufthansa A319"}, {3, "Lufthansa A319"}}},
        {"Heavy takes a generic livery at depth 4 only", "SWR", "B744", "", false,
         {kNone, kNone, kNone, {4, "Generic B744"}}},
        {"Light takes a generic livery at depth 3", "BAW", "C172", "", false, {kNone, kNone, genericC172, genericC172}},
        {"Large never takes any livery of its type", "BAW", "A319", "", false, {kNone, kNone, kNone, kNone}},
        {"Light takes any livery of its type", "NJE", "DA40", "", false,
         {kNone, kNone, {5, "Private DA40"}, {5, "Private DA40"}}},
        {"cargo Light finds no passenger livery of its type", "NJE", "DA40", "", true, {kNone, kNone, kNone, kNone}},
        {"Light takes a livery of an alternative type", "NJE", "PA28", "", false,
         {kNone, kNone, {6, "Generic C172"}, {6, "Generic C172"}}},
        {"only special titles: the next attempt", "KLM", "B738", "", false, {kNone, kNone, kNone, {4, "Generic B738"}}},
        {"FSLTL livery", "SWR", "B77W", "", false,
         {kNone, {2, "FSLTL_SWR_B77W"}, {2, "FSLTL_SWR_B77W"}, {2, "FSLTL_SWR_B77W"}}},
    };
    for (int depth = 1; depth <= 4; ++depth) {
        MATCHING_DEPTH.value = depth;
        for (const auto& c : cases) {
            clv::AcData ac = aircraft(c.airline, c.type, c.registration, c.cargo);
            EXPECT_EQ(matchLive(ac), c.byDepth[static_cast<std::size_t>(depth - 1)])
                << c.what << " at depth " << depth;
        }
    }
}

TEST_F(LiveryMatchTest, RandomChoicesStayAmongTheOrdinaryCandidates) {
    // With a fixed seed the fifty rounds repeat exactly. Every round must still land on the only
    // ordinary title, because the random choice is made among non-special titles only.
    RANDOM.value = true;
    gf_seedRandom(12345);
    for (int i = 0; i < 50; ++i) {
        clv::AcData dlh = aircraft("DLH", "A320", "");
        EXPECT_EQ(matchLive(dlh), (Outcome{2, "Lufthansa A320 Standard"}));
        clv::AcData klm = aircraft("KLM", "B738", "");
        EXPECT_EQ(matchLive(klm), (Outcome{4, "Generic B738"}));
    }
}

// A title the simulator refused is no candidate: with RANDOM off or on, bound to
// a registration or not, the aircraft gets the next livery that fits, and an
// airline and type whose titles were all refused go on to the looser steps.
TEST(LiveryMatchExcluded, RefusedTitlesAreNoCandidates) {
    LiveryWorld world;
    // One airline and type with three titles, one of them bound to a registration, plus a generic
    // title. The refused lists below remove these one by one.
    world.writeLiveries(R"(<?xml version="1.0"?>
<liveries>
  <liv airl="DLH" type="A320" title="DLH A320 Bound" atcid="D-ABND"/>
  <liv airl="DLH" type="A320" title="DLH A320 One"/>
  <liv airl="DLH" type="A320" title="DLH A320 Two"/>
  <liv airl="ZZZ" type="A320" title="Generic A320"/>
</liveries>
)");
    lf_processScannedLiveries();
    struct Case {
        const char* what;
        std::vector<std::string> refused;
        const char* registration;
        bool random;
        Outcome outcome;
    };
    const Case cases[] = {
        {"the bound title", {}, "D-ABND", false, {1, "DLH A320 Bound"}},
        {"a refused bound title leaves the other steps", {"DLH A320 Bound"}, "D-ABND", false, {2, "DLH A320 One"}},
        {"the first candidate refused", {"DLH A320 Bound"}, "", false, {2, "DLH A320 One"}},
        {"the same title refused twice", {"DLH A320 Bound", "DLH A320 Bound"}, "", false, {2, "DLH A320 One"}},
        {"random among those left", {"DLH A320 Bound", "DLH A320 One"}, "", true, {2, "DLH A320 Two"}},
        {"random, bound title refused", {"DLH A320 Bound", "DLH A320 Two"}, "D-ABND", true, {2, "DLH A320 One"}},
        {"all of the airline refused", {"DLH A320 Bound", "DLH A320 One", "DLH A320 Two"}, "", false,
         {4, "Generic A320"}},
        {"nothing left", {"DLH A320 Bound", "DLH A320 One", "DLH A320 Two", "Generic A320"}, "D-ABND", true, kNone},
    };
    // saved is the baseline each case is rebuilt from, so titles refused in one case do not carry
    // into the next.
    const std::vector<std::string> saved = excludedTitles;
    const Restore keptTitles(excludedTitles);
    gf_seedRandom(777);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        excludedTitles = saved;
        excludedTitles.insert(excludedTitles.end(), c.refused.begin(), c.refused.end());
        RANDOM.value = c.random;
        // Random cases are run 30 times, so a draw that picked a refused title would show up.
        for (int i = 0; i < (c.random ? 30 : 1); ++i) {
            clv::AcData live = aircraft("DLH", "A320", c.registration);
            EXPECT_EQ(matchLive(live), c.outcome);
            clv::AcData parked = aircraft("DLH", "A320", c.registration);
            // The static match returns true exactly when the live match found a step, and it gives
            // the same title.
            EXPECT_EQ(gf_matchStaticLivery(parked, "A1", false), c.outcome.step != 0);
            EXPECT_EQ(parked.liveryTitle, c.outcome.title);
        }
    }
}

TEST_F(LiveryMatchTest, MatchSetsTheFsltlFlagAndLogsWhileLogIsOn) {
    clv::AcData ac = aircraft("SWR", "B77W", "");
    // This title sets specialLivery, and the match is logged with its step number while LOG is on.
    gf_matchLivery(ac);
    EXPECT_TRUE(ac.specialLivery);
    EXPECT_TRUE(world_.logged("          " + ac.logLabel() + " =2= FSLTL_SWR_B77W"));

    // The same record matched again as another aircraft: the flag follows the new title.
    ac.liveryTitle = {};
    ac.airline = "DLH";
    ac.type = "A320";
    LOG.value = false;
    gf_matchLivery(ac);
    EXPECT_EQ(ac.liveryTitle, "Lufthansa A320 Standard");
    EXPECT_FALSE(ac.specialLivery);
    EXPECT_FALSE(world_.logged("          " + ac.logLabel() + " =2= Lufthansa A320 Standard"));
}

TEST_F(LiveryMatchTest, TitlesAreViewsOfTheIndexTexts) {
    clv::AcData first = aircraft("DLH", "A320", "");
    clv::AcData second = aircraft("DLH", "A320", "");
    gf_matchLivery(first);
    gf_matchLivery(second);
    ASSERT_FALSE(first.liveryTitle.empty());
    // Equal data pointers show that two aircraft share one stored text rather than each holding a
    // copy.
    EXPECT_EQ(first.liveryTitle.data(), second.liveryTitle.data()) << "no copy per aircraft";
}

TEST_F(LiveryMatchTest, RegistrationLookupTriesEachSpelling) {
    EXPECT_EQ(gf_reg2Title("D-AIBL"), "Lufthansa A319");
    EXPECT_EQ(gf_reg2Title("DAIBL"), "Lufthansa A319");
    EXPECT_EQ(gf_reg2Title("PH-BXA"), "KLM B738 Orange");
    EXPECT_EQ(gf_reg2Title("PHBXA"), "KLM B738 Orange");
    // This registration has a record but no title of its own, so the title lookup gives an empty
    // view. An empty registration does the same.
    EXPECT_EQ(gf_reg2Title("D-AIZZ"), "");
    EXPECT_EQ(gf_reg2Title(""), "");
}

TEST_F(LiveryMatchTest, PickAvoidsSpecialTitles) {
    clv::AcData ac = aircraft("DLH", "A320", "");
    // With an empty candidate list the pick leaves the title as it was.
    lf_pickLivery(ac, {});
    EXPECT_EQ(ac.liveryTitle, "") << "no candidates: nothing changes";
    lf_pickLivery(ac, {"Lufthansa A320 Hansa Retro", "KLM B738 Orange", "Generic A320", "Lufthansa A319"});
    EXPECT_EQ(ac.liveryTitle, "Generic A320") << "the first candidate that is not special";
    lf_pickLivery(ac, {"KLM B738 Orange", "KLM B738 Skyteam"});
    // With only special candidates the earlier title is reset to empty, not kept.
    EXPECT_EQ(ac.liveryTitle, "") << "only special candidates";
    // Step 2 passed as the last argument is expected to make lf_matchAirlType throw
    // std::invalid_argument.
    EXPECT_THROW(lf_matchAirlType(ac, "DLH", "A320", 2), std::invalid_argument);
}

TEST_F(LiveryMatchTest, StaticAircraftDifferences) {
    // Depth 3 allows the airline, type and similar-type steps for static aircraft.
    MATCHING_DEPTH.value = 3;
    const auto before = livMatchCounters;

    // No airline: the registration record's airline still matches.
    clv::AcData noAirline = aircraft("", "A320", "D-AIZZ");
    // A static match still logs its step (=2=), but the counters checked at the end must not move.
    EXPECT_TRUE(gf_matchStaticLivery(noAirline, "A12", false));
    EXPECT_EQ(noAirline.liveryTitle, "Lufthansa A320 Standard");
    EXPECT_TRUE(world_.logged("          " + noAirline.logLabel() + " =2= Lufthansa A320 Standard"));

    // A cargo stand makes a cargo aircraft ...
    clv::AcData freighter = aircraft("DLH", "MD11", "");
    // A cargo stand sets the aircraft's cargo flag, so the cargo-only type now finds its cargo
    // livery.
    EXPECT_TRUE(gf_matchStaticLivery(freighter, "C1", true));
    EXPECT_TRUE(freighter.cargo);
    EXPECT_EQ(freighter.liveryTitle, "Lufthansa Cargo MD11");

    // ... and a passenger stand a passenger aircraft, whatever its data said.
    clv::AcData passenger = aircraft("DLH", "MD11", "", true);
    // The passenger stand clears the cargo flag, so the same type finds nothing, and the failure
    // is logged under the stand name.
    EXPECT_FALSE(gf_matchStaticLivery(passenger, "A12", false));
    EXPECT_FALSE(passenger.cargo);
    EXPECT_EQ(passenger.liveryTitle, "");
    EXPECT_TRUE(world_.logged("A12     : " + passenger.fullLabel() + " no livery match ..."));

    // A registration match comes first and keeps the aircraft's own cargo flag.
    clv::AcData registered = aircraft("DLH", "A320", "D-AIBL");
    // The registration step runs before the stand's flag is applied, so the aircraft keeps cargo
    // false on a cargo stand.
    EXPECT_TRUE(gf_matchStaticLivery(registered, "C1", true));
    EXPECT_EQ(registered.liveryTitle, "Lufthansa A319");
    EXPECT_FALSE(registered.cargo);

    // A title already set is kept.
    clv::AcData kept = aircraft("DLH", "A320", "");
    // A title set before the call is kept and logged with =s=, and the call reports success.
    kept.liveryTitle = "Generic A320";
    EXPECT_TRUE(gf_matchStaticLivery(kept, "A12", false));
    EXPECT_EQ(kept.liveryTitle, "Generic A320");
    EXPECT_TRUE(world_.logged("          " + kept.logLabel() + " =s= Generic A320"));

    // The only title of its airline and type refused: no candidate, so no match.
    excludedTitles.emplace_back("Lufthansa B748");
    clv::AcData excluded = aircraft("DLH", "B748", "", false, "EXC1");
    const bool matched = gf_matchStaticLivery(excluded, "B7", false);
    excludedTitles.pop_back();
    EXPECT_FALSE(matched);
    EXPECT_EQ(excluded.liveryTitle, "");
    EXPECT_TRUE(world_.logged("B7      : " + excluded.fullLabel() + " no livery match ..."));

    // No counter moved during any of the static matches above.
    EXPECT_EQ(livMatchCounters, before) << "static matches count nothing";
    EXPECT_FALSE(freighter.specialLivery);
}

TEST_F(LiveryMatchTest, StaticAircraftAtDepthOneGetsOnlyTheRegistration) {
    // At depth 1 only the registration step runs. The cargo expectation below shows that the
    // stand's flag is applied once that step fails.
    MATCHING_DEPTH.value = 1;
    clv::AcData ac = aircraft("DLH", "A320", "");
    EXPECT_FALSE(gf_matchStaticLivery(ac, "A1", true));
    EXPECT_TRUE(ac.cargo) << "the stand decides once the registration did not match";
    clv::AcData registered = aircraft("DLH", "A320", "D-AIRX");
    EXPECT_TRUE(gf_matchStaticLivery(registered, "A1", false));
    EXPECT_EQ(registered.liveryTitle, "Lufthansa A320 Hansa Retro");
}

}  // namespace
