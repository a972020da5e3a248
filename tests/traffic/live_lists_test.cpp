// What the window's live count and the object-id listing make of the live aircraft.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"
#include "core/folders.h"
#include "core/log.h"
#include "support/folder_rights.h"
#include "support/temp_folder.h"
#include "traffic_harness.h"

namespace clv::test {
namespace {

struct Entry {
    std::string callsign;
    std::string airline;
    std::string type;
    AcSimState simState;
    AcMoveState moveState;
    bool onGround;
    std::uint32_t objectId;
    std::uint32_t standId;
};

void lf_add(TrafficEngine& engine, const Entry& e) {
    AcData data;
    data.callsign = e.callsign;
    data.airline = e.airline;
    data.type = e.type;
    LiveAc ac(PosSample{}, std::move(data), 0.0);
    ac.simState = e.simState;
    ac.moveState = e.moveState;
    ac.onGround = e.onGround;
    ac.objectId = e.objectId;
    ac.standId = e.standId;
    engine.liveAc.push_back(std::move(ac));
}

TEST(LiveLists, CountAndListingTakeTheActiveAircraftOnly) {
    EngineRig rig;
    EXPECT_EQ(gf_countLiveNotParked(rig.engine), 0u);
    EXPECT_TRUE(gf_parkedListLines(rig.engine).empty());

    // Flying, taxiing, parked, and three that are not (or no longer) in the simulator.
    const std::vector<Entry> entries{
        {"SWR100", "SWR", "A320", AcSimState::Active, AcMoveState::Flying, false, 11, 0},
        {"DLH4", "DLH", "A321", AcSimState::Active, AcMoveState::Parked, true, 12, 7},
        {"EZY85", "EZY", "A319", AcSimState::Active, AcMoveState::Taxi, true, 13, 0},
        {"BAW1", "BAW", "B772", AcSimState::Buffer, AcMoveState::Birth, false, 0, 0},
        {"AFR2", "AFR", "A318", AcSimState::Adding2Sim, AcMoveState::Birth, false, 0, 0},
        {"KLM3", "KLM", "B738", AcSimState::RemovingFromSim, AcMoveState::Flying, false, 14, 0},
    };
    for (const Entry& e : entries) lf_add(rig.engine, e);

    EXPECT_EQ(gf_countLiveNotParked(rig.engine), 2u);  // SWR100 and EZY85
    const std::vector<std::string> expected{
        "Air SWR100    SWR A320: 11 ",
        "Gnd DLH4      DLH A321: 12 Parked at S7",
        "Gnd EZY85     EZY A319: 13 ",
    };
    EXPECT_EQ(gf_parkedListLines(rig.engine), expected);
}

// The listing written in a folder of its own; the writer's memory of a failure
// starts clear (a listing written) whatever an earlier test left.
class ParkedListFile : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> ignored;
        LogHold hold(ignored);
        gf_writeParkedList({});
    }
    void TearDown() override { gf_failNextReplaceStep(ReplaceStep::None); }

    // The lines logged while the listing is written.
    static std::vector<std::string> written(const std::vector<std::string>& lines) {
        std::vector<std::string> logged;
        LogHold hold(logged);
        gf_writeParkedList(lines);
        return logged;
    }

    TempFolder dir;
    CurrentFolder current{dir.path()};
};

TEST_F(ParkedListFile, HoldsOneLinePerEntryAndIsReplacedWhole) {
    const std::vector<std::string> first{"Air SWR100    SWR A320: 11 ", "Gnd DLH4      DLH A321: 12 Parked at S7"};
    EXPECT_TRUE(written(first).empty());
    EXPECT_EQ(dir.read("Callsign2ObjectId.txt"),
              "Air SWR100    SWR A320: 11 \nGnd DLH4      DLH A321: 12 Parked at S7\n");
    EXPECT_TRUE(written({"Gnd EZY85     EZY A319: 13 "}).empty());
    EXPECT_EQ(dir.read("Callsign2ObjectId.txt"), "Gnd EZY85     EZY A319: 13 \n");
    EXPECT_TRUE(temporariesBeside(dir / "Callsign2ObjectId.txt").empty());
}

// Rewritten every minute of a run: a failure is said with the file and its reason
// when it begins and when its reason changes, not at every write, and once when the
// file is written again. The listing of before stays whole meanwhile.
TEST_F(ParkedListFile, AFailureIsSaidWhenItBeginsOrChangesAndOnceWhenItEnds) {
    const std::string kOld = "Gnd DLH4      DLH A321: 12 Parked at S7\n";
    const std::vector<std::string> lines{"Air SWR100    SWR A320: 11 "};
    EXPECT_TRUE(written({"Gnd DLH4      DLH A321: 12 Parked at S7"}).empty());

    std::vector<std::string> log;
    {
        FolderWriteLocked locked(dir.path());
        log = written(lines);
        EXPECT_TRUE(written(lines).empty());  // the same failure again
        EXPECT_TRUE(written(lines).empty());
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("Callsign2ObjectId.txt could not be written: Callsign2ObjectId.txt.")) << log[0];
    EXPECT_TRUE(log[0].ends_with(".tmp cannot be opened: Permission denied")) << log[0];
    EXPECT_EQ(dir.read("Callsign2ObjectId.txt"), kOld);

    // Another reason is said, once.
    gf_failNextReplaceStep(ReplaceStep::Close);
    log = written(lines);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ends_with(".tmp cannot be closed: Input/output error")) << log[0];
    gf_failNextReplaceStep(ReplaceStep::Close);
    EXPECT_TRUE(written(lines).empty());
    EXPECT_EQ(dir.read("Callsign2ObjectId.txt"), kOld);

    // Written again: said once, then nothing.
    EXPECT_EQ(written(lines), std::vector<std::string>{"Callsign2ObjectId.txt is written again"});
    EXPECT_EQ(dir.read("Callsign2ObjectId.txt"), "Air SWR100    SWR A320: 11 \n");
    EXPECT_TRUE(written(lines).empty());

    // A folder where the file is expected: a new failure, said with its reason.
    std::filesystem::remove(dir / "Callsign2ObjectId.txt");
    std::filesystem::create_directory(dir / "Callsign2ObjectId.txt");
    log = written(lines);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].ends_with("cannot replace Callsign2ObjectId.txt: Is a directory")) << log[0];
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Callsign2ObjectId.txt"));
    EXPECT_TRUE(temporariesBeside(dir / "Callsign2ObjectId.txt").empty());
}

// The listing lives only while the run does, like the flight plans, and is
// written on the run thread: it takes neither sync to the disk, so a sync that
// would fail (or take its milliseconds) never meets it.
TEST_F(ParkedListFile, TakesNoSyncToTheDisk) {
    for (const ReplaceStep step : {ReplaceStep::Sync, ReplaceStep::FolderSync}) {
        SCOPED_TRACE(static_cast<int>(step));
        const std::string line = "Gnd DLH" + std::to_string(static_cast<int>(step)) + "      DLH A321: 12 ";
        gf_failNextReplaceStep(step);
        EXPECT_TRUE(written({line}).empty());
        EXPECT_EQ(dir.read("Callsign2ObjectId.txt"), line + "\n");
    }
}

}  // namespace
}  // namespace clv::test
