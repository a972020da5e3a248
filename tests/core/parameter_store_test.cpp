/*
 * Tests the settings store, which loads program parameters from the XML file named by
 * g_parametersXmlPath, writes defaults and missing keys back, and saves single parameters. Each
 * test points that global path at a scratch folder and opens a fresh log there. On teardown it
 * restores the path and resets every listed setting, every control binding and the store itself,
 * so no test sees another's state. Results are checked three ways: the file re-parsed into name
 * and value entries, the log lines after the header, and the controls, status lines and notices
 * recorded by the null UI port.
 */
#include "core/parameter_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "core/folders.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/ui_port.h"
#include "support/folder_rights.h"
#include "support/temp_folder.h"

using clv::test::readFile;
using clv::test::temporariesBeside;
using clv::test::TempFolder;

namespace {

// name -> value attribute (nullopt when the element has none), in file order.
using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Re-parses the file on each call; a parse failure fails the test but still returns an empty list.
// Only parameter children of a parameters root count, so a file with another root yields nothing
// here.
Entries entriesOf(const std::filesystem::path& path) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(path.c_str())) << path;
    Entries entries;
    for (pugi::xml_node element : document.child("parameters").children("parameter")) {
        pugi::xml_attribute value = element.attribute("value");
        entries.emplace_back(element.attribute("name").value(),
                             value ? std::optional<std::string>(value.value()) : std::nullopt);
    }
    return entries;
}

// Returns the first element with that name. An element without a value attribute gives "<no
// value>", so it differs both from an absent key (nullopt) and from an empty value.
std::optional<std::string> valueIn(const Entries& entries, const std::string& name) {
    for (const auto& [key, value] : entries) {
        if (key == name) return value.value_or("<no value>");
    }
    return std::nullopt;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Counts whole lines that match exactly; a line that only contains the text does not count.
long storeCountOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

// The load lists hold pointers, and each one is dereferenced before f is called.
template <typename List, typename F>
void forEach(const List& list, F f) {
    for (auto* p : list) f(*p);
}

// Puts every program setting of the load lists back to its default and unbinds it.
void resetProgramSettings() {
    const clv::ParameterLoadLists& lists = gf_parameterLoadLists();
    auto reset = [](auto& p) { p.value = p.def; };
    // Bound settings also lose their control handle, so a later test cannot write to a control id
    // set by an earlier one.
    auto resetBound = [](auto& p) {
        p.value = p.def;
        p.handle = 0;
    };
    forEach(lists.bools, reset);
    forEach(lists.checkboxes, resetBound);
    forEach(lists.ints, reset);
    forEach(lists.intEdits, resetBound);
    forEach(lists.strings, reset);
    forEach(lists.stringEdits, resetBound);
    // FirstStartWritesEveryDefaultAndShowsIt binds DESTINATION to 105; clearing it here keeps that
    // binding from reaching the next test.
    DESTINATION.handle = 0;
}

// Every listed setting of the program, in load-list order.
std::vector<std::string> listedKeys() {
    // The order matters: FirstStartWritesEveryDefaultAndShowsIt compares the file's element order
    // with this list.
    const clv::ParameterLoadLists& lists = gf_parameterLoadLists();
    std::vector<std::string> keys;
    auto add = [&](auto& p) { keys.push_back(p.name); };
    forEach(lists.bools, add);
    forEach(lists.checkboxes, add);
    forEach(lists.ints, add);
    forEach(lists.intEdits, add);
    forEach(lists.strings, add);
    forEach(lists.stringEdits, add);
    return keys;
}

// rfind at position 0 tests for the prefix. Livery folder keys are left out of the stored-key
// checks, because empty ones are removed from the file rather than written.
bool isLfolder(const std::string& key) { return key.rfind("lfolder", 0) == 0; }

class ParameterStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The real path is saved before it is pointed at the scratch folder, and the log opens
        // before any load, so every line the test causes lands in this test's Log.txt.
        savedPath_ = g_parametersXmlPath;
        g_parametersXmlPath = file().string();
        gf_openLog(logDir_.path());
        gf_nullUiPort().clear();
    }
    void TearDown() override {
        // Undoes every global that SetUp or the test touched: the log, the path, the port's
        // records, the setting values and handles, and the store's own state.
        gf_closeLog();
        g_parametersXmlPath = savedPath_;
        gf_nullUiPort().clear();
        resetProgramSettings();
        gf_resetParameterStore();
    }

    std::filesystem::path file() const { return dir_ / "parameters.xml"; }
    void writeFile(const std::string& text) const { dir_.write("parameters.xml", text); }
    // The log so far, without its header line.
    std::vector<std::string> logLines() const {
        auto lines = linesOf(readFile(logDir_ / "Log.txt"));
        // The header is dropped, so index 0 is the first line written after the log opened.
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }

    TempFolder dir_;
    TempFolder logDir_;

private:
    std::string savedPath_;
};

// Elements are inserted verbatim under the declaration and root, so tests can write valueless,
// empty or out-of-range elements as a user might.
std::string fileWith(const std::vector<std::string>& elements) {
    std::string text = "<?xml version=\"1.0\"?>\n<parameters>\n";
    for (const auto& e : elements) text += "  " + e + "\n";
    return text + "</parameters>\n";
}

}  // namespace

TEST_F(ParameterStoreTest, FirstStartWritesEveryDefaultAndShowsIt) {
    // Controls are bound before the load, so what the load shows in each one can be read back from
    // the port by these handles.
    LOG.handle = 101;
    WEEK.handle = 102;
    MAX_LIVE.handle = 103;
    BLOCK_CALLSIGN.handle = 104;
    DESTINATION.handle = 105;
    BLOCK_CALLSIGN.value = "STALE";  // a value from an earlier run goes back to the default

    gf_readParametersXml();

    const auto lines = logLines();
    // The log block is checked at its edges: an empty line, a line naming the parameters, and at
    // the end a row of 80 stars followed by an empty line.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "");
    EXPECT_NE(lines[1].find(" parameters "), std::string::npos);
    EXPECT_EQ(storeCountOf(lines, g_parametersXmlPath + " not found, default values taken:"), 1);
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[lines.size() - 2], std::string(80, '*'));

    std::vector<std::string> stored;
    // Every listed key except the livery folders is expected in the file, in list order.
    for (const auto& key : listedKeys()) {
        if (!isLfolder(key)) stored.push_back(key);
    }
    const Entries entries = entriesOf(file());
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.first);
    EXPECT_EQ(names, stored);
    // The total is fixed as a sum, so adding or removing a setting makes this check fail until the
    // count is updated.
    EXPECT_EQ(stored.size(), 1u + 25 + 6 + 9 + 8 + 1);
    for (const auto& key : stored) {
        // Each stored key is logged exactly once as a "key=" line.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(key + "=", 0) == 0; }), 1)
            << key;
    }
    EXPECT_EQ(valueIn(entries, "LOG"), "true");
    EXPECT_EQ(valueIn(entries, "WEEK"), "false");
    EXPECT_EQ(valueIn(entries, "MAX_LIVE"), "-1");
    EXPECT_EQ(valueIn(entries, "PORT_NUMBER"), "10747");
    EXPECT_EQ(valueIn(entries, "BLOCK_CALLSIGN"), "");
    EXPECT_EQ(storeCountOf(lines, "PORT_NUMBER=10747"), 1);
    EXPECT_EQ(storeCountOf(lines, "GUID_CHANGES=true"), 1);
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "");

    const auto& port = gf_nullUiPort();
    EXPECT_TRUE(port.control(101).checked);
    EXPECT_FALSE(port.control(102).checked);
    EXPECT_EQ(port.control(103).text, "-1");
    // textWrites counts writes to the control: the callsign field is written exactly once by the
    // load.
    EXPECT_EQ(port.control(104).textWrites, 1);
    EXPECT_EQ(port.control(105).textWrites, 0);  // the destination field is not refreshed by the load
}

// A value typed by hand that is not of its setting's kind is told, one line per
// value with the key, the text and the value the run takes; values of the
// setting's kind are not (those out of range are clamped as ever), and the file
// keeps every text as the user wrote it.
TEST_F(ParameterStoreTest, AValueNotOfItsKindIsToldWithTheValueTaken) {
    // taken is the value as the log prints it; told says whether a warning line is expected for
    // the case.
    struct Case {
        const char* key;
        const char* text;
        const char* taken;  // as the log prints the value
        bool told;
    };
    // The cases show the rules. Text that starts with a number takes that number but is still told
    // ("12.5" gives 12, "25nm" gives 25, "1e3" gives 1). Surrounding spaces and a plus sign pass
    // untold, and out-of-range numbers are clamped untold ("9" gives 4). For flags, yes, no, 1, 0,
    // true and false in any case pass untold, while "on", "Ture", "2" and an empty text are told.
    const Case cases[] = {
        {"LATERAL_RANGE", "thirty", "2", true},
        {"MAX_LIVE", "12.5", "12", true},
        {"AIRPORT_RANGE", "25nm", "25", true},
        {"AIRPORT_HEIGHT", "", "2000", true},
        {"MAIN_WINDOW_X", "1e3", "1", true},
        {"MATCHING_DEPTH", "9", "4", false},
        {"LAST_EPOCH_TIME", "-3", "0", false},
        {"CUSTOM_MAX_PARK", " 120 ", "120", false},
        {"MAX_FIT", "+7", "7", false},
        {"MSFS_2020", "on", "false", true},
        {"LOG", "Ture", "true", true},
        {"WEEK", "", "false", true},
        {"PARK_FAKE", "2", "false", true},
        {"AUTO_RANGE", "0", "false", false},
        {"LEARN_SOFT", "yes", "true", false},
        {"SCAN_AIRPORTS", "NO", "false", false},
        {"RANDOM", "1", "true", false},
        {"GUID_CHANGES", "False", "false", false},
        {"AEROWINX", "TRUE", "true", false},
    };
    std::vector<std::string> elements;
    for (const Case& c : cases) {
        elements.push_back(std::string(R"(<parameter name=")") + c.key + R"(" value=")" + c.text + R"("/>)");
    }
    writeFile(fileWith(elements));

    gf_readParametersXml();

    const auto lines = logLines();
    const Entries entries = entriesOf(file());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Each key is logged once with the value the run took, whether or not it is told.
        EXPECT_EQ(storeCountOf(lines, std::string(c.key) + "=" + c.taken), 1);
        // The message wording depends on the kind: a taken value of true or false marks a flag,
        // anything else a whole number.
        const bool truth = std::string_view(c.taken) == "true" || std::string_view(c.taken) == "false";
        const std::string told = std::string("===> ") + c.key + " in the settings file: \"" + c.text + "\" is not " +
                                 (truth ? "true or false" : "a whole number") + ", " + c.taken + " taken";
        EXPECT_EQ(storeCountOf(lines, told), c.told ? 1 : 0);
        // The file keeps the text as typed, invalid texts included; the load does not rewrite a
        // user's value.
        EXPECT_EQ(valueIn(entries, c.key), c.text);
    }
    // Counts every told line in the log, so a warning for a case not meant to be told also fails
    // the test.
    long toldLines = 0;
    for (const auto& line : lines) toldLines += line.find(" in the settings file: ") != std::string::npos;
    EXPECT_EQ(toldLines, std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.told; }));
}

TEST_F(ParameterStoreTest, LoadClampsDefaultsAndCompletesTheFile) {
    // Mixes out-of-range numbers, non-numbers, empty and valueless elements, livery folders, an
    // unknown key and a destination in a single file.
    writeFile(fileWith({
        R"(<parameter name="MATCHING_DEPTH" value="9"/>)",
        R"(<parameter name="LATERAL_RANGE" value="-3"/>)",
        R"(<parameter name="MAX_LIVE" value="abc"/>)",
        R"(<parameter name="AIRPORT_RANGE" value=""/>)",
        R"(<parameter name="CUSTOM_MAX_PARK"/>)",
        R"(<parameter name="MAX_HOLDING_MINUTES" value="99999999999"/>)",
        R"(<parameter name="LAST_EPOCH_TIME" value="1700000000"/>)",
        R"(<parameter name="SCAN_LIVERIES" value="Yes"/>)",
        R"(<parameter name="AEROWINX" value="1"/>)",
        R"(<parameter name="WEEK" value="true"/>)",
        R"(<parameter name="LOG" value="no"/>)",
        R"(<parameter name="AUTO_RANGE" value="0"/>)",
        R"(<parameter name="GUID_CHANGES" value=""/>)",
        R"(<parameter name="SUPPRESS_STUB" value="False"/>)",
        R"(<parameter name="HELICOPTERS"/>)",
        R"(<parameter name="lfolder1" value="/data/liveries"/>)",
        R"(<parameter name="lfolder3" value=""/>)",
        R"(<parameter name="MSFS_INSTALL_PATH" value="/sim/Community"/>)",
        R"(<parameter name="DESTINATION" value="EDDF"/>)",
        R"(<parameter name="UNKNOWN_KEY" value="kept"/>)",
    }));
    // Three settings are bound, so the port shows the values the load took.
    MAX_LIVE.handle = 7;
    AEROWINX.handle = 8;
    LOG.handle = 9;

    gf_readParametersXml();

    struct IntCase {
        const Parameter<int>& p;
        int expected;
    };
    // Traced: 9 is clamped to 4 and -3 to 2. "abc", an empty value and a valueless element give 0,
    // 8 and 0. An 11-digit value beyond int gives 60 rather than a wrapped number.
    const IntCase ints[] = {
        {MATCHING_DEPTH, 4}, {LATERAL_RANGE, 2}, {MAX_LIVE, 0}, {AIRPORT_RANGE, 8}, {CUSTOM_MAX_PARK, 0},
        {MAX_HOLDING_MINUTES, 60}, {LAST_EPOCH_TIME, 1700000000},
        {AI_PACKAGE_ORDER, 1},  // missing: default
    };
    for (const auto& c : ints) EXPECT_EQ(c.p.value.get(), c.expected) << c.p.name;

    struct BoolCase {
        const Parameter<bool>& p;
        bool expected;
    };
    // "Yes" and "1" read as true; "no", "0", an empty value and a valueless element read as false.
    const BoolCase bools[] = {
        {SCAN_LIVERIES, true}, {AEROWINX, true}, {WEEK, true}, {LOG, false}, {AUTO_RANGE, false},
        {GUID_CHANGES, false}, {SUPPRESS_STUB, false}, {HELICOPTERS, false},
        {RANDOM, true}, {LIG_PRIORITIZE, false},  // missing: defaults
    };
    for (const auto& c : bools) EXPECT_EQ(c.p.value.get(), c.expected) << c.p.name;

    // String settings are taken verbatim, with no check of their content.
    EXPECT_EQ(lfolder1.value.get(), "/data/liveries");
    EXPECT_EQ(MSFS_INSTALL_PATH.value.get(), "/sim/Community");
    EXPECT_EQ(DESTINATION.value.get(), "EDDF");
    EXPECT_EQ(PORT_NUMBER.value.get(), "10747");

    const auto lines = logLines();
    // The log names the file read from exactly once.
    EXPECT_EQ(storeCountOf(lines, "from \"" + g_parametersXmlPath + "\""), 1);
    for (const char* line : {"MATCHING_DEPTH=4", "LATERAL_RANGE=2", "MAX_LIVE=0", "SCAN_LIVERIES=true", "LOG=false",
                             "RANDOM=true", "lfolder1=/data/liveries", "Parameter lfolder3 removed",
                             "PORT_NUMBER=10747", "BLOCK_CALLSIGN="}) {
        EXPECT_EQ(storeCountOf(lines, line), 1) << line;
    }
    for (const auto& line : lines) {
        // Empty livery folder slots log no "key=" line at all; only the removal of the one in the
        // file is reported.
        EXPECT_NE(line.rfind("lfolder3=", 0), 0u);  // empty livery folders log nothing
        EXPECT_NE(line.rfind("lfolder5=", 0), 0u);
    }

    // The file keeps what it had (as it was written), gains the missing keys with
    // their defaults and loses the empty livery folder.
    const Entries entries = entriesOf(file());
    // The file keeps "9" although the run uses the clamped 4.
    EXPECT_EQ(valueIn(entries, "MATCHING_DEPTH"), "9");
    EXPECT_EQ(valueIn(entries, "UNKNOWN_KEY"), "kept");
    EXPECT_EQ(valueIn(entries, "RANDOM"), "true");
    EXPECT_EQ(valueIn(entries, "AI_PACKAGE_ORDER"), "1");
    EXPECT_EQ(valueIn(entries, "BLOCK_CALLSIGN"), "");
    EXPECT_EQ(valueIn(entries, "lfolder1"), "/data/liveries");
    // The empty lfolder3 element is removed, and lfolder5, never present, is not added.
    EXPECT_EQ(valueIn(entries, "lfolder3"), std::nullopt);
    EXPECT_EQ(valueIn(entries, "lfolder5"), std::nullopt);
    // Every listed key except the livery folders is now in the file, so later saves always find
    // their element.
    for (const auto& key : listedKeys()) {
        if (!isLfolder(key)) {
            EXPECT_TRUE(valueIn(entries, key).has_value()) << key;
        }
    }

    const auto& port = gf_nullUiPort();
    // The port shows the values taken, not the texts in the file: MAX_LIVE shows "0", AEROWINX is
    // checked and LOG is unchecked.
    EXPECT_EQ(port.control(7).text, "0");
    EXPECT_TRUE(port.control(8).checked);
    EXPECT_FALSE(port.control(9).checked);

    // The next start finds no element for lfolder3 and says nothing of it.
    gf_closeLog();
    // A fresh log and a second load: with the element gone, nothing more is said about lfolder3.
    gf_openLog(logDir_.path());
    gf_readParametersXml();
    for (const auto& line : logLines()) EXPECT_EQ(line.find("lfolder3"), std::string::npos) << line;
}

TEST_F(ParameterStoreTest, SimPcFlightPlanFolderComesBackAsWrittenAndAnOlderFileLoadsWithout) {
    // A file of an earlier version, without the key: it loads as before, and the
    // key is added empty.
    writeFile(fileWith({R"(<parameter name="LATERAL_RANGE" value="60"/>)",
                        R"(<parameter name="DESTINATION" value="EDDF"/>)"}));
    gf_readParametersXml();
    EXPECT_EQ(LATERAL_RANGE.value.get(), 60);
    EXPECT_EQ(DESTINATION.value.get(), "EDDF");
    EXPECT_EQ(SIM_PC_FLIGHT_PLAN_FOLDER.value.get(), "");
    EXPECT_EQ(valueIn(entriesOf(file()), "SIM_PC_FLIGHT_PLAN_FOLDER"), "");

    // Saved, then read back by the next start exactly as it was written.
    for (const std::string folder : {R"(\\MYPC\calvorinth\orig_dest)", R"(D:\shared folder\orig_dest\)",
                                     "//mypc/calvorinth/orig_dest", "\\\\PC\\Fl\xC3\xBCge & <Pl\xC3\xA4ne>"}) {
        SCOPED_TRACE(folder);
        // set saves the value; clearing it in memory means only the next load can bring it back,
        // from the file.
        SIM_PC_FLIGHT_PLAN_FOLDER.set(folder);
        SIM_PC_FLIGHT_PLAN_FOLDER.value = "";
        gf_readParametersXml();
        EXPECT_EQ(SIM_PC_FLIGHT_PLAN_FOLDER.value.get(), folder);
        EXPECT_EQ(valueIn(entriesOf(file()), "SIM_PC_FLIGHT_PLAN_FOLDER"), folder);
        // Repeated saves of one key leave the other settings in the file as they were.
        EXPECT_EQ(LATERAL_RANGE.value.get(), 60);
    }
}

TEST_F(ParameterStoreTest, UnreadableFileIsKeptAndReplacedByDefaults) {
    // Cut-off XML, so the file exists but does not parse.
    const std::string broken = "<parameters><parameter name=\"LOG\" value=\"false\"";
    writeFile(broken);
    // LOG is false before the load, so reading true afterward proves the defaults were taken.
    LOG.value = false;

    gf_readParametersXml();

    // The broken file is kept byte for byte as a .bad copy, and the settings file itself is
    // rewritten with the defaults.
    EXPECT_EQ(readFile(dir_ / "parameters.xml.bad"), broken);
    EXPECT_TRUE(LOG.value.get());
    EXPECT_EQ(valueIn(entriesOf(file()), "LOG"), "true");
    // Said once, as it is: the file was there but broken, and where its copy is.
    const std::string said = "===> " + g_parametersXmlPath + " could not be read (";
    const auto lines = logLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(said); }), 1);
    // A broken file must not be reported as missing.
    for (const auto& line : lines) EXPECT_EQ(line.find("not found"), std::string::npos) << line;
    const auto status = gf_nullUiPort().statusLines();
    // Exactly one status line, naming both the reset to defaults and the path of the copy.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_NE(status[0].find("reset to their defaults"), std::string::npos) << status[0];
    EXPECT_NE(status[0].find((dir_ / "parameters.xml.bad").string()), std::string::npos) << status[0];

    // Broken again: the first copy stays, the second gets a number of its own.
    const std::string brokenAgain = "<parameters><parameter name=\"WEEK\"";
    writeFile(brokenAgain);
    gf_readParametersXml();
    writeFile("not xml at all");
    gf_readParametersXml();
    EXPECT_EQ(readFile(dir_ / "parameters.xml.bad"), broken);
    EXPECT_EQ(readFile(dir_ / "parameters.xml.bad.2"), brokenAgain);
    EXPECT_EQ(readFile(dir_ / "parameters.xml.bad.3"), "not xml at all");
    // The same broken file again is kept once.
    writeFile(brokenAgain);
    gf_readParametersXml();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "parameters.xml.bad.4"));
    EXPECT_NE(gf_nullUiPort().statusLines().back().find((dir_ / "parameters.xml.bad.2").string()), std::string::npos);
}

namespace {

// What stands at a path, as far as a user would miss it: a file's bytes and mode,
// a link's text, a folder's entries.
std::string lf_whatStandsAt(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    // symlink_status reports a link as a link instead of following it, so a loop of links can be
    // described too.
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status)) return "link to " + fs::read_symlink(path).string();
    if (fs::is_directory(status)) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string text = "folder of";
        for (const auto& name : names) text += " " + name;
        return text;
    }
    if (!fs::exists(status)) return "nothing";
    // The mode and the bytes both go into the text, so any change to rights or content makes it
    // differ.
    return "file of mode " + std::to_string(static_cast<int>(status.permissions())) + ": " + readFile(path);
}

// A settings file that is there but cannot be read: the user's settings in it,
// kept from the run in some way. `mend` (when given) takes the obstacle away
// again, leaving the user's file readable where the settings file is.
struct UnreadableCase {
    // A case name, a make step that puts the user's file behind an obstacle, whether rights are
    // dropped while the run works, the system's error text for the obstacle, and an optional mend
    // step.
    const char* name;
    std::function<void(const TempFolder& dir, const std::string& mine)> make;
    bool rightsDropped;  // root reads through any mode: not for this case
    const char* reason;
    std::function<void(const TempFolder& dir, const std::string& mine)> mend;
};

// Lets gtest print the case by its name.
void PrintTo(const UnreadableCase& c, std::ostream* out) { *out << c.name; }

class UnreadableSettings : public ParameterStoreTest, public ::testing::WithParamInterface<UnreadableCase> {};

}  // namespace

// The load takes the defaults and says why the file was not read; neither the
// load nor any save of the run writes over it (nor beside it: no copy, no
// temporary); one line says that this run's settings are not saved and why.
// Once it can be read again, a save goes into it and the user's settings stay.
TEST_P(UnreadableSettings, AreKeptAsTheyAreAndTheRunSavesNothingOverThem) {
    namespace fs = std::filesystem;
    const UnreadableCase& c = GetParam();
    const std::string mine = fileWith({R"(<parameter name="LOG" value="false"/>)",
                                       R"(<parameter name="MAX_LIVE" value="120"/>)"});
    c.make(dir_, mine);
    // Snapshots the path and the folder listing, so any copy or temporary left beside the file
    // also shows up.
    const std::string before = lf_whatStandsAt(file());
    const std::string folderBefore = lf_whatStandsAt(dir_.path());
    LOG.value = false;
    {
        // Rights are dropped only for the load and the saves; they come back at the end of the
        // block, before the checks read the files.
        std::optional<clv::test::FolderRightsDropped> dropped;
        if (c.rightsDropped) dropped.emplace();
        gf_readParametersXml();
        EXPECT_TRUE(LOG.value.get()) << "the run goes on with the defaults";
        EXPECT_EQ(MAX_LIVE.value.get(), MAX_LIVE.def);
        // The run's saves, the last of them the window's place at its close.
        LOG.value = false;
        LOG.save();
        BLOCK_CALLSIGN.set("DLH4AB");
        MAIN_WINDOW_X.value = 33;
        MAIN_WINDOW_X.save();
    }

    EXPECT_EQ(lf_whatStandsAt(file()), before);
    EXPECT_EQ(lf_whatStandsAt(dir_.path()), folderBefore);
    const auto lines = logLines();
    // The same reason text has to appear in both log lines.
    const std::string cannot = g_parametersXmlPath + " cannot be read: " + c.reason;
    EXPECT_EQ(storeCountOf(lines, cannot + ", default values taken:"), 1);
    EXPECT_EQ(storeCountOf(lines, "===> the settings of this run are not saved: " + cannot + "; it is kept as it is"), 1);
    for (const auto& line : lines) EXPECT_EQ(line.find("not found"), std::string::npos) << line;
    // The window keeps one line that says so, and no message of a save.
    EXPECT_TRUE(gf_nullUiPort().statusLines().empty());
    const std::string notice = gf_nullUiPort().notice(clv::Notice::SettingsFileUnreadable);
    EXPECT_NE(notice.find(g_parametersXmlPath + " cannot be read (" + c.reason + ")"), std::string::npos) << notice;
    EXPECT_NE(notice.find("not saved"), std::string::npos) << notice;

    // AFolderInItsPlace has no mend, so it ends here.
    if (!c.mend) return;
    c.mend(dir_, mine);
    // After the mend, the next set clears the notice and writes into the user's file, whose LOG
    // and MAX_LIVE values stay beside the new callsign.
    BLOCK_CALLSIGN.set("DLH4AB");
    EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::SettingsFileUnreadable), "");
    const Entries entries = entriesOf(file());
    EXPECT_EQ(valueIn(entries, "LOG"), "false");
    EXPECT_EQ(valueIn(entries, "MAX_LIVE"), "120");
    EXPECT_EQ(valueIn(entries, "BLOCK_CALLSIGN"), "DLH4AB");
}

INSTANTIATE_TEST_SUITE_P(
    ParameterStoreTest, UnreadableSettings,
    ::testing::Values(
        // Another user's private file, as a root run leaves it for the user.
        UnreadableCase{"NoRightToIt",
                       [](const TempFolder& dir, const std::string& mine) {
                           // A file with no rights at all; rightsDropped is true because a root
                           // run would read it anyway.
                           std::filesystem::permissions(dir.write("parameters.xml", mine), std::filesystem::perms::none);
                       },
                       true, "Permission denied",
                       [](const TempFolder& dir, const std::string&) {
                           // The mend gives the owner read and write rights back.
                           std::filesystem::permissions(dir / "parameters.xml", std::filesystem::perms::owner_read |
                                                                                    std::filesystem::perms::owner_write);
                       }},
        UnreadableCase{"LinksThatGoRound",
                       [](const TempFolder& dir, const std::string& mine) {
                           dir.write("dotfiles/parameters.xml", mine);
                           // parameters.xml points to loop.xml, which points back to it, so
                           // opening either fails; the user's file waits in dotfiles.
                           std::filesystem::create_symlink("loop.xml", dir / "parameters.xml");
                           std::filesystem::create_symlink("parameters.xml", dir / "loop.xml");
                       },
                       false, "Too many levels of symbolic links",
                       [](const TempFolder& dir, const std::string&) {
                           std::filesystem::remove(dir / "loop.xml");
                           // The mend repoints loop.xml to the user's file, so parameters.xml
                           // reads it through two links.
                           std::filesystem::create_symlink("dotfiles/parameters.xml", dir / "loop.xml");
                       }},
        UnreadableCase{"AFolderInItsPlace",
                       [](const TempFolder& dir, const std::string& mine) {
                           // Writing a file under "parameters.xml/" makes that path a folder.
                           dir.write("parameters.xml/kept.xml", mine);
                       },
                       false, "Is a directory", nullptr}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.name); });

// What the user sets while the file cannot be read holds over the loads of the
// process's later runs (a restart loads the settings again), which would take the
// defaults else: the Community path typed at error 150 stays typed. The file
// stays as it is; the window keeps its line. Once the file can be read again, the
// load saves what was set into it where the file has no value of its own (none,
// empty or the default), beside the user's own settings; where the user wrote
// another value meanwhile, the user's is taken, and the log and the window name
// the value set that was not, until that setting is set again.
TEST_F(ParameterStoreTest, WhatIsSetWhileTheFileCannotBeReadHoldsOverTheNextLoadsAndIsSavedOnceItCanBe) {
    const std::string mine = fileWith({R"(<parameter name="MAX_LIVE" value="120"/>)",
                                       R"(<parameter name="MSFS_INSTALL_PATH" value="/old/sim"/>)"});
    dir_.write("parameters.xml/kept.xml", mine);
    gf_readParametersXml();
    ASSERT_EQ(MSFS_INSTALL_PATH.value.get(), "");
    // Set while the file cannot be read, so the store has to hold the value itself.
    MSFS_INSTALL_PATH.set("/sim/typed");
    LOG.value = false;
    LOG.save();
    LATERAL_RANGE.value = 55;
    LATERAL_RANGE.save();
    // resetProgramSettings clears memory before each load, so the typed path and LOG can only come
    // from what the store holds.
    for (int restart = 0; restart < 2; ++restart) {
        SCOPED_TRACE(restart);
        resetProgramSettings();  // nothing of the values in memory is relied on
        gf_readParametersXml();
        EXPECT_EQ(MSFS_INSTALL_PATH.value.get(), "/sim/typed");
        EXPECT_FALSE(LOG.value.get());
        EXPECT_EQ(MAX_LIVE.value.get(), MAX_LIVE.def) << "the rest at its default";
        EXPECT_EQ(lf_whatStandsAt(file()), "folder of kept.xml");
        EXPECT_NE(gf_nullUiPort().notice(clv::Notice::SettingsFileUnreadable).find("cannot be read (Is a directory)"), std::string::npos);
    }
    const auto lines = logLines();
    // The set is logged once, with a suffix saying it was not saved.
    EXPECT_EQ(storeCountOf(lines, "MSFS_INSTALL_PATH=/sim/typed, not saved: the settings file cannot be read"), 1);
    // Each of the two restart loads logs this header line and the held value once, which gives the
    // counts of 2; the line at 874 has a suffix, so it does not match the plain
    // "MSFS_INSTALL_PATH=/sim/typed".
    EXPECT_EQ(storeCountOf(lines, g_parametersXmlPath +
                                      " cannot be read: Is a directory, default values taken, but for what was set "
                                      "since this program started:"),
              2);
    EXPECT_EQ(storeCountOf(lines, "MSFS_INSTALL_PATH=/sim/typed"), 2);
    EXPECT_TRUE(gf_nullUiPort().statusLines().empty());

    // Made readable again by the user: no install path of its own, the default for
    // LOG (true), a range of the user's own.
    std::filesystem::remove_all(file());
    // The file is readable again, with an empty install path, LOG at its default and a range of
    // the user's own (77).
    writeFile(fileWith({R"(<parameter name="MAX_LIVE" value="120"/>)", R"(<parameter name="MSFS_INSTALL_PATH" value=""/>)",
                        R"(<parameter name="LOG" value="true"/>)", R"(<parameter name="LATERAL_RANGE" value="77"/>)"}));
    resetProgramSettings();
    gf_readParametersXml();
    // Held values fill in where the file has none or only the default, so the typed path and LOG
    // false are taken; the user's 77 wins over the held 55.
    EXPECT_EQ(MSFS_INSTALL_PATH.value.get(), "/sim/typed");
    EXPECT_FALSE(LOG.value.get());
    EXPECT_EQ(MAX_LIVE.value.get(), 120);
    EXPECT_EQ(LATERAL_RANGE.value.get(), 77);
    EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::SettingsFileUnreadable), "");
    Entries entries = entriesOf(file());
    EXPECT_EQ(valueIn(entries, "MSFS_INSTALL_PATH"), "/sim/typed");
    EXPECT_EQ(valueIn(entries, "LOG"), "false");
    EXPECT_EQ(valueIn(entries, "MAX_LIVE"), "120");
    EXPECT_EQ(valueIn(entries, "LATERAL_RANGE"), "77");
    // The log and the HeldValuesNotTaken notice both name the held 55 that was not taken and the
    // file's 77.
    EXPECT_EQ(storeCountOf(logLines(), "===> LATERAL_RANGE=55, set while the settings file could not be read, is not "
                                       "taken: the file holds 77"),
              1);
    const std::string notTaken = "Set while the settings file could not be read, not taken, as " + g_parametersXmlPath +
                                 " holds a value of its own: LATERAL_RANGE 55 (the file's: 77) (details in Log.txt)";
    EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::HeldValuesNotTaken), notTaken);
    // It stands over the next load, until the user sets the range again.
    resetProgramSettings();
    gf_readParametersXml();
    EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::HeldValuesNotTaken), notTaken);
    LATERAL_RANGE.value = 60;
    LATERAL_RANGE.save();
    EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::HeldValuesNotTaken), "");
    // Saved once: the next load reads the file alone.
    writeFile(mine);
    resetProgramSettings();
    gf_readParametersXml();
    EXPECT_EQ(MSFS_INSTALL_PATH.value.get(), "/old/sim");
}

TEST_F(ParameterStoreTest, MissingFileIsSaidToBeMissing) {
    gf_readParametersXml();
    EXPECT_EQ(storeCountOf(logLines(), g_parametersXmlPath + " not found, default values taken:"), 1);
    EXPECT_TRUE(gf_nullUiPort().statusLines().empty());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "parameters.xml.bad"));
}

TEST_F(ParameterStoreTest, SaveChangesExactlyOneAttribute) {
    gf_readParametersXml();
    const Entries before = entriesOf(file());
    // The log is reopened, so logLines holds only what the set writes.
    gf_closeLog();
    gf_openLog(logDir_.path());

    BLOCK_CALLSIGN.set("DLH4AB");

    const Entries after = entriesOf(file());
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    // Compares entry by entry: the same names in the same order, and exactly one value changed.
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].first, before[i].first);
        if (after[i].second != before[i].second) {
            ++changed;
            EXPECT_EQ(after[i].first, "BLOCK_CALLSIGN");
            EXPECT_EQ(after[i].second, "DLH4AB");
        }
    }
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(logLines(), std::vector<std::string>{"BLOCK_CALLSIGN=DLH4AB"});
    EXPECT_EQ(BLOCK_CALLSIGN.value.get(), "DLH4AB");
}

TEST_F(ParameterStoreTest, SaveWritesEveryKindAndMendsAnElementWithoutValue) {
    // The file has a valueless MAX_LIVE element and no PORT_NUMBER, and its elements are in a
    // different order from the saves below.
    writeFile(fileWith({R"(<parameter name="MAX_LIVE"/>)", R"(<parameter name="WEEK" value="false"/>)"}));
    Parameter<bool> week("WEEK", false);
    Parameter<int> maxLive("MAX_LIVE", -1, -1, 300);
    Parameter<std::string> port("PORT_NUMBER", "10747");

    week.value = true;
    week.save();
    maxLive.value = 250;
    maxLive.save();
    port.set("49005");

    // The existing elements keep their file order and MAX_LIVE gains a value; PORT_NUMBER, which
    // was new, is appended last. The log follows the order of the saves.
    const Entries expected = {{"MAX_LIVE", "250"}, {"WEEK", "true"}, {"PORT_NUMBER", "49005"}};
    EXPECT_EQ(entriesOf(file()), expected);
    EXPECT_EQ(logLines(), (std::vector<std::string>{"WEEK=true", "MAX_LIVE=250", "PORT_NUMBER=49005"}));
}

TEST_F(ParameterStoreTest, SaveIntoMissingOrForeignFileStartsTheRoot) {
    Parameter<int> x("X", 5, 0, 10);
    // With no file, the save creates one with a parameters root holding X.
    x.save();
    EXPECT_EQ(entriesOf(file()), (Entries{{"X", "5"}}));

    // A file whose root is something else: its own element keeps value 1, and a parameters root
    // holding X=5 is added beside it.
    writeFile("<settings><parameter name=\"X\" value=\"1\"/></settings>");
    x.save();
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(file().c_str()));
    EXPECT_STREQ(document.child("settings").child("parameter").attribute("value").value(), "1");
    EXPECT_EQ(entriesOf(file()), (Entries{{"X", "5"}}));
}

TEST_F(ParameterStoreTest, SaveIntoUnreadableFileKeepsACopy) {
    // The file cannot be parsed, so the save keeps a .bad copy, starts a new file with only FLAG
    // and reports one status line.
    writeFile("<parameters><parameter");
    Parameter<bool> flag("FLAG", true);
    flag.save();
    EXPECT_EQ(readFile(dir_ / "parameters.xml.bad"), "<parameters><parameter");
    EXPECT_EQ(entriesOf(file()), (Entries{{"FLAG", "true"}}));
    EXPECT_EQ(gf_nullUiPort().statusLines().size(), 1u);
}

TEST_F(ParameterStoreTest, SaveThatCannotWriteSaysSoAndKeepsTheValue) {
    // The folder does not exist, so the save cannot write.
    g_parametersXmlPath = (dir_ / "missing-folder" / "parameters.xml").string();
    Parameter<int> x("X", 5, 0, 10);
    x.value = 7;
    x.save();
    // The value in memory stays 7 although the save failed.
    EXPECT_EQ(x.value.get(), 7);
    // The message begins with the temporary's path, which starts with the settings path followed
    // by a dot.
    const std::string reason = (dir_ / "missing-folder" / "parameters.xml.").string();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "X=7");
    EXPECT_TRUE(lines[1].starts_with("saving xml did not work?: X not saved: " + reason)) << lines[1];
    EXPECT_TRUE(lines[1].ends_with(" cannot be opened: No such file or directory")) << lines[1];
}

TEST_F(ParameterStoreTest, ConcurrentSavesOfDifferentKeysBothPersist) {
    Parameter<int> a("A", 0, 0, 1000);
    Parameter<int> b("B", 0, 0, 1000);
    constexpr int kSaves = 200;
    // Two threads save different keys 200 times each; both final values must be in the file, and
    // no temporary may be left.
    auto saver = [](Parameter<int>& p) {
        for (int i = 1; i <= kSaves; ++i) {
            p.value = i;
            p.save();
        }
    };
    std::thread first(saver, std::ref(a));
    std::thread second(saver, std::ref(b));
    first.join();
    second.join();

    const Entries entries = entriesOf(file());
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(valueIn(entries, "A"), std::to_string(kSaves));
    EXPECT_EQ(valueIn(entries, "B"), std::to_string(kSaves));
    EXPECT_TRUE(temporariesBeside(dir_ / "parameters.xml").empty());
}

TEST_F(ParameterStoreTest, ToggleCheckboxActsOnlyOnItsOwnId) {
    ControlParameter<bool> box("NAV_LIGHTS_WHILE_PARKED", true, 32778, 175);
    box.handle = 55;
    gf_nullUiPort().setChecked(55, true);

    // An id other than the box's own returns false and changes nothing: not the value, not the
    // control, and no file is written.
    EXPECT_FALSE(gf_toggleCheckboxParameter(32779, box));
    EXPECT_TRUE(box.value.get());
    EXPECT_TRUE(gf_nullUiPort().control(55).checked);
    EXPECT_FALSE(std::filesystem::exists(file()));

    // The box's own id flips the value and the control and saves the new value, logging one line
    // per toggle.
    EXPECT_TRUE(gf_toggleCheckboxParameter(32778, box));
    EXPECT_FALSE(box.value.get());
    EXPECT_FALSE(gf_nullUiPort().control(55).checked);
    EXPECT_EQ(entriesOf(file()), (Entries{{"NAV_LIGHTS_WHILE_PARKED", "false"}}));

    EXPECT_TRUE(gf_toggleCheckboxParameter(32778, box));
    EXPECT_TRUE(box.value.get());
    EXPECT_TRUE(gf_nullUiPort().control(55).checked);
    EXPECT_EQ(entriesOf(file()), (Entries{{"NAV_LIGHTS_WHILE_PARKED", "true"}}));
    EXPECT_EQ(logLines(), (std::vector<std::string>{"NAV_LIGHTS_WHILE_PARKED=false", "NAV_LIGHTS_WHILE_PARKED=true"}));
}

TEST_F(ParameterStoreTest, IntReadWithoutLogFlagIsQuiet) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(R"(<parameters><parameter name="N" value="12"/></parameters>)"));
    Parameter<int> n("N", 1, 0, 10);
    // Reading 12 against a maximum of 10 clamps it to 10 and returns true, without logging.
    EXPECT_TRUE(n.read(document, false));
    EXPECT_EQ(n.value.get(), 10);
    Parameter<int> missing("M", 3, 0, 10);
    missing.value = 9;
    // A key that is missing returns false and puts the value back to its default of 3, replacing
    // the 9 it held.
    EXPECT_FALSE(missing.read(document, false));
    EXPECT_EQ(missing.value.get(), 3);
    EXPECT_TRUE(logLines().empty());
}

TEST(ParameterNodes, XPathAppendAndSetAttribute) {
    // Builds the XPath that selects a parameter by its name attribute.
    EXPECT_EQ(gf_parameterXPath("MAX_FIT"), "/parameters/parameter[@name='MAX_FIT']");

    pugi::xml_document document;
    pugi::xml_node root = document.append_child("parameters");
    EXPECT_TRUE(gf_appendBoolParameterNode(root, "B", false));
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int; the file must
    // hold the smallest int as its exact text.
    EXPECT_TRUE(gf_appendIntParameterNode(root, "I", -2147483647 - 1));
    EXPECT_TRUE(gf_appendParameterNode(root, "S", "a \"quoted\" <text>"));
    // Appending fails on a null node and on a comment node.
    EXPECT_FALSE(gf_appendParameterNode(pugi::xml_node(), "N", "x"));
    pugi::xml_node comment = root.append_child(pugi::node_comment);
    EXPECT_FALSE(gf_appendParameterNode(comment, "N", "x"));

    pugi::xml_node i = document.select_node(gf_parameterXPath("I").c_str()).node();
    ASSERT_TRUE(i);
    EXPECT_STREQ(i.attribute("value").value(), "-2147483648");
    EXPECT_STREQ(document.select_node(gf_parameterXPath("B").c_str()).node().attribute("value").value(), "false");
    EXPECT_STREQ(document.select_node(gf_parameterXPath("S").c_str()).node().attribute("value").value(),
                 "a \"quoted\" <text>");

    EXPECT_TRUE(gf_setIntAttribute(i, "value", 42));
    EXPECT_STREQ(i.attribute("value").value(), "42");
    // Setting an attribute that does not exist fails and does not add it.
    EXPECT_FALSE(gf_setIntAttribute(i, "missing", 1));
    EXPECT_FALSE(i.attribute("missing"));
}
