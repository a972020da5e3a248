// The base aircraft lookup of liveries whose aircraft another package installs:
// a folder on the way, or the base's aircraft.cfg, that is there but cannot be
// read is logged with its reason, unlike a base that is not installed.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/files.h"
#include "liveries/aircraft_cfg.h"
#include "liveries/livery_check.h"
#include "liveries/livery_scan.h"
#include "scan_fixture.h"

namespace fs = std::filesystem;
using clv::test::ScanEnvironment;

namespace {

struct BaseWorld {
    explicit BaseWorld(const ScanEnvironment& environment) : community(environment.root() / "Base") {}
    void write(const std::string& relative, const std::string& text) const {
        fs::create_directories((community / relative).parent_path());
        gf_writeTextFile(text, community / relative, false);
    }
    fs::path liveryCfg(const std::string& name) const {
        const fs::path cfg = airplanes() / name / "aircraft.cfg";
        fs::create_directories(cfg.parent_path());
        return cfg;
    }
    fs::path airplanes() const { return community / "traffic-pkg/SimObjects/Airplanes"; }
    fs::path community;
};

clv::CfgLines baseLines(const std::string& container) {
    return {"[FLTSIM.0]", "title = x", "base_container = \"" + container + "\""};
}

std::vector<std::string> cannotBeReadLines(const ScanEnvironment& environment) {
    std::vector<std::string> found;
    for (const auto& line : environment.logLines()) {
        if (line.find("the base aircraft of") != std::string::npos) found.push_back(line);
    }
    return found;
}

std::string unreadableLine(const fs::path& path, const std::string& reason, const fs::path& cfg) {
    return "===> " + path.string() + " cannot be read: " + reason + "; the base aircraft of " + cfg.string() +
           " is not looked for there";
}

const char* kC172Base = "[GENERAL]\nicao_type_designator = \"C172\"\n[FLTSIM.0]\ntitle = Vendor C172\n";

}  // namespace

// Works for every user: a base that names itself through a link loop cannot be
// followed, and that is logged; a base that is not installed is no failure.
TEST(BaseAircraftLookup, ALinkLoopIsLoggedAndAMissingBaseIsNot) {
    ScanEnvironment environment;
    const BaseWorld world(environment);
    world.write("traffic-pkg/SimObjects/Airplanes/Own_Base/aircraft.cfg", kC172Base);
    fs::create_symlink("Loop", world.airplanes() / "Loop");
    lf_clearScanLists();

    const fs::path looped = world.liveryCfg("Livery_Loop");
    EXPECT_EQ(lf_cfgModelType(looped, baseLines("..\\Loop")), "");
    const fs::path missing = world.liveryCfg("Livery_Missing");
    EXPECT_EQ(lf_cfgModelType(missing, baseLines("..\\Not_Installed")), "");
    // The line is said once a scan, however many liveries name the base.
    EXPECT_EQ(lf_cfgModelType(world.liveryCfg("Livery_Loop_2"), baseLines("..\\Loop")), "");
    EXPECT_EQ(lf_cfgModelType(world.liveryCfg("Livery_Own"), baseLines("..\\Own_Base")), "C172");

    EXPECT_EQ(cannotBeReadLines(environment),
              std::vector<std::string>{unreadableLine(world.airplanes() / "Loop", "Too many levels of symbolic links", looped)});
    EXPECT_EQ(invalidCfgList.size(), 3u) << "each livery without a type still says so";
    // A new scan says it again.
    lf_clearScanLists();
    const fs::path again = world.liveryCfg("Livery_Loop_3");
    EXPECT_EQ(lf_cfgModelType(again, baseLines("..\\Loop")), "");
    EXPECT_EQ(cannotBeReadLines(environment).size(), 2u);
}

// Folders and a file closed to the reader (root's right to read everything
// dropped for the test's thread): each is logged with its reason, and a base
// found elsewhere is still taken.
TEST(BaseAircraftLookup, ClosedFoldersAndFilesAreLoggedWithTheReason) {
    ScanEnvironment environment;
    const BaseWorld world(environment);
    world.write("traffic-pkg/SimObjects/Airplanes/Locked_Base/aircraft.cfg", kC172Base);
    world.write("traffic-pkg/SimObjects/Airplanes/Closed_Cfg/aircraft.cfg", kC172Base);
    world.write("vendor-pkg/SimObjects/Airplanes/Vendor_C172/aircraft.cfg", kC172Base);
    world.write("locked-pkg/SimObjects/Airplanes/Other/aircraft.cfg", kC172Base);
    const fs::path lockedBase = world.airplanes() / "Locked_Base";
    const fs::path closedCfg = world.airplanes() / "Closed_Cfg/aircraft.cfg";
    const fs::path lockedPackage = world.community / "locked-pkg";
    const fs::path cfg = world.liveryCfg("Livery");
    const std::vector<std::pair<std::string, std::string>> containerTypes{
        {"..\\Locked_Base", ""},
        {"..\\Closed_Cfg", ""},
        {"..\\Vendor_C172", "C172"},  // found in another package, the closed one beside it notwithstanding
    };
    for (const fs::path& closed : {lockedBase, closedCfg, lockedPackage}) fs::permissions(closed, fs::perms::none);
    std::vector<std::string> types;
    {
        clv::test::FolderRightsDropped rights;
        if (std::ifstream(closedCfg)) {
            for (const fs::path& closed : {lockedBase, closedCfg, lockedPackage}) {
                fs::permissions(closed, fs::perms::owner_all);
            }
            GTEST_SKIP() << "this user reads every file";
        }
        lf_clearScanLists();
        for (const auto& [container, type] : containerTypes) types.push_back(lf_cfgModelType(cfg, baseLines(container)));
    }
    for (const fs::path& closed : {lockedBase, closedCfg, lockedPackage}) fs::permissions(closed, fs::perms::owner_all);
    for (std::size_t i = 0; i < containerTypes.size(); ++i) EXPECT_EQ(types[i], containerTypes[i].second) << i;
    // Each closed path once in the scan, though every lookup passes the closed package.
    const std::vector<std::string> want{
        unreadableLine(lockedPackage / "SimObjects", "Permission denied", cfg),
        unreadableLine(lockedBase / "aircraft.cfg", "Permission denied", cfg),
        "===> " + closedCfg.string() + " cannot be opened: Permission denied, the base aircraft of " + cfg.string() +
            " names no type",
    };
    EXPECT_EQ(cannotBeReadLines(environment), want);
}
