// The demo's add-on airport: its BGL file is what bgltool builds from its
// description, and a scan of the demo install, set up as scripts/run sets it up,
// generates its airport file and the scan report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <pugixml.hpp>

#include "airports/addons/addon_airports.h"
#include "airports/addons/addon_scan.h"
#include "airports/addons/airport_scan_report.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/stop_flags.h"
#include "core/workers.h"
#include "support/restore.h"
#include "support/temp_folder.h"
#include "tools/bgltool/bgl_builder.h"

namespace fs = std::filesystem;
using clv::test::AtScopeEnd;
using clv::test::CurrentFolder;
using clv::test::readFile;
using clv::test::Restore;
using clv::test::TempFolder;

namespace {

// Three levels up from this source file is the source root, which holds demo.
fs::path demoFolder() { return fs::path(__FILE__).parent_path().parent_path().parent_path() / "demo"; }

const fs::path kDemoBgl = fs::path("Community") / "demo-airport-lsmd" / "scenery" / "LSMD.bgl";

}  // namespace

// The built BGL must equal the checked-in file byte for byte.
TEST(DemoAirport, BglIsBuiltFromItsDescription) {
    const std::string description = readFile(demoFolder() / "airports" / "LSMD_addon.txt");
    EXPECT_EQ(clv::bgltool::gf_buildBgl(clv::bgltool::gf_parseBglDescription(description)),
              readFile(demoFolder() / kDemoBgl));
    EXPECT_TRUE(fs::exists(demoFolder() / "Community" / "demo-airport-lsmd" / "manifest.json"));
}

TEST(DemoAirport, ScanOfTheDemoInstallGeneratesItsFile) {
    TempFolder work;
    CurrentFolder current(work.path());
    gf_openLog(work.path());
    const AtScopeEnd log(gf_closeLog);
    // The scan takes the demo folder as the simulator install, as MSFS 2020, and writes
    // parameters.xml into the work folder.
    const Restore install(MSFS_INSTALL_PATH.value, demoFolder().string());
    const Restore parameters(g_parametersXmlPath, (work.path() / "parameters.xml").string());
    const Restore msfs2020(MSFS_2020.value, true);
    // Set without a guard: the scan clears it, as checked at the end.
    SCAN_AIRPORTS.value = true;
    // Both flags start false, so that the scan is not told to stop.
    stopRequested = false;
    userClosedWindow = false;
    const Restore found(g_addonAirportFound, false);
    // The worker throttle and the folders made at program start are set up before the scan, as on
    // a normal start.
    gf_initWorkerThrottle();
    for (const auto* folder : gf_foldersCreatedAtStart()) fs::create_directories(*folder);

    // The checks below expect the scan to have written its results and ended every task by the
    // time it returns.
    gf_scanAddonAirports();

    pugi::xml_document generated;
    ASSERT_TRUE(generated.load_file((work.path() / g_myThirdpartyFolder / "LSMD.xml").c_str()));
    // The demo airport has 12 parking positions, one of them a helipad, as the report line below
    // confirms.
    EXPECT_EQ(generated.select_nodes("//parkpos").size(), 12u);
    // The generated file names no known publisher, so it says "unknown"; its manufacturer is the
    // demo scenery's.
    EXPECT_STREQ(generated.select_node("//parameter[@name='publisher']").node().attribute("value").value(),
                 "unknown");
    EXPECT_STREQ(generated.select_node("//parameter[@name='manufacturer']").node().attribute("value").value(),
                 "Calvorinth Demo Sceneries");
    const std::string report = readFile(work.path() / g_airportsScanLogFile);
    EXPECT_NE(report.find("Generated LSMD.xml: 12 positions, of which 1 helipad"), std::string::npos) << report;
    EXPECT_FALSE(SCAN_AIRPORTS.value);
    // No worker task may still be running once the scan has returned.
    EXPECT_EQ(runningTasks.load(), 0);
}
