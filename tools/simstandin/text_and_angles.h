/*
 * Shared helpers: the degree-to-radian factor and case-changed copies of a text.
 */
#pragma once
// The few conversions several parts of the stand-in share.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace clv::standin {

inline constexpr double kDegToRad = 0.017453292519943295;

inline std::string gf_upper(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

inline std::string gf_lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

}  // namespace clv::standin
