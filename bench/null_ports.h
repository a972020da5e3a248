#pragma once
// Ports of the traffic engine that do nothing but what a benchmark of the tick
// needs: the simulator link keeps its position buffers, the aircraft data gives
// every type the values of a Large aircraft.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/geodesy.h"
#include "link/traffic_update.h"
#include "traffic/traffic_engine.h"

namespace clv::bench {

class NullSimLink : public SimLinkPort {
public:
    NullSimLink() {
        // With both buffers reserved, each swap hands fill_ a vector that already has room for
        // 1024 updates, so a tick of up to that many positions does not reallocate.
        fill_.reserve(1024);
        send_.reserve(1024);
    }
    void lockQueues() override {}
    bool tryLockQueues() override { return true; }
    void unlockQueues() override {}
    void queueCreateAc(AcCreateRequest) override {}
    void queueClientEvent(const ClientEventCmd&) override {}
    void appendRemovalLocked(std::uint32_t) override {}
    void appendClientEventLocked(const ClientEventCmd&) override {}
    // Clearing after the swap leaves fill_ empty for the next tick but keeps its capacity, and the
    // last tick's positions stay in send_.
    void swapPositionsLocked() override {
        std::swap(fill_, send_);
        fill_.clear();
    }
    bool requestAcInRangeLocked(std::uint32_t) override { return true; }
    bool requestStaticCgLocked(std::uint32_t) override { return true; }
    bool allLightsToggleLocked(std::uint32_t) override { return true; }
    bool setFlightPlanLocked(std::uint32_t, const std::string&) override { return true; }
    bool setAiControlsLocked(std::uint32_t, const AiControlsData&) override { return true; }
    std::vector<AiPositionUpdate>& positionFill() override { return fill_; }
    bool simConnectFailed() override { return false; }
    float frameRate() override { return 60.0f; }
    bool userOnGround() override { return true; }
    void reportRequestError() override {}
    FlightPlanFile writeFlightPlan(std::uint32_t, AcCategory, const std::string&, const std::string&) override {
        return FlightPlanFile{"", "not written in a bench"};
    }
    void deleteFlightPlan(std::uint32_t) override {}
    void takeSimEvents(std::vector<SimEvent>&) override {}
    UserAcData requestUserAcData() override { return UserAcData{}; }
    void sendQs121(const UserAcData&) override {}

private:
    std::vector<AiPositionUpdate> fill_;
    std::vector<AiPositionUpdate> send_;
};

class NullData : public AircraftDataPort {
public:
    AcCategory category(std::string_view) override { return AcCategory::Large; }
    bool isValidModel(std::string_view) override { return true; }
    std::string reg2Type(std::string_view) override { return {}; }
    std::optional<RegRecord> regRecord(std::string_view) override { return std::nullopt; }
    std::string_view reg2Title(std::string_view) override { return {}; }
    // Copies the identity into the AcIdentity base of AcData, then fills the Large category's
    // values; the angle step goes from degrees to radians, and acAngleStep takes the same value.
    AcData acData(const AcIdentity& identity) override {
        AcData d;
        static_cast<AcIdentity&>(d) = identity;
        d.category = AcCategory::Large;
        d.radius = 0.0097;
        d.angleStep = gf_categoryAngleStepDegrees(d.category) * kDegToRad;
        d.acAngleStep = d.angleStep;
        d.groundValueB = gf_categoryGroundValueB(d.category);
        return d;
    }
    void matchLivery(AcData&) override {}
    bool isExcludedTitle(std::string_view) override { return false; }
    void liveryNotCreated(const AcData&) override {}
};

// A started engine on these ports with the bench's own movement (and flight), at
// tick 0 with no feed updates waiting.
struct NullEngine {
    NullSimLink sim;
    NullData data;
    ParkingPort parking;
    TrafficEngine engine;
    // The tick counter and the feed update queue are reset before gf_startTraffic runs, so
    // starting sees tick 0 and an empty queue whatever an earlier engine left behind; the queue is
    // cleared only while runMutex is held.
    explicit NullEngine(MovementPort& movement, FlightPort* flight = nullptr)
        : engine(EnginePorts{&sim, &data, &parking, &movement, flight}) {
        trafficTickCount = 0;
        {
            std::lock_guard lock(runMutex);
            trafficUpdateQueue.clear();
        }
        gf_startTraffic(engine);
    }
};

}  // namespace clv::bench
