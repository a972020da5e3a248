// LiveriesScanned.xml: written after a scan, read back for the livery index.
#include "liveries/liveries_scanned.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/folders.h"
#include "core/meta.h"
#include "core/parameters.h"
#include "core/user_error.h"
#include "scan_fixture.h"

using clv::LiveryData;
using clv::test::ScanEnvironment;

namespace {

// Runs call and returns the message of the UserErrorException it throws, or a marker text when
// nothing is thrown, so each expectation can compare the whole message. Exceptions of any other
// type are not caught here.
std::string userErrorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const clv::UserErrorException& e) {
        return e.what();
    }
    return "no user error";
}

// Puts hand-made XML in place of the scanned file, so the reader can be fed content the writer
// would never produce.
void writeFile(const std::string& text) { gf_writeTextFile(text, g_liveriesScannedFile, false); }

}  // namespace

TEST(LiveriesScannedFile, RoundTripOfAwkwardTitles) {
    ScanEnvironment environment;
    // The titles hold quotes, an ampersand, angle brackets and multi-byte UTF-8, so escaping on
    // write and unescaping on read are both exercised. One entry has an empty airline.
    const std::vector<LiveryData> written{
        {"BAW", "A320", "British \"Speedbird\" & <Friends>", "G-EUPT", 3, false},
        {"DLH", "A320", "Lufthansa 'Fanhansa' > all", "", 1, false},
        {"GEC", "B748", "Cargo & more", "", 2, true},
        {"ZZZ", "A320", "Caf\xC3\xA9 \xE2\x9C\x88 generic", "", 1, false},
        {"", "C172", "No airline", "", 1, false},
    };
    liveryList = written;
    lf_writeLiveriesScanned();
    EXPECT_TRUE(environment.logged("5 liveries in " + g_liveriesScannedFile.string()));

    const std::string xml = clv::test::readFile(g_liveriesScannedFile);
    // The expected text fixes the attribute order airl, type, cargo, title. It also shows that an
    // empty atcid is left out entirely.
    EXPECT_NE(xml.find("<liv airl=\"GEC\" type=\"B748\" cargo=\"true\" title=\"Cargo &amp; more\" />"), std::string::npos)
        << xml;
    // The quote, the ampersand and '<' are escaped, but '>' is written as it is.
    EXPECT_NE(xml.find("title=\"British &quot;Speedbird&quot; &amp; &lt;Friends>\" atcid=\"G-EUPT\""), std::string::npos)
        << xml;

    liveryList.clear();
    lf_readLiveriesScanned();
    ASSERT_EQ(liveryList.size(), written.size());
    // Sorted by airline, type and title; the priority is not stored.
    const std::vector<std::size_t> order{4, 0, 1, 2, 3};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_TRUE(lf_sameLivery(liveryList[i], written[order[i]])) << liveryList[i].title;
        // Priorities 3, 1, 2 and 1 were written but every entry reads back as 0, so lf_sameLivery
        // is the only whole-record comparison that can pass here.
        EXPECT_EQ(liveryList[i].priority, 0);
    }
    EXPECT_TRUE(environment.logged("5 liveries read from " + g_liveriesScannedFile.string()));
}

TEST(LiveriesScannedFile, MetaHeaderNamesTheSimulatorAndTheDate) {
    ScanEnvironment environment;
    // The same list is written once for each simulator word, and the meta header's value is
    // expected to follow g_simulatorWord.
    for (const auto& [word, msfs] : std::vector<std::pair<std::string, std::string>>{{"MSFS", "2020"}, {"MSFS2024", "2024"}}) {
        g_simulatorWord = word;
        liveryList = {{"DLH", "A320", "T", "", 1, false}};
        lf_writeLiveriesScanned();
        const std::string xml = clv::test::readFile(g_liveriesScannedFile);
        EXPECT_NE(xml.find("<info name=\"date\" value=\"Mar 14, 2026\" />"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<info name=\"MSFS\" value=\"" + msfs + "\" />"), std::string::npos) << xml;
        // The meta section must come before the liveries section in the written file.
        EXPECT_LT(xml.find("<meta>"), xml.find("<liveries>"));
    }
}

// A file that cannot be saved (a folder in its place) is said so with the reason,
// and its liveries are not said to be in it.
TEST(LiveriesScannedFile, AFileNotSavedIsSaidSo) {
    ScanEnvironment environment;
    // A directory now stands at the file's path, so the save must fail.
    std::filesystem::create_directories(g_liveriesScannedFile / "in the way");
    liveryList = {{"DLH", "A320", "T", "", 1, false}};
    lf_writeLiveriesScanned();
    const std::string file = g_liveriesScannedFile.string();
    const auto lines = environment.logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        // The logged failure names the file and ends with the system's reason. Only the start and
        // the end are fixed, so the wording of the middle may vary.
        return line.starts_with("could not save to \"" + file + "\": " + file + ".") &&
               line.ends_with(" cannot replace " + file + ": Is a directory");
    }));
    EXPECT_FALSE(environment.logged("1 liveries in " + file));
    EXPECT_FALSE(environment.logged("\"" + file + "\" saved"));
}

TEST(LiveriesScannedFile, EmptyListWritesNothing) {
    ScanEnvironment environment;
    liveryList.clear();
    lf_writeLiveriesScanned();
    // An empty list creates no file.
    EXPECT_FALSE(std::filesystem::exists(g_liveriesScannedFile));
    writeFile("<liveries><liv airl=\"DLH\" type=\"A320\" title=\"kept\"/></liveries>");
    // Writing an empty list again leaves the existing file untouched, so the hand-written entry is
    // still read back.
    lf_writeLiveriesScanned();
    lf_readLiveriesScanned();
    ASSERT_EQ(liveryList.size(), 1u);
    EXPECT_EQ(liveryList[0].title, "kept");
}

TEST(LiveriesScannedFile, CargoAttribute) {
    ScanEnvironment environment;
    const std::vector<std::pair<std::string, bool>> cases{
        {" cargo=\"true\"", true}, {" cargo=\"yes\"", true}, {" cargo=\"1\"", true},  {" cargo=\"Y\"", true},
        {" cargo=\"T\"", true},    {" cargo=\"false\"", false}, {" cargo=\"0\"", false}, {" cargo=\"no\"", false},
        {" cargo=\"\"", false},    {"", false},
    };
    for (const auto& [attribute, cargo] : cases) {
        // The file is rewritten and read back on every pass. The size stays 1 each time, so each
        // read replaces liveryList rather than appending to it.
        writeFile("<meta/><liveries><liv airl=\"DLH\" type=\"A320\"" + attribute + " title=\"T\"/></liveries>");
        lf_readLiveriesScanned();
        ASSERT_EQ(liveryList.size(), 1u);
        EXPECT_EQ(liveryList[0].cargo, cargo) << attribute;
    }
}

TEST(LiveriesScannedFile, ReaderErrors) {
    ScanEnvironment environment;
    const std::string path = g_liveriesScannedFile.string();
    // A missing file and a file that does not parse (the liv element is never closed) give the
    // same not-found message.
    EXPECT_EQ(userErrorText([] { lf_readLiveriesScanned(); }), "51: File " + path + " not found");
    writeFile("<liveries><liv title=\"x\"></liveries>");
    EXPECT_EQ(userErrorText([] { lf_readLiveriesScanned(); }), "51: File " + path + " not found");
    writeFile("<meta/><other><liv title=\"x\"/></other>");
    // The liveries section must exist. A liv element inside another section does not count.
    EXPECT_EQ(userErrorText([] { lf_readLiveriesScanned(); }), "52: " + path + " does not contain a <liveries> section");
    writeFile("<liveries><livery title=\"x\"/><Liv title=\"y\"/></liveries>");
    // Element names are compared exactly: 'livery' and 'Liv' are not liv, so this section holds no
    // liveries.
    EXPECT_EQ(userErrorText([] { lf_readLiveriesScanned(); }), "533: " + path + " does not contain liveries");
    // After the failed read the list is left empty, not holding the previous test's entries.
    EXPECT_TRUE(liveryList.empty());
}

TEST(LiveriesScannedFile, OnlyLivElementsCountAndAMissingHeaderIsNoError) {
    ScanEnvironment environment;
    // Elements that are not liv are skipped. A missing airl or type reads back as an empty string,
    // and a missing meta section only logs a warning.
    writeFile("<liveries><other title=\"x\"/><liv type=\"A320\" title=\"B\"/><liv airl=\"DLH\" title=\"A\"/></liveries>");
    lf_readLiveriesScanned();
    ASSERT_EQ(liveryList.size(), 2u);
    EXPECT_EQ(liveryList[0].title, "B");  // empty airline sorts first
    EXPECT_EQ(liveryList[0].airl, "");
    EXPECT_EQ(liveryList[1].type, "");
    EXPECT_TRUE(environment.logged("===> meta data incorrect?"));
}

TEST(LiveriesScannedFile, SameLiveryIgnoresThePriorityOnly) {
    const LiveryData a{"DLH", "A320", "T", "D-ABCD", 1, false};
    LiveryData b = a;
    b.priority = 7;
    EXPECT_TRUE(lf_sameLivery(a, b));
    // Each change alters a single field of a copy, so every field except priority is shown to take
    // part in the comparison.
    for (auto change : std::vector<std::function<void(LiveryData&)>>{
             [](LiveryData& l) { l.airl = "BAW"; }, [](LiveryData& l) { l.type = "A319"; },
             [](LiveryData& l) { l.title = "t"; }, [](LiveryData& l) { l.atcid = ""; },
             [](LiveryData& l) { l.cargo = true; }}) {
        LiveryData c = a;
        change(c);
        EXPECT_FALSE(lf_sameLivery(a, c));
    }
}
