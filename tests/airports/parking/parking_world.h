/*
 * Builds the fixture for the static parking tests. ParkingSettings saves the listed parking
 * parameters and control handles, resets them for the test and puts them back on destruction.
 * ParkingWorld holds it first, wires its parking port into the engine and installs hooks that
 * answer from its own tables and record what the window was shown: a test fills airports,
 * apfPaths, parkList or stands, calls the planner, then reads figures, fits and the log. FileWorld
 * adds a temporary current folder, writes a generated park-position file there and announces it as
 * the park airport.
 */
#pragma once
// The world of the static parking tests: an engine on the traffic doubles with
// the airport's parking port, parking hooks that record what the window was
// shown and answer from small tables, a stand list built stand by stand, and
// the parking settings restored afterwards.
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "airports/airports_fixture.h"
#include "airports/parking/parking_hooks.h"
#include "airports/parking/parking_port.h"
#include "airports/parking/stand_holders.h"
#include "airports/parking/static_parking.h"
#include "core/parameters.h"
#include "core/random.h"
#include "core/ui_port.h"
#include "support/temp_folder.h"
#include "traffic/traffic_harness.h"

namespace clv::test {

// The parking settings back to their defaults for the test, and to the user's after.
class ParkingSettings {
public:
    ParkingSettings() {
        // Each listed parameter's value is saved and replaced by its default; parking_percentage
        // is then set to 30 instead of its default.
        for (auto* p : bools()) bools_[p] = p->value, p->value = p->def;
        for (auto* p : ints()) ints_[p] = p->value, p->value = p->def;
        destination_ = DESTINATION.value.get();
        DESTINATION.value = "";
        parking_percentage.value = 30;
        // Handles of their own, so the null port keeps the controls' states.
        ControlHandle handle = 9001;
        // exchange gives each control a new handle from 9001 upward and keeps the old one, which
        // the destructor puts back.
        for (ParameterControl* c : controls()) handles_[c] = c->handle.exchange(handle++);
    }
    // Undoes the constructor from its maps, so each saved parameter gets its value back whatever
    // the test set.
    ~ParkingSettings() {
        for (auto& [c, h] : handles_) c->handle = h;
        for (auto& [p, v] : bools_) p->value = v;
        for (auto& [p, v] : ints_) p->value = v;
        DESTINATION.value = destination_;
    }

private:
    // Only the parameters listed here, and DESTINATION, are reset and restored; any other setting
    // a test changes keeps its change after the test.
    static std::vector<Parameter<bool>*> bools() {
        return {&PARK_SOFT, &PARK_FAKE, &WEEK, &LEARN_SOFT, &INITIAL_LOAD_ONLY, &HELICOPTERS, &RANDOM, &LOG};
    }
    static std::vector<Parameter<int>*> ints() {
        return {&parking_percentage, &CUSTOM_PARKING_PERCENTAGE, &CUSTOM_MAX_PARK, &MAX_FIT,
                &AIRPORT_RANGE,      &AIRPORT_HEIGHT,            &MAX_LIVE};
    }
    static std::vector<ParameterControl*> controls() {
        return {&parking_percentage, &INITIAL_LOAD_ONLY, &PARK_FAKE, &PARK_SOFT,   &CUSTOM_MAX_PARK, &MAX_FIT_FL,
                &WEEK,               &FLUSH_STATIC_BUTTON, &REREAD_BUTTON, &LEARN_SOFT, &DESTINATION, &MAX_LIVE};
    }
    std::map<ParameterControl*, ControlHandle> handles_;
    std::map<Parameter<bool>*, bool> bools_;
    std::map<Parameter<int>*, int> ints_;
    std::string destination_;
};

// The hook lambdas capture this, so a world must not be copied or moved while its hooks are
// installed.
struct ParkingWorld {
    // Declared first, so it is built before and destroyed after every other member.
    ParkingSettings settings;
    ParkFileState fileState;
    EngineRig rig;
    AirportParkingPort port;
    TrafficEngine& engine = rig.engine;

    // ---- what the hooks answer ----
    std::map<std::string, ParkSite> airports;  // findAirport
    std::optional<ParkSite> nearest;
    std::map<std::string, std::string> apfPaths;  // code -> file; apfExists when present
    std::vector<ParkSite> parkList;
    UserAcView user;
    std::string userStand;
    std::set<std::string> heardCallsigns;
    // The slot the now hook answers: day 3, half-hour 20, which options at hour 20 match.
    Slot now{3, 20};
    std::int64_t systemTime = 0;  // 100 ns units
    std::uint32_t draw = 50;
    std::int32_t savedMaxLive = -1;
    bool liveryFound = true;

    // ---- what was shown or asked ----
    ParkingFigures figures;
    std::vector<float> staticFits;
    std::vector<float> liveFits;
    std::vector<std::int32_t> minutesShown;
    int sorts = 0;
    int callsignCollections = 0;
    int saves = 0;

    ParkingWorld() {
        // The port goes into the engine and the park-airport state is reset before the hooks go
        // in; the seed is fixed at 7 so random draws repeat from run to run, and staticSerial
        // restarts at 0.
        rig.engine.ports.parking = &port;
        gf_resetParkAirportState();
        gf_setParkingHooks(hooks());
        apfReadHooks.parkAirportCode = [] { return gf_parkAirport().code; };
        staticSerial = 0;
        gf_seedRandom(7);
        gf_nullUiPort().clear();
    }
    ~ParkingWorld() {
        // Resets the state and removes the hooks, so nothing later calls into this destroyed
        // world; planner callsigns and learned options are emptied too.
        gf_resetParkAirportState();
        gf_setParkingHooks({});
        plannerCallsigns.clear();
        learnedOptionList.clear();
    }

    // Waits out the read of the park airport's file that a refresh began, as the
    // ticks do: looked at every millisecond; the number of looks.
    int finishParkRead() {
        // Each round continues the read once; a read that ends in that call returns without
        // sleeping, so a read finished at the first call counts zero looks.
        int looks = 0;
        while (gf_parkReadPending()) {
            gf_continueParkRead(engine);
            if (!gf_parkReadPending()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++looks;
        }
        return looks;
    }

    ParkingHooks hooks() {
        ParkingHooks h;
        h.findAirport = [this](const std::string& code) -> std::optional<ParkSite> {
            auto it = airports.find(code);
            if (it == airports.end()) return std::nullopt;
            return it->second;
        };
        h.nearestAirport = [this](LatLon) { return nearest; };
        h.apfExists = [this](const std::string& code) { return apfPaths.contains(code); };
        h.apfPath = [this](const std::string& code) {
            auto it = apfPaths.find(code);
            // An unknown code gives an empty path rather than an error.
            return it == apfPaths.end() ? std::string() : it->second;
        };
        h.firstParkAirport = [this]() -> std::optional<ParkSite> {
            if (parkList.empty()) return std::nullopt;
            return parkList.front();
        };
        h.parkAirportListEmpty = [this] { return parkList.empty(); };
        h.sortParkAirports = [this](LatLon p) {
            ++sorts;
            // stable_sort keeps the existing order among airports at equal distance from p.
            std::stable_sort(parkList.begin(), parkList.end(), [p](const ParkSite& a, const ParkSite& b) {
                return gf_distanceNm(p, LatLon{a.lat, a.lon}) < gf_distanceNm(p, LatLon{b.lat, b.lon});
            });
        };
        // Inserted at the front without removing an entry already there for the same airport.
        h.putParkAirportFirst = [this](const ParkSite& e) { parkList.insert(parkList.begin(), e); };
        h.reserveStandOfFirst = [this](const std::string& s) { parkList.front().reservedStand = s; };
        h.startCallsignCollection = [this] { ++callsignCollections; };
        h.takeLiveCallsigns = [this] { return heardCallsigns; };
        h.saveLearnedFile = [this] { ++saves; };
        h.userAircraft = [this] { return user; };
        h.userStandName = [this] { return userStand; };
        h.halfWingspan = [this](std::string_view type) {
            auto it = rig.data.types.find(std::string(type));
            // A type the rig's data does not know gets a half wingspan of 0.
            return it == rig.data.types.end() ? 0.0 : it->second.radius;
        };
        h.matchStaticLivery = [this](AcData& ac, std::string_view, bool) {
            // With liveryFound off it returns false without touching ac; otherwise a livery counts
            // as found only if matching gave it a title.
            if (!liveryFound) return false;
            rig.data.matchLivery(ac);
            return !ac.liveryTitle.empty();
        };
        h.showFigures = [this](const ParkingFigures& f) { figures = f; };
        h.showStaticAverageFit = [this](float f) { staticFits.push_back(f); };
        h.showLiveAverageFit = [this](float f) { liveFits.push_back(f); };
        h.showMinutesToNext = [this](std::int32_t m) { minutesShown.push_back(m); };
        h.savedMaxLive = [this] { return savedMaxLive; };
        h.now = [this] { return now; };
        h.systemTime100ns = [this] { return systemTime; };
        h.drawPercent = [this] { return draw; };
        return h;
    }

    // A stand appended to the list, numbered by its place, with its options.
    Stand& addStand(const std::string& name, std::vector<StandOption> options, double lat = 47.0,
                    double lon = 8.0, double radiusMetres = 30.0, StandKinds kinds = {}) {
        standList.emplace_back(name, std::move(options), lat, lon, 0.5, radiusMetres, kinds);
        // Ids follow the place in the list starting at 1, so the first stand added is id 1.
        standList.back().id = static_cast<std::uint32_t>(standList.size());
        return standList.back();
    }

    void addAirport(const std::string& code, double lat, double lon, bool inList = true) {
        ParkSite a;
        a.code = code;
        a.lat = lat;
        a.lon = lon;
        // Every airport gets altitude 1400; with inList false it is found by code but kept out of
        // parkList.
        a.alt = 1400;
        airports[code] = a;
        if (inList) parkList.push_back(a);
    }

    // A static aircraft on a stand, active.
    StaticAc& addStatic(std::uint32_t standId, const std::string& callsign, const std::string& airline,
                        const std::string& type, Slot planned = {}) {
        AcIdentity id;
        id.callsign = callsign;
        id.airline = airline;
        id.type = type;
        AcData data = rig.data.acData(id);
        const Stand* s = nullptr;
        // Finds the stand by id; a missing id leaves the aircraft at 0,0. The object id is 500
        // plus the count, so the first static aircraft is object 501.
        for (const Stand& st : standList)
            if (st.id == standId) s = &st;
        engine.staticAc.emplace_back(std::move(data), standId, s ? s->latitude : 0.0, s ? s->longitude : 0.0, 0.0,
                                     false);
        engine.staticAc.back().simState = AcSimState::Active;
        engine.staticAc.back().objectId = 500 + static_cast<std::uint32_t>(engine.staticAc.size());
        engine.staticAc.back().parkedAt = planned.toBits();
        return engine.staticAc.back();
    }

    // A live aircraft active in a move state, on a stand.
    LiveAc& addLive(std::uint32_t hexid, const std::string& callsign, const std::string& type, AcMoveState state,
                    std::uint32_t standId = 0) {
        LiveAc& ac = rig.addLive(hexid, callsign, type, {groundSample(47.0, 8.0, 0, 0, 0)}, AcSimState::Active);
        // The simulator object id is the hex id itself.
        ac.objectId = hexid;
        ac.moveState = state;
        ac.standId = standId;
        return ac;
    }
};

// A park-position file of `stands` stands, each with one real option for Wednesday 10:00.
inline std::string apfText(int stands, int qualityReal) {
    std::string text = R"(<?xml version="1.0"?>
<meta>
	<info name="author" value="Calvorinth" />
	<info name="version" value="10.10.9" />
	<info name="date" value="Dec 10, 2026" />
	<info name="copyright" value="Copyright (c) Calvorinth developers" />
	<info name="MSFS" value="2020" />
</meta>
<parameters>
	<parameter name="airport_name" value="Test Field" />
	<parameter name="publisher" value="stock" />
	<parameter name="altitude" value="1416" />
)";
    // The quality argument becomes the file's Qf_real parameter, which the read uses to judge a
    // low-quality file.
    text += fmt::format("\t<parameter name=\"Qf_real\" value=\"{}\" />\n</parameters>\n<parkpositions>\n", qualityReal);
    // Stand i lies at latitude 47.40 + i*0.01, so three stands are S1 at 47.400000, S2 at
    // 47.410000 and S3 at 47.420000, with callsigns SWR1 to SWR3 and one option each at day 3,
    // hour 20, matching the now slot.
    for (int i = 0; i < stands; ++i) {
        text += fmt::format(
            "\t<parkpos id=\"S{}\" latitude=\"{:.6f}\" longitude=\"8.550000\" heading=\"90.0\" radius=\"20\">\n"
            "\t\t<opt reg=\"HB-J{:02}\" airl=\"SWR\" type=\"A320\" day=\"3\" hh=\"20\" cs=\"SWR{}\" />\n\t</parkpos>\n",
            i + 1, 47.40 + i * 0.01, i, i + 1);
    }
    return text + "</parkpositions>\n";
}

struct FileWorld : ParkingWorld {
    // The temporary folder is built first and then made the current one, so relative paths such as
    // airports/my_thirdparty/TEST.xml resolve into it; on destruction the old folder comes back
    // before the temporary one is removed.
    TempFolder dir;
    CurrentFolder current{dir.path()};
    AirportLog log;

    // The airport TEST at 47.4/8.55 with its file.
    void writeFile(int stands, int quality) {
        dir.write("airports/my_thirdparty/TEST.xml", apfText(stands, quality));
        apfPaths["TEST"] = "airports/my_thirdparty/TEST.xml";
        // Registers TEST for findAirport only, without adding it to parkList.
        addAirport("TEST", 47.4, 8.55, false);
    }
    // ... and the park airport.
    void parkAt(int stands, int quality) {
        writeFile(stands, quality);
        // ASSERT_TRUE in a void function returns from parkAt only, so the calling test goes on
        // after a failed announce unless it checks for a fatal failure.
        ASSERT_TRUE(lf_announceParkAirport("TEST"));
    }
};

// An option of a stand with its identity.
inline StandOption identOption(std::uint32_t id, std::uint32_t weekday, std::vector<std::uint32_t> hours,
                               std::string airline, std::string type, std::string callsign = {},
                               std::string second = {}, std::string registration = {}, std::uint32_t real = 1) {
    // The last argument marks a real option by default; the soft options in the tests pass 0.
    StandOption o = option(id, weekday, std::move(hours), real);
    o.airline = std::move(airline);
    o.type = std::move(type);
    o.callsign = std::move(callsign);
    o.secondCallsign = std::move(second);
    o.registration = std::move(registration);
    return o;
}

}  // namespace clv::test
