// The scan step: which folders are scanned in which order, what is kept, and how
// a scan ends when it finds nothing or is stopped.
#include "liveries/livery_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/files.h"
#include "core/folders.h"
#include "core/ui_port.h"
#include "core/parameters.h"
#include "core/stop_flags.h"
#include "core/user_error.h"
#include "core/workers.h"
#include "liveries/liveries_scanned.h"
#include "liveries/livery_check.h"
#include "liveries/livery_index.h"
#include "liveries/scan_report.h"
#include "scan_fixture.h"
#include "support/folder_rights.h"

namespace fs = std::filesystem;
using clv::LiveryScanResult;
using clv::test::ScanEnvironment;

namespace {

// Reduces each folder to its last name so expectations do not depend on the temporary root.
std::vector<std::string> folderNames(const LiveryFolderList& folders) {
    std::vector<std::string> names;
    for (const auto& folder : folders) names.push_back(fs::path(folder).filename().string());
    return names;
}

// Writes a minimal aircraft.cfg: a GENERAL section with the type, then one fltsim.N section per
// (title, airline) pair, numbered from 0. Missing parent folders are created first.
void writeCfg(const fs::path& path, const std::string& type, const std::vector<std::pair<std::string, std::string>>& liveries) {
    std::string text = "[GENERAL]\nicao_type_designator = " + type + "\n";
    for (std::size_t i = 0; i < liveries.size(); ++i) {
        text += fmt::format("[fltsim.{}]\ntitle = {}\nicao_airline = {}\n", i, liveries[i].first, liveries[i].second);
    }
    fs::create_directories(path.parent_path());
    gf_writeTextFile(text, path, false);
}

// Returns the text of a UserErrorException thrown by call, or "no user error" when it returns
// normally; other exceptions pass through.
std::string driverUserErrorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const clv::UserErrorException& e) {
        return e.what();
    }
    return "no user error";
}

// Reads LiveriesScanned.xml back into liveryList and returns the titles in file order. It then
// clears liveryList, so the global does not carry over into later checks.
std::vector<std::string> scannedTitlesInFile() {
    lf_readLiveriesScanned();
    std::vector<std::string> titles;
    for (const auto& livery : liveryList) titles.push_back(livery.title);
    liveryList.clear();
    return titles;
}

}  // namespace

// Orders 1 to 6 are the six permutations of the AIG, FSLTL and JF packages, with user-aitraffic
// always last. Orders 0 and 7 fall outside that range and give only user-aitraffic.
TEST(LiveryScanFolders, PackageOrder) {
    ScanEnvironment environment;
    const std::string aig = "aig-aitraffic-oci", fsltl = "fsltl-traffic-base";
    const std::string jf = "justflight-aircraft-traffic-fleet", user = "user-aitraffic";
    const std::map<int, std::vector<std::string>> expected{
        {1, {aig, fsltl, jf, user}}, {2, {aig, jf, fsltl, user}}, {3, {fsltl, aig, jf, user}},
        {4, {fsltl, jf, aig, user}}, {5, {jf, aig, fsltl, user}}, {6, {jf, fsltl, aig, user}},
        {0, {user}},                 {7, {user}},
    };
    for (const auto& [order, names] : expected) {
        AI_PACKAGE_ORDER.value = order;
        EXPECT_EQ(folderNames(gf_automaticLiveryFolders(environment.community())), names) << "order " << order;
    }
    EXPECT_TRUE(environment.logged("Automatic FSLTL scan found folder: \"" + (environment.community() / fsltl).string() + "\""));
    EXPECT_TRUE(environment.logged("Automatic user-aitraffic scan found folder: \"" +
                                   (environment.community() / user).string() + "\""));
}

// Each case gets its own Community folder, numbered by n. A package name may differ in letter case
// or carry a suffix such as "-beta", but a name with "_CVT_" is rejected. Here the MSFS 2020
// switch changes none of the results.
TEST(LiveryScanFolders, PackageNamesInAnyCaseButNeverACopy) {
    ScanEnvironment environment;
    struct Case {
        std::vector<std::string> entries;
        bool msfs2020;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {{"aig-aitraffic-oci-beta"}, false, {"aig-aitraffic-oci-beta"}},
        {{"aig-aitraffic-oci-beta"}, true, {"aig-aitraffic-oci-beta"}},
        {{"AIG-AITraffic-OCI"}, false, {"AIG-AITraffic-OCI"}},
        {{"aig-aitraffic-oci_CVT_"}, true, {}},
        {{"justflight-fstraffic-module", "User-AITraffic"}, true, {"justflight-fstraffic-module", "User-AITraffic"}},
        {{"asobo-aircraft-c152"}, true, {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path community = environment.root() / fmt::format("community{}", n++);
        for (const auto& entry : c.entries) fs::create_directories(community / entry);
        MSFS_2020.value = c.msfs2020;
        EXPECT_EQ(folderNames(gf_automaticLiveryFolders(community)), c.found) << c.entries.front();
    }
}

TEST(LiveryScanFolders, PrioritiesFollowTheExistingFolders) {
    ScanEnvironment environment;
    const fs::path a = environment.root() / "a", b = environment.root() / "b";
    writeCfg(a / "x/aircraft.cfg", "A320", {{"A1", "DLH"}, {"A2", "DLH"}, {"A3", "DLH"}, {"A4", "BAW"}, {"A5", "BAW"}});
    writeCfg(b / "x/aircraft.cfg", "A320", {{"B1", "KLM"}});
    clv::ScanContext context;
    // Empty, missing and non-folder paths are skipped, and they are logged rather than raising the
    // priority, which stays 0 after three of them.
    lf_scanFolder(context, "");
    lf_scanFolder(context, (environment.root() / "missing").string());
    gf_writeTextFile("not a folder", environment.root() / "file", false);
    lf_scanFolder(context, (environment.root() / "file").string());
    EXPECT_EQ(context.priority, 0);
    // Each existing folder takes the next priority, so a's liveries get 1 and b's get 2. Totals
    // add up over calls: 5 + 1 = 6.
    lf_scanFolder(context, a.string());
    lf_scanFolder(context, b.string());
    EXPECT_EQ(context.priority, 2);
    EXPECT_EQ(context.total, 6u);
    ASSERT_EQ(liveryList.size(), 6u);
    EXPECT_EQ(liveryList.back().priority, 2);
    EXPECT_EQ(liveryList.front().priority, 1);
    EXPECT_TRUE(environment.logged((environment.root() / "missing").string() + " does not exist, skipped!"));
    EXPECT_TRUE(environment.logged((environment.root() / "file").string() + " is not a folder name, skipped!"));
    EXPECT_TRUE(environment.logged("5 liveries found in " + a.string()));
    EXPECT_TRUE(environment.logged("1 liverie found in " + b.string()));

    // From the tenth existing folder on, every folder has priority 10.
    clv::ScanContext many;
    // Twelve empty folders still raise the priority, but it stops at 10.
    for (int i = 0; i < 12; ++i) {
        fs::create_directories(environment.root() / fmt::format("f{}", i));
        lf_scanFolder(many, (environment.root() / fmt::format("f{}", i)).string());
    }
    EXPECT_EQ(many.priority, 10);
}

TEST(LiveryScanFolders, TotalOverTwoFolders) {
    ScanEnvironment environment;
    const fs::path a = environment.root() / "a", b = environment.root() / "b";
    writeCfg(a / "x/aircraft.cfg", "A320", {{"A1", "DLH"}, {"A2", "DLH"}, {"A3", "DLH"}, {"A4", "BAW"}, {"A5", "BAW"}});
    writeCfg(b / "x/aircraft.cfg", "A320", {{"B1", "KLM"}});
    // The file lists a's BAW liveries A4 and A5 before its DLH ones, and b's B1 last; the cfg
    // order A1 to A5 is not kept.
    EXPECT_EQ(lf_scanAllFolders({a.string(), b.string()}), clv::ScanOutcome::Found);
    EXPECT_TRUE(environment.logged("6 in total"));
    EXPECT_EQ(scannedTitlesInFile(), (std::vector<std::string>{"A4", "A5", "A1", "A2", "A3", "B1"}));
}

// With prioritizing on, each airline and type keeps only the liveries of its best folder. DLH A320
// comes from p2 (both titles), so p3's DLH A320 is dropped. DLH B738 and KLM exist only in p3 and
// are kept, giving 5 titles.
TEST(LiveryScanFolders, PrioritizedKeepsTheBestFolderPerAirlineAndType) {
    ScanEnvironment environment;
    const fs::path p1 = environment.root() / "p1", p2 = environment.root() / "p2", p3 = environment.root() / "p3";
    writeCfg(p1 / "x/aircraft.cfg", "A320", {{"BAW from 1", "BAW"}});
    writeCfg(p2 / "x/aircraft.cfg", "A320", {{"DLH from 2", "DLH"}, {"DLH also from 2", "DLH"}});
    writeCfg(p3 / "x/aircraft.cfg", "A320", {{"DLH from 3", "DLH"}, {"KLM from 3", "KLM"}});
    writeCfg(p3 / "y/aircraft.cfg", "B738", {{"DLH B738 from 3", "DLH"}});
    // Manual mode, so the lfolder parameters give the folders and their order.
    LIG_AUTOMATIC.value = false;
    lfolder0.value = p1.string();
    lfolder1.value = p2.string();
    lfolder2.value = p3.string();
    LIG_PRIORITIZE.value = true;
    ASSERT_EQ(gf_scanLiveries(), LiveryScanResult::Scanned);
    EXPECT_EQ(scannedTitlesInFile(),
              (std::vector<std::string>{"BAW from 1", "DLH also from 2", "DLH from 2", "DLH B738 from 3", "KLM from 3"}));
    EXPECT_EQ(gf_nullUiPort().statusLines().front(), "Scanning prioritized  for liveries ...");

    // The first scan switched the request off, so it is switched on again. Without prioritizing
    // all 6 liveries are kept.
    SCAN_LIVERIES.value = true;
    LIG_PRIORITIZE.value = false;
    ASSERT_EQ(gf_scanLiveries(), LiveryScanResult::Scanned);
    EXPECT_EQ(scannedTitlesInFile().size(), 6u);
}

// A scan that finds nothing throws its user error, keeps the scan request and
// leaves no LiveriesScanned.xml of an earlier scan behind.
TEST(LiveryScanResults, NothingFoundLeavesTheRequestOn) {
    struct Case {
        std::string name;
        bool automatic;
        std::string error;
    };
    // Automatic and manual scans that find nothing throw different user errors.
    const Case cases[] = {
        {"automatic", true,
         "43: Automatic scan has not found any liveries, switch off automatic and set lfolder parameter(-s), Manual 5.1"},
        {"manual", false, "53: no liveries found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanEnvironment environment;
        // Community holds only an empty livery folder in the FSLTL package, so neither mode finds
        // a livery.
        fs::remove_all(environment.community());
        fs::create_directories(environment.community() / "fsltl-traffic-base/SimObjects/Airplanes/empty");
        // A file from an earlier scan, which the failed scan must remove.
        gf_writeTextFile("<liveries><liv airl=\"DLH\" type=\"A320\" title=\"old\"/></liveries>", g_liveriesScannedFile, false);
        LIG_AUTOMATIC.value = c.automatic;
        lfolder4.value = (environment.community() / "fsltl-traffic-base").string();
        // A non-zero count, to show that the failed scan resets it to 0 and builds no index.
        liveryCount = 7;
        EXPECT_EQ(driverUserErrorText([] { gf_scanLiveries(); }), c.error);
        EXPECT_TRUE(SCAN_LIVERIES.value);
        EXPECT_FALSE(fs::exists(g_liveriesScannedFile));
        EXPECT_FALSE(fs::exists(environment.root() / "parameters.xml")) << "nothing saved";
        EXPECT_EQ(liveryCount.load(), 0u);
        EXPECT_FALSE(liveryIndexBuilt.load());
    }
}

TEST(LiveryScanResults, ManualModeWithoutFolders) {
    ScanEnvironment environment;
    LIG_AUTOMATIC.value = false;
    // Manual mode with no lfolder set throws error 48 before scanning and keeps the request on.
    EXPECT_EQ(driverUserErrorText([] { gf_scanLiveries(); }),
              "48: Set lfolder parameter(-s) to your liveries first, see Manual 5.1 (or check Liveries automatic)");
    EXPECT_TRUE(SCAN_LIVERIES.value);
}

// Without a scan request the step builds the index from the earlier scan's file.
TEST(LiveryScanResults, NoScanRequestedBuildsTheIndexFromTheFile) {
    ScanEnvironment environment;
    SCAN_LIVERIES.value = false;
    // Without a request and without the earlier scan's file, the step throws error 51.
    EXPECT_EQ(driverUserErrorText([] { gf_scanLiveries(); }), "51: File " + g_liveriesScannedFile.string() + " not found");
    gf_writeTextFile("<liveries><liv airl=\"DLH\" type=\"A320\" title=\"one\"/>"
                     "<liv airl=\"BAW\" type=\"A320\" title=\"two\"/></liveries>",
                     g_liveriesScannedFile, false);
    // With the file present the index is built from its two liveries, and no Fixes.txt is written
    // since nothing was scanned.
    EXPECT_EQ(gf_scanLiveries(), LiveryScanResult::NotRequested);
    EXPECT_EQ(liveryCount.load(), 2u);
    EXPECT_TRUE(liveryIndexBuilt.load());
    EXPECT_FALSE(fs::exists(g_outputErrorsFolder / "Fixes.txt"));
}

// An automatic scan whose Community folder cannot be opened (a share that is not
// mounted: the folder missing, or there and not readable) is told in words, and
// the run goes on with the liveries of the last scan; the request stays on, so
// that the next start scans again.
TEST(LiveryScanResults, ACommunityFolderThatCannotBeOpenedIsToldAndTheLastScanServes) {
    struct Case {
        const char* name;
        bool folderThere;  // there but closed to the program
        const char* reason;
    };
    for (const Case c : {Case{"missing", false, "No such file or directory"},
                         Case{"not readable", true, "Permission denied"}}) {
        SCOPED_TRACE(c.name);
        ScanEnvironment environment;
        fs::remove_all(environment.community());
        if (c.folderThere) {
            fs::create_directories(environment.community());
            // The folder exists but grants no rights, so opening it fails with "Permission denied"
            // rather than "No such file or directory".
            fs::permissions(environment.community(), fs::perms::none);
        }
        gf_writeTextFile("<liveries><liv airl=\"DLH\" type=\"A320\" title=\"one\"/></liveries>", g_liveriesScannedFile,
                         false);
        LIG_AUTOMATIC.value = true;
        gf_nullUiPort().clear();
        LiveryScanResult result = LiveryScanResult::Scanned;
        {
            clv::test::FolderRightsDropped dropped;
            // No user error is thrown. The step returns CommunityNotOpened and builds the index
            // from the old file's single livery.
            EXPECT_NO_THROW(result = gf_scanLiveries());
        }
        EXPECT_EQ(result, LiveryScanResult::CommunityNotOpened);
        EXPECT_TRUE(SCAN_LIVERIES.value);
        EXPECT_EQ(liveryCount.load(), 1u);
        EXPECT_TRUE(liveryIndexBuilt.load());
        const std::string told = "Liveries not scanned: the Community folder " + environment.community().string() +
                                 " cannot be opened: is the share mounted? (" + c.reason + ")";
        EXPECT_EQ(gf_nullUiPort().statusLines().back(), told);
        EXPECT_TRUE(environment.logged(told));
        // The status line gives way to the next message; the window keeps a line until a scan looks again.
        EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::LiveriesNotScanned),
                  told + "; the liveries of the last scan are used, the next start scans again (details in Log.txt)");
        // A run without a scan request clears the notice.
        SCAN_LIVERIES.value = false;
        gf_scanLiveries();
        EXPECT_EQ(gf_nullUiPort().notice(clv::Notice::LiveriesNotScanned), "");
        SCAN_LIVERIES.value = true;
        // Rights are given back so the case's folders can be removed.
        if (c.folderThere) fs::permissions(environment.community(), fs::perms::all);
        gf_clearLiveryIndex();
    }
}

TEST(LiveryScanResults, ScanSwitchesTheRequestOffAndSavesIt) {
    ScanEnvironment environment;
    // A successful scan switches SCAN_LIVERIES off and writes it to parameters.xml.
    ASSERT_EQ(gf_scanLiveries(), LiveryScanResult::Scanned);
    EXPECT_FALSE(SCAN_LIVERIES.value);
    EXPECT_NE(clv::test::readFile(environment.root() / "parameters.xml").find("name=\"SCAN_LIVERIES\" value=\"false\""),
              std::string::npos);
    EXPECT_TRUE(environment.logged("++++++++++++++++++++++++ liveries scan automatic starts ++++++++++++++++++++++++++++++++"));
    EXPECT_TRUE(environment.logged("++++++++++++++++++++++++ liveries scan ends ++++++++++++++++++++++++++++++++"));
    // Nothing of the scan is carried into the next one.
    EXPECT_TRUE(liveryList.empty());
    EXPECT_EQ(scannedTitles.size(), 0u);
    EXPECT_TRUE(fixesList.empty());
    EXPECT_TRUE(conversionLines.empty());
    EXPECT_TRUE(incompleteSectionList.empty());
    // A second scan writes a Fixes.txt of the same size, so fixes from the first scan are not
    // added again.
    const std::string fixes = environment.readOutput("errors/Fixes.txt");
    SCAN_LIVERIES.value = true;
    ASSERT_EQ(gf_scanLiveries(), LiveryScanResult::Scanned);
    EXPECT_EQ(environment.readOutput("errors/Fixes.txt").size(), fixes.size());
}

// A stop during the scan is its own outcome: nothing is written, the request
// stays on (and unsaved) so the next start scans again, and no index is to be
// built from a half scan.
TEST(LiveryScanResults, StoppedScanKeepsTheRequest) {
    ScanEnvironment environment;
    gf_writeTextFile("<liveries><liv airl=\"DLH\" type=\"A320\" title=\"old\"/></liveries>", g_liveriesScannedFile, false);
    // Either flag alone stops the scan. Each is cleared right after the call, before the checks,
    // so the next round and the final scan are not stopped.
    for (std::atomic<bool>* flag : {&stopRequested, &userClosedWindow}) {
        *flag = true;
        EXPECT_EQ(gf_scanLiveries(), LiveryScanResult::Stopped);
        *flag = false;
        EXPECT_TRUE(SCAN_LIVERIES.value);
        EXPECT_FALSE(fs::exists(environment.root() / "parameters.xml"));
        // The stopped scan also deletes the earlier LiveriesScanned.xml and creates no errors
        // folder.
        EXPECT_FALSE(fs::exists(g_liveriesScannedFile));
        EXPECT_FALSE(fs::exists(g_outputErrorsFolder));
        EXPECT_TRUE(liveryList.empty());
        EXPECT_EQ(scannedTitles.size(), 0u);
        EXPECT_EQ(runningTasks.load(), 0);
        EXPECT_FALSE(liveryIndexBuilt.load());
    }
    // Once both flags are clear the same environment scans normally and builds the index.
    EXPECT_EQ(gf_scanLiveries(), LiveryScanResult::Scanned);
    EXPECT_TRUE(fs::exists(g_liveriesScannedFile));
    EXPECT_TRUE(liveryIndexBuilt.load());
}

// A package with a folder that cannot be read: the rest of it is scanned, the
// folder is listed with the reason, and the status line says folders were skipped
// and where they are listed. When that list cannot be written (a folder in its
// place), the status line and the log say why instead of pointing to it, also
// when the scan found nothing else.
TEST(LiveryScanResults, UnreadableFolderIsSkippedReportedAndShown) {
    struct Case {
        const char* name;
        bool readableToo;
        bool listBlocked;
    };
    // Cases cross two conditions: readable liveries next to the closed folder or not, and a list
    // path free or blocked.
    const Case cases[] = {
        {"found", true, false},
        {"found, the list blocked", true, true},
        {"nothing found", false, false},
        {"nothing found, the list blocked", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanEnvironment environment;
        fs::remove_all(environment.community());
        const fs::path package = environment.community() / "user-aitraffic" / "SimObjects" / "Airplanes";
        if (c.readableToo) {
            writeCfg(package / "Readable_After/aircraft.cfg", "A320", {{"Readable One", "DLH"}, {"Readable Two", "DLH"}});
        }
        const fs::path locked = package / "Closed_Model";
        writeCfg(locked / "aircraft.cfg", "A320", {{"Behind A Closed Door", "DLH"}});
        const fs::path list = g_unreadableFoldersFile;
        // A folder at the list's path makes replacing the file fail with "Is a directory".
        if (c.listBlocked) fs::create_directories(list / "in the way");
        fs::permissions(locked, fs::perms::none);
        std::string error;
        {
            clv::test::FolderRightsDropped rights;
            std::error_code ec;
            // If the closed folder can still be listed, the test cannot make a folder unreadable.
            // Its rights are given back and the test is skipped.
            fs::directory_iterator probe(locked, ec);
            if (!ec) {
                fs::permissions(locked, fs::perms::owner_all);
                GTEST_SKIP() << "this user reads every folder";
            }
            // When nothing readable is found a user error is thrown, so the EXPECT inside the
            // lambda is not reached in those cases.
            error = driverUserErrorText([] { EXPECT_EQ(gf_scanLiveries(), LiveryScanResult::Scanned); });
        }
        fs::permissions(locked, fs::perms::owner_all);
        if (c.readableToo) {
            EXPECT_EQ(error, "no user error");
            const auto titles = scannedTitlesInFile();
            EXPECT_NE(std::find(titles.begin(), titles.end(), "Readable One"), titles.end());
            EXPECT_NE(std::find(titles.begin(), titles.end(), "Readable Two"), titles.end());
        } else {
            EXPECT_NE(error, "no user error");
        }
        const std::string skipped = "Liveries scan: 1 folder could not be read and was skipped, ";
        const auto lines = gf_nullUiPort().statusLines();
        ASSERT_FALSE(lines.empty());
        const std::string status = lines.back();
        EXPECT_TRUE(environment.logged(status));
        if (c.listBlocked) {
            EXPECT_TRUE(fs::is_directory(list / "in the way"));
            // The blocked message starts with the list path followed by "." and a work-file name
            // that varies, so only its start and end are fixed.
            EXPECT_TRUE(status.starts_with(skipped + "could not write " + list.string() + ": " + list.string() + "."))
                << status;
            EXPECT_TRUE(status.ends_with(" cannot replace " + list.string() + ": Is a directory")) << status;
            if (c.readableToo) {
                const auto logged = environment.logLines();
                const std::string failure = "===> 1 unreadable folder skipped, could not write " + list.string() + ": ";
                EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                                        [&](const std::string& line) { return line.starts_with(failure); }));
            }
            // When the list cannot be written, the log does not point to it.
            EXPECT_FALSE(environment.logged("1 unreadable folder skipped, see " + list.string()));
        } else {
            // When the list is written it holds the closed folder with its reason, one line per
            // folder.
            EXPECT_EQ(status, skipped + "see " + list.string());
            EXPECT_EQ(environment.readOutput("errors/UnreadableLiveryFolders.txt"),
                      locked.string() + " cannot be read: Permission denied\n");
            if (c.readableToo) {
                EXPECT_TRUE(environment.logged("1 unreadable folder skipped, see " + list.string()));
            }
        }
    }
}
