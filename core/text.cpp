/*
 * Text helpers for the rest of the program: trimming, splitting and joining comma lists, taking a
 * quoted part, case-ignoring comparisons, number and banner formatting, reading XML attributes,
 * and showing untrusted text with control characters and malformed UTF-8 made visible. The UTF-8
 * work is split in two: lf_utf8SequenceLength checks one sequence and gives its length, and
 * lf_decode turns those checked bytes into a code point. gf_escapedText and gf_isCleanText walk
 * the text one sequence at a time with these two, and gf_escapedExcerpt cuts long input before
 * escaping it.
 */
#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <pugixml.hpp>

// One empty string with static lifetime, so a reference to it stays valid for the whole run.
const std::string g_emptyString;

namespace {
constexpr std::string_view kWhitespace = " \t\n\r";
}

std::string gf_trim(std::string_view text) {
    // Only space, tab, newline and carriage return are stripped, and text made only of those gives
    // empty: "  a b \n" gives "a b".
    auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kWhitespace);
    return std::string(text.substr(first, last - first + 1));
}

// Every delimiter starts a new piece and each piece is trimmed, so empty pieces are kept: "a, ,b"
// gives "a", "", "b", and "" gives one empty piece, not none.
std::vector<std::string> gf_split(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) {
            pieces.push_back(gf_trim(text.substr(start)));
            break;
        }
        pieces.push_back(gf_trim(text.substr(start, end - start)));
        start = end + 1;
    }
    return pieces;
}

std::vector<std::string> gf_splitComma(std::string_view text) { return gf_split(text, ','); }

std::vector<std::string> gf_commaListToSet(std::string_view text) {
    // Pieces are trimmed, sorted by byte value and deduplicated: "b, a,b" gives "a", "b"; an empty
    // piece sorts first and is kept once.
    auto items = gf_split(text, ',');
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

std::string gf_joinComma(const std::vector<std::string>& items) {
    if (items.empty()) return {};
    // One comma between each pair of items: size-1 commas plus the item lengths, so the reserve is
    // exact.
    size_t length = items.size() - 1;
    for (const auto& item : items) length += item.size();
    std::string joined;
    joined.reserve(length);
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) joined += ',';
        joined += items[i];
    }
    return joined;
}

std::string gf_betweenQuotes(std::string_view text) {
    // With no quote at all the whole text comes back unchanged; with only an opening quote, empty.
    // key="x" y gives x.
    auto first = text.find('"');
    if (first == std::string_view::npos) return std::string(text);
    auto second = text.find('"', first + 1);
    if (second == std::string_view::npos) return {};
    return std::string(text.substr(first + 1, second - first - 1));
}

std::string gf_upperText(std::string text) {
    for (char& c : text) c = gf_upper(c);
    return text;
}

bool gf_equalsUpper(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only b is upper-cased, so a must already be upper case: ("ABC","abc") is equal, but
    // ("abc","ABC") is not.
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != static_cast<char>(std::toupper(static_cast<unsigned char>(b[i])))) return false;
    }
    return true;
}

bool gf_equalsStarred(std::string_view a, std::string_view b) {
    // True only when b is a followed by a single '*': ("ab","ab*") is true, ("ab","abc*") and
    // ("ab","ab") are false; the size test comes first, so back() is never called on an empty b.
    return b.size() == a.size() + 1 && b.back() == '*' && b.substr(0, a.size()) == a;
}

std::string gf_numberText(float x) {
    // Whole numbers print with no decimals and others with one: 3.0 gives "3", 2.46 gives "2.5". A
    // NaN fails the test and takes the second form.
    if (std::trunc(x) == x) return fmt::format("{:.0f}", x);
    return fmt::format("{:.1F}", x);
}

std::string gf_banner(int width, int extra, bool leadingBreak, bool trailingBreak, std::string_view text) {
    int w = width + extra;
    // An odd width is rounded up, so the two star runs come out equal.
    if (w % 2 != 0) ++w;
    std::string line;
    if (text.empty()) {
        line.assign(static_cast<size_t>(std::max(w, 0)), '*');
    } else if (static_cast<long>(text.size()) < w - 2) {
        std::string stars(static_cast<size_t>(w / 2 - 1), '*');
        line = stars + " " + std::string(text) + " " + stars;
    } else {
        line = std::string(text);
    }
    // Composed front to back: g++ 12 cannot bound the copy of an insert at the
    // front (-Wstringop-overflow), and warnings are errors.
    std::string out;
    out.reserve(line.size() + 2);
    if (leadingBreak) out += '\n';
    out += line;
    if (trailingBreak) out += '\n';
    return out;
}

std::string gf_attributeValue(const pugi::xml_node& node, const char* name) {
    // An absent attribute gives an empty string, just like one that is present but empty.
    pugi::xml_attribute attribute = node.attribute(name);
    return attribute ? std::string(attribute.value()) : std::string();
}

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 when it is not
// one (overlong forms, surrogates and values above U+10FFFF are not valid).
std::size_t lf_utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t length = 0;
    char32_t value = 0;
    char32_t lowest = 0;
    // The lead byte gives the length and its payload bits. lowest is the smallest value that needs
    // this length, so C0 80 (0 in two bytes) is rejected as overlong.
    if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        value = b0 & 0x1F;
        lowest = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        value = b0 & 0x0F;
        lowest = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        value = b0 & 0x07;
        lowest = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) and F8..FF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is invalid.
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        // Each following byte must be 10xxxxxx, and its six low bits are appended to the value.
        if ((byte(i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i) & 0x3F);
    }
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// C0 controls, DEL and the C1 range U+0080..U+009F count as controls, so a valid two-byte sequence
// can still be a control.
bool lf_isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Called only with a length that lf_utf8SequenceLength returned, so the bytes are already checked;
// any length other than 1 to 3 is read as 4.
char32_t lf_decode(std::string_view text, std::size_t length) {
    const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
    switch (length) {
        case 1: return b(0);
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

}  // namespace

std::string gf_escapedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Valid characters that are not controls pass through unchanged, except a backslash, which is
    // doubled so that it cannot be taken for an escape. The bytes a, TAB, b, 0xFF give the eight
    // characters a\tb\xFF.
    while (!text.empty()) {
        const std::size_t length = lf_utf8SequenceLength(text);
        // 0xFFFD only marks an invalid sequence; the short-circuit below keeps it from being
        // tested or written.
        const char32_t c = length == 0 ? 0xFFFD : lf_decode(text, length);
        if (length != 0 && !lf_isControl(c)) {
            if (c == U'\\')
                out += "\\\\";
            else
                out.append(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        // Escaped byte by byte: a bad sequence shows exactly what came.
        const std::size_t bytes = length == 0 ? 1 : length;
        // A C1 control such as U+0085 is two valid bytes and comes out as \xC2\x85.
        for (std::size_t i = 0; i < bytes; ++i) {
            const char b = text[i];
            if (b == '\n')
                out += "\\n";
            else if (b == '\r')
                out += "\\r";
            else if (b == '\t')
                out += "\\t";
            else
                out += fmt::format("\\x{:02X}", static_cast<unsigned char>(b));
        }
        text.remove_prefix(bytes);
    }
    return out;
}

bool gf_isCleanText(std::string_view text) {
    // False at the first invalid sequence or control character, tab and newline included; empty
    // text counts as clean.
    while (!text.empty()) {
        const std::size_t length = lf_utf8SequenceLength(text);
        if (length == 0 || lf_isControl(lf_decode(text, length))) return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string gf_escapedExcerpt(std::string_view text, std::size_t maxBytes) {
    // At most maxBytes of input are escaped, followed by the full size. The cut can split a UTF-8
    // sequence, and its bytes then show as \x escapes, so the output can be longer than maxBytes.
    if (text.size() <= maxBytes) return gf_escapedText(text);
    return fmt::format("{} ... ({} bytes)", gf_escapedText(text.substr(0, maxBytes)), text.size());
}
