#pragma once
// Every text of the system is Windows-1251 bytes inside the program: a console
// line of 20 characters is 20 bytes. Source files are UTF-8, so literals are
// converted here, at compile time, with the "_cp" suffix:
//
//     using namespace ormisto::text_literals;
//     constexpr std::string_view kGreeting = "   Здравствуйте!   "_cp;
//     static_assert(kGreeting.size() == 19);
//
// A character outside Windows-1251 stops the build.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ormisto {

namespace cp1251 {

// Unicode code points of the bytes 0x80..0xFF. 0x98 has no character; it maps to
// U+0098 so that every byte survives a round trip.
inline constexpr std::array<char16_t, 128> kHighHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Decodes one UTF-8 sequence at s[i]; advances i. Returns 0xFFFFFFFF on a malformed sequence.
constexpr char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int extra = b0 < 0x80           ? 0
                : (b0 >> 5) == 0x6  ? 1
                : (b0 >> 4) == 0xE  ? 2
                : (b0 >> 3) == 0x1E ? 3
                                    : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFFFFFF;
    }
    char32_t cp = extra == 0 ? b0 : (b0 & (0x3F >> extra));
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if ((b & 0xC0) != 0x80) return 0xFFFFFFFF;
        cp = (cp << 6) | (b & 0x3F);
    }
    return cp;
}

// The Windows-1251 byte of a code point, or -1 when it has none.
constexpr int FromCodePoint(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (std::size_t k = 0; k < kHighHalf.size(); ++k)
        if (kHighHalf[k] == cp) return static_cast<int>(0x80 + k);
    return -1;
}

}  // namespace cp1251

// A UTF-8 string literal carried as a template argument, so that its conversion
// happens while compiling.
template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&s)[N]) {  // NOLINT: implicit on purpose
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
    constexpr std::string_view view() const { return {bytes, N - 1}; }
};

consteval std::size_t Cp1251Length(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n) {
        if (cp1251::FromCodePoint(cp1251::DecodeUtf8(utf8, i)) < 0)
            throw "text literal has a character outside Windows-1251";
    }
    return n;
}

template <Utf8Literal S>
struct Cp1251Literal {
    static constexpr std::size_t kSize = Cp1251Length(S.view());
    static constexpr std::array<char, kSize + 1> kBytes = [] {
        std::array<char, kSize + 1> out{};
        std::string_view in = S.view();
        std::size_t o = 0;
        for (std::size_t i = 0; i < in.size();)
            out[o++] = static_cast<char>(cp1251::FromCodePoint(cp1251::DecodeUtf8(in, i)));
        return out;
    }();
};

namespace text_literals {
// constexpr rather than consteval: clang 14 leaves a consteval literal operator
// called inside a function template (table/console_table.cpp) as an undefined
// symbol. The conversion stays a compile-time one either way, since kSize and
// kBytes are constants.
template <Utf8Literal S>
constexpr std::string_view operator""_cp() {
    return {Cp1251Literal<S>::kBytes.data(), Cp1251Literal<S>::kSize};
}
}  // namespace text_literals

// Windows-1251 to UTF-8, for people reading a terminal, a JSON wire or a test failure.
std::string Cp1251ToUtf8(std::string_view cp1251Text);
// UTF-8 to Windows-1251; a character without a Windows-1251 byte becomes "?".
std::string Utf8ToCp1251(std::string_view utf8Text);

// Whether bytes that should be Windows-1251 text are UTF-8 instead (a file a
// text editor saved in its own default): true when there is at least one
// non-ASCII character, the non-ASCII bytes form valid UTF-8, and what they
// decode to is text (letters, Cyrillic above all, and common punctuation).
// Windows-1251 text is valid UTF-8 only by accident, such as a capital letter
// before "ё" or "№", and then decodes to marks no text uses.
bool ReadsAsUtf8(std::string_view bytes);

// Letter case of Windows-1251 text, Cyrillic included (the ANSI rules of the platform).
char Cp1251Lower(char c);
char Cp1251Upper(char c);
std::string Cp1251LowerText(std::string_view s);
bool Cp1251EqualNoCase(std::string_view a, std::string_view b);

// Text from outside (a server's error message, a value it sent) made safe for
// one log record: every control byte (below 0x20, and 0x7F) becomes "?", so a
// CR LF inside it cannot start a forged record of its own.
std::string PrintableForLog(std::string_view outsideText);

}  // namespace ormisto
