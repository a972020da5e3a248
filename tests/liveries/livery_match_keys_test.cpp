// Each key the live livery match can match on, alone: the registration with
// neither airline nor a type of any livery, and the type (or an alternative
// type) of a Light aircraft with no airline at all.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/parameters.h"
#include "livery_index_fixture.h"
#include "liveries/ac_data.h"
#include "liveries/livery_match.h"

namespace {

// The step whose counter rose (0 when none) and the title the aircraft got, compared as a pair.
struct KeyOutcome {
    int step;
    std::string title;
    bool operator==(const KeyOutcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeyOutcome& outcome) {
    return out << "step " << outcome.step << " \"" << outcome.title << "\"";
}

// A fixed callsign is used because only airline, type and registration are under test.
KeyOutcome matchByKeys(const std::string& airline, const std::string& type, const std::string& registration) {
    clv::AcIdentity identity;
    identity.airline = airline;
    identity.type = type;
    identity.registration = registration;
    identity.callsign = "KEY1";
    clv::AcData ac(identity);
    const auto before = livMatchCounters;
    gf_matchLivery(ac);
    // The step is one more than the index of the last counter that changed. If only index 4 rose,
    // the step is 5, and if nothing changed, it stays 0.
    int step = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (livMatchCounters[i] != before[i]) step = static_cast<int>(i) + 1;
    }
    return {step, std::string(ac.liveryTitle)};
}

}  // namespace

TEST(LiveryMatchKeys, EachKeyAlone) {
    clv::test::LiveryWorld world;
    world.buildFixture();
    // The registration match is expected at step 1 at every depth.
    const KeyOutcome none{0, ""};
    const KeyOutcome byRegistration{1, "Lufthansa A319"};
    struct Case {
        const char* name;
        const char* airline;
        const char* type;
        const char* registration;
        // Entry i holds the outcome expected with MATCHING_DEPTH set to i + 1.
        std::array<KeyOutcome, 4> byDepth;  // MATCHING_DEPTH 1 to 4
    };
    const Case cases[] = {
        {"the registration alone", "", "ZZZZ", "D-AIBL", {byRegistration, byRegistration, byRegistration, byRegistration}},
        {"the registration alone, in another spelling", "", "ZZZZ", "DAIBL",
         {byRegistration, byRegistration, byRegistration, byRegistration}},
        {"the type alone", "", "DA40", "", {none, none, {5, "Private DA40"}, {5, "Private DA40"}}},
        {"an alternative type alone", "", "PA28", "", {none, none, {6, "Generic C172"}, {6, "Generic C172"}}},
    };
    // The depth loop is outside the case loop, so every case is matched at each depth in turn.
    for (int depth = 1; depth <= 4; ++depth) {
        MATCHING_DEPTH.value = depth;
        for (const Case& c : cases) {
            EXPECT_EQ(matchByKeys(c.airline, c.type, c.registration), c.byDepth[static_cast<std::size_t>(depth - 1)])
                << c.name << " at depth " << depth;
        }
    }
}
