// The numbers of a "parkpos" element: the leading decimal number of the text, in
// the forms a decimal number is written in, exponents included, as the learned
// files' reader of the same attributes takes them.
#include "airports/parking/apf_reader.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include <pugixml.hpp>

namespace {

// The stand a single parkpos element gives; none when it is left out.
std::vector<clv::Stand> standsOf(const std::string& attributes) {
    pugi::xml_document document;
    const std::string text = "<parkpositions><parkpos id=\"S\" " + attributes + " /></parkpositions>";
    EXPECT_TRUE(document.load_string(text.c_str())) << text;
    std::vector<clv::Stand> stands;
    lf_readStands(document.child("parkpositions"), stands);
    return stands;
}

}  // namespace

TEST(ApfNumbers, SignsExponentsAndTheLeadingPart) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"47.45", 47.45},
        {"-33.9", -33.9},
        {"+47.45", 47.45},
        {" 47.45", 47.45},
        {".5", 0.5},
        {"4.745e1", 47.45},
        {"4745E-2", 47.45},
        {"-3.39e+1", -33.9},
        {"2.5e-05", 0.000025},
        {"47.45e", 47.45},     // no exponent digits: the number ends before the e
        {"47.45 N", 47.45},    // the rest is ignored
        {"12.5abc", 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text(c.text);
        const auto stands = standsOf("latitude=\"" + text + "\" longitude=\"8.55\" heading=\"" + text + "\"");
        ASSERT_EQ(stands.size(), 1u);
        EXPECT_DOUBLE_EQ(stands[0].latitude, c.value);
        EXPECT_DOUBLE_EQ(stands[0].heading, c.value * std::numbers::pi / 180.0);
    }
    // No number at all, or none that is finite, reads 0: with a longitude of 0 too, no stand.
    for (const char* none : {"", "N47", "e5", "-", "nan", "inf", "1e999"}) {
        SCOPED_TRACE(none);
        EXPECT_TRUE(standsOf(std::string("latitude=\"") + none + "\" longitude=\"0\"").empty());
    }
}
