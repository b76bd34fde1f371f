/*
 * Converts text between Windows-1251 and UTF-8, folds letter case byte by byte and screens bytes
 * that come from elsewhere. Both conversions go through code points and the kHighHalf table, so
 * ASCII passes unchanged. Detection uses its own strict decoder, Utf8Sequence, because it must
 * reject what the lenient conversion merely replaces. The functions share no mutable state and can
 * be called in any order.
 */
#include "base/text.h"

#include <utility>

namespace ormisto {

namespace {

// Three bytes are the longest form needed, since the only caller passes 16-bit table entries:
// 0x2116 becomes E2 84 96.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Upper-case and lower-case pairs outside the two regular blocks (A-Z, А-Я).
constexpr std::pair<unsigned char, unsigned char> kCasePairs[] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE},
};

// Code points a text may hold beyond ASCII: Latin letters with their marks,
// Cyrillic, general punctuation, the euro, the numero and trade marks.
bool TextLike(char32_t cp) {
    return (cp >= 0xA0 && cp <= 0x24F) || (cp >= 0x400 && cp <= 0x4FF) ||
           (cp >= 0x2010 && cp <= 0x206F) || cp == 0x20AC || cp == 0x2116 || cp == 0x2122;
}

// The length of the UTF-8 sequence at s[i] and its code point; 0 when it is
// not a valid, shortest-form sequence of a character.
std::size_t Utf8Sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    // C0 and C1 could only begin an overlong form, so they are left out here and the overlong test
    // below covers just lengths 3 and 4.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // gives 0.
    if (i + length > s.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // E0 9F BF, for example, decodes to 0x7FF, which fits in two bytes, and is refused.
    const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
    const bool outside = (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF;
    return overlong || outside ? 0 : length;
}

}  // namespace

bool ReadsAsUtf8(std::string_view bytes) {
    bool multibyte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(bytes, i, cp);
        // D0 90 gives 0x410 and passes; C9 B8 is well formed but gives 0x278, outside the accepted
        // ranges, so the whole text is refused.
        if (length == 0 || !TextLike(cp)) return false;
        multibyte = true;
        i += length;
    }
    // Empty or pure ASCII text gives false, as it reads the same in both encodings.
    return multibyte;
}

std::string Cp1251ToUtf8(std::string_view cp1251Text) {
    std::string out;
    out.reserve(cp1251Text.size() * 2);
    for (char c : cp1251Text) {
        const auto b = static_cast<unsigned char>(c);
        AppendUtf8(out, b < 0x80 ? char32_t{b} : char32_t{cp1251::kHighHalf[b - 0x80]});
    }
    return out;
}

std::string Utf8ToCp1251(std::string_view utf8Text) {
    std::string out;
    out.reserve(utf8Text.size());
    for (std::size_t i = 0; i < utf8Text.size();) {
        // DecodeUtf8 moves i forward even on a malformed sequence, so the loop ends; its error
        // value has no table entry and also becomes "?".
        const int b = cp1251::FromCodePoint(cp1251::DecodeUtf8(utf8Text, i));
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

char Cp1251Lower(char c) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) return static_cast<char>(b + 0x20);
    for (auto [upper, lower] : kCasePairs)
        if (b == upper) return static_cast<char>(lower);
    return c;
}

char Cp1251Upper(char c) {
    const auto b = static_cast<unsigned char>(c);
    // No upper bound is needed: 0xFF, the last byte, maps to 0xDF.
    if ((b >= 'a' && b <= 'z') || b >= 0xE0) return static_cast<char>(b - 0x20);
    for (auto [upper, lower] : kCasePairs)
        if (b == lower) return static_cast<char>(upper);
    return c;
}

std::string Cp1251LowerText(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = Cp1251Lower(c);
    return out;
}

bool Cp1251EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Cp1251Lower(a[i]) != Cp1251Lower(b[i])) return false;
    return true;
}

std::string PrintableForLog(std::string_view outsideText) {
    std::string out(outsideText);
    for (char& c : out) {
        // Where char is signed, Cyrillic bytes would compare as negative and be replaced too
        // without this cast.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return out;
}

}  // namespace ormisto
