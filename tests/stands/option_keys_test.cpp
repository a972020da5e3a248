// The keys an option of a stand names an aircraft by, each alone: its callsign,
// its second callsign, or airline and type together; neither half of the pair
// alone, nor the registration, is enough.
#include "stands/stand_options.h"

#include <gtest/gtest.h>

#include <string>

#include "stands/stands_fixture.h"

TEST(OptionKeys, EachKeyAloneMatchesAndNoPartOfThePairDoes) {
    clv::StandOption o = clv::test::option(4, 1, {3});
    o.airline = "SWR";
    o.type = "A320";
    o.callsign = "SWR100";
    o.secondCallsign = "SWR200";
    o.registration = "HB-JLT";
    struct Case {
        const char* name;
        const char* callsign;
        const char* airline;
        const char* type;
        const char* registration;
        bool matches;
    };
    const Case cases[] = {
        {"callsign alone", "SWR100", "DLH", "B738", "D-AIBL", true},
        {"second callsign alone", "SWR200", "DLH", "B738", "D-AIBL", true},
        {"airline and type alone", "DLH999", "SWR", "A320", "D-AIBL", true},
        {"airline alone", "DLH999", "SWR", "B738", "HB-JLT", false},
        {"type alone", "DLH999", "DLH", "A320", "HB-JLT", false},
        {"registration alone", "DLH999", "DLH", "B738", "HB-JLT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clv::AcIdentity ac;
        ac.airline = c.airline;
        ac.type = c.type;
        ac.registration = c.registration;
        ac.callsign = c.callsign;
        EXPECT_EQ(gf_optMatchesAc(c.callsign, ac, o), c.matches);
    }
}
