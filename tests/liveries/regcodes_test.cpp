/*
 * Checks how regcodes are read and bound to installed titles. It covers single lines of a user's
 * regcode file, whole folders of such files, and the AIG XML file. It also covers the passes that
 * merge in-line clashes, AIG codes and user files into regcodeMap and write their reports.
 * Bindings live in globals (regcodeMap, specialTitles, dontUseTitles, regcodeReport and the
 * installed titles). The fixture clears these before and after each pass test, so no test sees
 * another's bindings. Each pass test must call install first, because only installed titles can be
 * bound.
 */
#include "liveries/regcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/files.h"
#include "dbase_fixture.h"

namespace fs = std::filesystem;
using clv::RegcodeEntry;
using clv::test::aigFixture;
using clv::test::CurrentFolder;
using clv::test::FileServer;
using clv::test::LogCapture;
using clv::test::readFile;
using clv::test::TempFolder;

namespace {

using Strings = std::vector<std::string>;

// The report line expected whenever any file in input/my_regcodes has a rejected line; it replaces
// per-line detail in the report.
constexpr const char* kFolderErrors =
    "There were errors in processing the regcode files in folder \"input/my_regcodes\", see the Log.txt";

Strings lines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    Strings out;
    gf_readLines(in, out);
    return out;
}

// gf_clearRegcodes also forgets the installed titles, as FindInstalledTitleGivesTheIndexCopy
// shows, so a test has to install its titles again after this.
void resetRegcodes() {
    gf_clearRegcodes();
    dontUseTitles.clear();
    regcodeReport.clear();
}

// ---- the line rules of the user's files ------------------------------------------

TEST(RegcodeLineTest, LineRules) {
    // Each case is a line, the expected return value, and the single expected entry or none.
    // Fields are trimmed. Registrations are deduplicated and sorted, so "D-AIBL,D-AIBC" gives
    // {"D-AIBC","D-AIBL"}. One distinct registration makes the entry special whatever the third
    // field says. With several registrations, only a third field "#" makes it special, and "x"
    // does not. Lengths 3 to 12 pass, while 2 and 13 fail. A bad registration among good ones
    // fails the line but still yields an entry with the good ones.
    const struct {
        const char* line;
        bool ok;
        std::optional<RegcodeEntry> entry;
    } cases[] = {
        {"", true, std::nullopt},
        {"   ", true, std::nullopt},
        {"A320 Lufthansa", true, RegcodeEntry{"A320 Lufthansa", {}, false}},  // title only: don't use
        {"A320 Lufthansa;D-AIBL", true, RegcodeEntry{"A320 Lufthansa", {"D-AIBL"}, true}},
        {"A320 Lufthansa;D-AIBL;x", true, RegcodeEntry{"A320 Lufthansa", {"D-AIBL"}, true}},
        {"A320 Lufthansa;D-AIBL,D-AIBL", true, RegcodeEntry{"A320 Lufthansa", {"D-AIBL"}, true}},
        {"A320 Lufthansa;D-AIBL,D-AIBC", true, RegcodeEntry{"A320 Lufthansa", {"D-AIBC", "D-AIBL"}, false}},
        {" A320 Lufthansa ; D-AIBL , D-AIBC ; # ", true, RegcodeEntry{"A320 Lufthansa", {"D-AIBC", "D-AIBL"}, true}},
        {"A320 Lufthansa;D-AIBL,D-AIBC;x", true, RegcodeEntry{"A320 Lufthansa", {"D-AIBC", "D-AIBL"}, false}},
        {"A320 Lufthansa;", true, std::nullopt},  // no registration
        {"A320 Lufthansa;DA", false, std::nullopt},  // too short
        {"A320 Lufthansa;DA,D-AIBL", false, RegcodeEntry{"A320 Lufthansa", {"D-AIBL"}, false}},
        {"A320 Lufthansa;ABC", true, RegcodeEntry{"A320 Lufthansa", {"ABC"}, true}},
        {"A320 Lufthansa;ABCDEFGHIJKL", true, RegcodeEntry{"A320 Lufthansa", {"ABCDEFGHIJKL"}, true}},
        {"A320 Lufthansa;ABCDEFGHIJKLM", false, std::nullopt},  // too long
        {"A320 Lufthansa;D-AIBL;#;extra", false, std::nullopt},  // four fields
    };
    // Each case is handed in as the whole content of a one-line file; SCOPED_TRACE names the
    // failing line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<RegcodeEntry> entries;
        EXPECT_EQ(gf_readRegcodeFile("f.txt", c.line, entries), c.ok);
        // A line can be accepted and still give no entry (blank line, empty registration field),
        // so emptiness is checked separately from the return value.
        if (!c.entry) {
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].title, c.entry->title);
        EXPECT_EQ(entries[0].registrations, c.entry->registrations);
        EXPECT_EQ(entries[0].special, c.entry->special);
    }
}

// The too-short "DA" gives two log lines, the length complaint and "regs empty?", because no
// registration is left. The four-field line gives one format line.
TEST(RegcodeLineTest, ProblemsAreLogged) {
    LogCapture log;
    std::vector<RegcodeEntry> entries;
    gf_readRegcodeFile("my.txt", "A320 Lufthansa;DA", entries);
    gf_readRegcodeFile("my.txt", "A;B;C;D", entries);
    EXPECT_EQ(log.lines(), (Strings{"===> wrong regcode length \"DA\" in my.txt", "my.txt ; regs empty? ",
                                    "===> my.txt: wrong format \"A;B;C;D\""}));
}

// ---- files ------------------------------------------------------------------------

TEST(RegcodeFileTest, FolderReadsTextFilesInNameOrder) {
    // The folder read takes files ending in .txt in any letter case and ignores other extensions.
    // It reads them in name order (a before b) and decodes UTF-16 with a byte-order mark.
    TempFolder dir;
    LogCapture log;
    dir.write("my_regcodes/b.TXT", "Title B;D-BBBB\r\nTitle Bad;B\r\n");
    // UTF-16 little endian with its byte-order mark, as Windows editors save it.
    const std::u16string wide = u"Title A;D-AAAA\r\nTitle Ä alone\r\n";
    // Little-endian bytes: the FF FE mark, then each 16-bit unit low byte first, so 'T' (0x0054)
    // becomes 0x54 0x00 and 'Ä' (0x00C4) becomes 0xC4 0x00.
    std::string bytes = "\xFF\xFE";
    for (char16_t c : wide) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    dir.write("my_regcodes/a.txt", bytes);
    dir.write("my_regcodes/c.csv", "Title C;D-CCCC\n");

    std::vector<RegcodeEntry> entries;
    // One bad line anywhere makes the folder read return false, yet the good entries of all files
    // are still appended: 2 from a.txt and 1 from b.TXT.
    EXPECT_FALSE(gf_readRegcodeFolder(dir / "my_regcodes", entries));  // "B" is too short
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, "Title A");
    EXPECT_EQ(entries[1].title, "Title Ä alone");
    EXPECT_TRUE(entries[1].registrations.empty());
    EXPECT_EQ(entries[2].title, "Title B");
    EXPECT_TRUE(log.contains(fmt::format("Processing regcodes file \"{}\"", (dir / "my_regcodes" / "a.txt").string())));
    EXPECT_TRUE(log.contains("3 liveries read"));

    std::vector<RegcodeEntry> none;
    // A missing folder also returns false and adds nothing.
    EXPECT_FALSE(gf_readRegcodeFolder(dir / "missing", none));
}

// The AIG fixture holds five liveries. The one without a title is dropped, and a livery with no
// registrations is still kept as an entry.
TEST(RegcodeFileTest, AigFileDecodesItsRegistrations) {
    LogCapture log;
    std::vector<RegcodeEntry> entries;
    EXPECT_TRUE(gf_readAigRegcodes(aigFixture(), entries));
    ASSERT_EQ(entries.size(), 4u);  // the livery without a title is skipped
    EXPECT_EQ(entries[0].title, "Airbus A319 Lufthansa Star Alliance");
    EXPECT_EQ(entries[0].registrations, (Strings{"D-AIBL"}));
    EXPECT_FALSE(entries[0].special);
    EXPECT_EQ(entries[1].registrations, (Strings{"D-ALFA", "D-ALFB"}));
    EXPECT_TRUE(entries[1].special);
    EXPECT_TRUE(entries[2].registrations.empty());
    EXPECT_EQ(entries[3].registrations, (Strings{"N999XX"}));
    EXPECT_TRUE(log.contains(fmt::format("4 liveries read from {}", aigFixture().string())));

    TempFolder dir;
    EXPECT_FALSE(gf_readAigRegcodes(dir / "missing.xml", entries));
    EXPECT_TRUE(log.contains(fmt::format("Failed to load {}", (dir / "missing.xml").string())));
}

// ---- the passes -----------------------------------------------------------------

class RegcodePassTest : public ::testing::Test {
protected:
    // Members start in declaration order, so the temp folders exist before CurrentFolder moves the
    // working directory into dir. Relative paths such as input/ and output/info then land inside
    // dir.
    RegcodePassTest() : here(dir.path()), server(serverRoot.path()) {
        fs::create_directories(dir / "input");
        fs::create_directories(dir / "output" / "info");
        resetRegcodes();
    }
    // Switches off any injected replace failure and clears the globals, so a failing or passing
    // test leaves nothing for the next one.
    ~RegcodePassTest() override {
        gf_failNextReplaceStep(clv::ReplaceStep::None);
        resetRegcodes();
    }

    // Hands the installed titles to the binding step, as the livery index does.
    void install(const Strings& titles) {
        // The installed strings are kept as members because gf_setInstalledTitles receives views
        // into them. Calling install again replaces the strings those earlier views pointed into.
        installed = titles;
        std::vector<std::string_view> views(installed.begin(), installed.end());
        gf_setInstalledTitles(views);
    }
    // The server offers a zip holding AIG-regcodes.xml with the fixture's content, which the
    // passes download and read.
    void offerAig() const { server.offer("AIG-regcodes.zip", "AIG-regcodes.xml", readFile(aigFixture())); }
    // Compares data pointers, not text, so it only passes for a view into the fixture's own copy,
    // proving the map holds the index's strings rather than equal copies.
    bool ownedByIndex(std::string_view title) const {
        for (const auto& t : installed)
            if (t.data() == title.data()) return true;
        return false;
    }

    TempFolder dir;
    TempFolder serverRoot;
    CurrentFolder here;
    FileServer server;
    LogCapture log;
    Strings installed;
};

TEST_F(RegcodePassTest, FindInstalledTitleGivesTheIndexCopy) {
    install({"Title A", "Title B"});
    const std::string asked = "Title B";
    // The result must point into installed[1], not into the caller's string asked.
    const std::string_view found = gf_findInstalledTitle(asked);
    EXPECT_EQ(found, "Title B");
    EXPECT_EQ(found.data(), installed[1].data());
    EXPECT_TRUE(gf_findInstalledTitle("Title C").empty());
    gf_clearRegcodes();
    EXPECT_TRUE(gf_findInstalledTitle("Title A").empty());
}

// The order is in-line clashes first, then lf_processRegcodeFiles takes AIG, then user files, and
// each later source replaces an earlier binding of the same registration. D-AIBL goes from the
// in-line title to the AIG title (1 replaced), then to "A319 Lufthansa Retro". AIG adds D-ALFA and
// D-ALFB (2 new) and drops N999XX, whose title is not installed, giving 3 bindings.
TEST_F(RegcodePassTest, InlineThenAigThenUserFiles) {
    install({"A319 Lufthansa D-AIBL", "Airbus A319 Lufthansa Star Alliance", "A319 Lufthansa Retro",
             "Boeing 777F Lufthansa Cargo"});
    offerAig();
    dir.write("input/my_regcodes/mine.txt", "A319 Lufthansa Retro;D-AIBL\n");

    lf_inlineRegcodeClashes({{"DLH", "A319", "A319 Lufthansa D-AIBL", "D-AIBL"}});
    EXPECT_EQ(regcodeMap.at("D-AIBL"), "A319 Lufthansa D-AIBL");
    lf_processRegcodeFiles();

    EXPECT_EQ(regcodeMap.at("D-AIBL"), "A319 Lufthansa Retro");
    EXPECT_EQ(regcodeMap.at("D-ALFA"), "Boeing 777F Lufthansa Cargo");
    EXPECT_EQ(regcodeMap.at("D-ALFB"), "Boeing 777F Lufthansa Cargo");
    EXPECT_FALSE(regcodeMap.contains("N999XX"));  // its title is not installed
    EXPECT_EQ(regcodeMap.size(), 3u);
    for (const auto& [registration, title] : regcodeMap) EXPECT_TRUE(ownedByIndex(title)) << registration;
    // Special titles keep the order they were found in: AIG's cargo livery before the user file's
    // Retro.
    EXPECT_EQ(specialTitles, (std::vector<std::string_view>{"Boeing 777F Lufthansa Cargo", "A319 Lufthansa Retro"}));

    const Strings report{
        "Processing file input/AIG-regcodes.xml",
        "   regcode D-AIBL for \"Airbus A319 Lufthansa Star Alliance\", "
        "instead of the same for \"A319 Lufthansa D-AIBL\"",
        "2 new regcodes added, 1 regcode replaced, 1 regcode defined as special",
        "Processing files in input/my_regcodes",
        "   regcode D-AIBL for \"A319 Lufthansa Retro\", "
        "instead of the same for \"Airbus A319 Lufthansa Star Alliance\"",
        "0 new regcodes added, 1 regcode replaced, 1 regcode defined as special",
    };
    EXPECT_EQ(lines(dir / "output" / "info" / "OfflineRegcodes.txt"), report);
    EXPECT_TRUE(log.contains(
        "Offline regcode files processed, results can be found in \"output/info/OfflineRegcodes.txt\""));
    EXPECT_TRUE(log.contains("2 special liveries"));
    // The downloaded zip and the extracted XML are removed after the pass, and no in-line report
    // is written when there was no clash.
    EXPECT_FALSE(fs::exists(dir / "input" / "AIG-regcodes.xml"));
    EXPECT_FALSE(fs::exists(dir / "AIG-regcodes.zip"));
    EXPECT_FALSE(fs::exists(dir / "output" / "errors" / "InlineRegcodes.txt"));
}

// The first binding of a registration wins. Repeating the same title is not a clash, and a title
// not installed is reported as a system error. A row with an empty registration is skipped without
// a report line, so five rows give one binding and two report lines.
TEST_F(RegcodePassTest, InlineClashesKeepTheFirstBinding) {
    install({"A320 Lufthansa", "A320 Lufthansa Retro"});
    lf_inlineRegcodeClashes({
        {"DLH", "A320", "A320 Lufthansa", "D-AIZZ"},
        {"DLH", "A320", "A320 Lufthansa", "D-AIZZ"},  // the same title again: no clash
        {"DLH", "A320", "A320 Lufthansa Retro", "D-AIZZ"},
        {"DLH", "A20N", "Not Installed", "D-AINA"},
        {"DLH", "A320", "A320 Lufthansa Retro", ""},
    });
    EXPECT_EQ(regcodeMap.at("D-AIZZ"), "A320 Lufthansa");
    EXPECT_EQ(regcodeMap.size(), 1u);
    EXPECT_EQ(lines(dir / "output" / "errors" / "InlineRegcodes.txt"),
              (Strings{"D-AIZZ \"A320 Lufthansa Retro\" => already in use by \"A320 Lufthansa\"",
                       "==> [DLH A20N] D-AINA \"Not Installed\" not available, system error, should not happen?"}));
    EXPECT_TRUE(log.contains("2 in-line regcode clashes, see \"output/errors/InlineRegcodes.txt\""));
}

// A report that cannot be written is not pointed to: the log says why instead.
TEST_F(RegcodePassTest, AReportThatCannotBeWrittenIsSaidWithItsReason) {
    install({"A320 Lufthansa", "A320 Lufthansa Retro"});
    dir.write("input/my_regcodes/mine.txt", "A320 Lufthansa Retro;D-AIZX\n");
    // Injects a failure into the next file replacement: the rename step for the in-line report,
    // then the sync step for the offline report.
    gf_failNextReplaceStep(clv::ReplaceStep::Rename);
    lf_inlineRegcodeClashes({{"DLH", "A320", "A320 Lufthansa", "D-AIZZ"}, {"DLH", "A320", "A320 Lufthansa Retro", "D-AIZZ"}});
    gf_failNextReplaceStep(clv::ReplaceStep::Sync);
    lf_processRegcodeFiles();

    const auto logged = log.lines();
    // The logged reason starts with a fixed text and ends with the system's error. The part in
    // between names a work file, so only the start and end are matched.
    const auto said = [&](const std::string& start, const std::string& end) {
        return std::any_of(logged.begin(), logged.end(),
                           [&](const std::string& line) { return line.starts_with(start) && line.ends_with(end); });
    };
    EXPECT_TRUE(said("===> 1 in-line regcode clashes, could not write \"output/errors/InlineRegcodes.txt\": "
                     "output/errors/InlineRegcodes.txt.",
                     " cannot replace output/errors/InlineRegcodes.txt: Permission denied"));
    EXPECT_TRUE(said("===> Offline regcode files processed, could not write \"output/info/OfflineRegcodes.txt\": "
                     "output/info/OfflineRegcodes.txt.",
                     " cannot be made to reach the disk: Input/output error"));
    EXPECT_FALSE(log.contains("1 in-line regcode clashes, see \"output/errors/InlineRegcodes.txt\""));
    EXPECT_FALSE(log.contains(
        "Offline regcode files processed, results can be found in \"output/info/OfflineRegcodes.txt\""));
    EXPECT_FALSE(fs::exists(dir / "output" / "errors" / "InlineRegcodes.txt"));
    EXPECT_FALSE(fs::exists(dir / "output" / "info" / "OfflineRegcodes.txt"));
}

TEST_F(RegcodePassTest, ErrorsInUserFilesAreReportedAndTheValidLinesApplied) {
    install({"A320 Lufthansa", "A320 Lufthansa Retro", "A321 Lufthansa"});
    dir.write("input/my_regcodes/mine.txt",
              "A320 Lufthansa;D-AIZZ,D-AIZY\n"
              "A320 Lufthansa Retro;D-AIZX;#;what\n"
              "A321 Lufthansa;DA,D-AIDA;#\n");
    lf_processRegcodeFiles();

    EXPECT_EQ(regcodeMap.size(), 3u);
    EXPECT_EQ(regcodeMap.at("D-AIDA"), "A321 Lufthansa");
    EXPECT_EQ(specialTitles, (std::vector<std::string_view>{"A321 Lufthansa"}));
    EXPECT_EQ(lines(dir / "output" / "info" / "OfflineRegcodes.txt"),
              (Strings{"Processing files in input/my_regcodes",
                       kFolderErrors,
                       "3 new regcodes added, 1 regcode defined as special"}));
    // With nothing offered on the server the AIG read fails, yet the user files are still applied.
    EXPECT_TRUE(log.contains("===> reading AIG-regcodes failed?"));  // nothing on the server
}

TEST_F(RegcodePassTest, AnEmptyReportLeavesNoFile) {
    dir.write("output/info/OfflineRegcodes.txt", "from an earlier run\n");
    // The server URL variable is emptied for this test's scope only.
    clv::test::ScopedEnv noServer("CALVORINTH_SERVER_URL", "");
    lf_processRegcodeFiles();
    // A pass with nothing to report deletes the report left by an earlier run instead of keeping
    // it.
    EXPECT_FALSE(fs::exists(dir / "output" / "info" / "OfflineRegcodes.txt"));
    EXPECT_TRUE(log.contains("0 special liveries"));
}

TEST_F(RegcodePassTest, DontUseTitlesComeFromBothSources) {
    offerAig();
    dir.write("input/my_regcodes/mine.txt", "Title Alone\nA320 Lufthansa;D-AIZZ\nWrong;;;\n");
    // lf_loadAigRegcodes only loads. It collects don't-use titles (AIG's first, then the user
    // file's) and the folder error, and binds nothing. "Wrong;;;" has four fields and causes that
    // error.
    lf_loadAigRegcodes();

    EXPECT_EQ(dontUseTitles, (Strings{"Boeing 737-800 Ryanair Old", "Title Alone"}));
    EXPECT_TRUE(log.contains("1 don't use title read"));
    EXPECT_TRUE(log.contains("1 don't use title read from files in input/my_regcodes"));
    EXPECT_EQ(regcodeReport,
              (Strings{kFolderErrors}));
    EXPECT_TRUE(regcodeMap.empty());
    EXPECT_FALSE(fs::exists(dir / "input" / "AIG-regcodes.xml"));

    // With the zip gone the next load fails and says so in the log.
    fs::remove(server.folder() / "AIG-regcodes.zip");
    lf_loadAigRegcodes();
    EXPECT_TRUE(log.contains("===> reading input/AIG-regcodes.xml failed?"));
}

}  // namespace
