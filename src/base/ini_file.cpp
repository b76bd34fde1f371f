#include "base/ini_file.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "base/errors.h"
#include "base/text.h"

namespace ormisto {

namespace {

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The name of a section header line, or nullopt for any other line.
std::optional<std::string_view> HeaderName(std::string_view raw) {
    const auto t = Trim(raw);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> SplitKeyLine(std::string_view raw) {
    const auto t = Trim(raw);
    if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyValue{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

// Magnitude of a number: hexadecimal text may use all 32 bits (the platform reads
// "$FFFFFFFF" as -1), decimal text at most 2147483648 (for the minus sign).
std::optional<uint32_t> ParseMagnitude(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : 0x80000000ull;
    uint64_t value = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (value > limit) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

void RefuseLineBreaks(std::string_view what, std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("ini " + std::string(what) + " must not contain a line break");
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < content.size()) {
        const auto nl = content.find('\n', start);
        if (nl == std::string::npos) {
            lines_.push_back({content.substr(start), ""});
            break;
        }
        const bool crlf = nl > start && content[nl - 1] == '\r';
        lines_.push_back({content.substr(start, nl - start - (crlf ? 1 : 0)), crlf ? "\r\n" : "\n"});
        start = nl + 1;
    }
}

std::optional<int32_t> IniFile::ParseInteger(std::string_view text) {
    auto t = Trim(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (t.starts_with('$')) {
        base = 16;
        t.remove_prefix(1);
    } else if (t.starts_with("0x") || t.starts_with("0X")) {
        base = 16;
        t.remove_prefix(2);
    }
    const auto magnitude = ParseMagnitude(t, base);
    if (!magnitude) return std::nullopt;
    if (base == 10 && !negative && *magnitude == 0x80000000u) return std::nullopt;
    return static_cast<int32_t>(negative ? 0u - *magnitude : *magnitude);
}

std::optional<IniFile::Range> IniFile::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = HeaderName(lines_[i].raw);
        if (!name || !Cp1251EqualNoCase(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines_.size() && !HeaderName(lines_[end].raw)) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> IniFile::FindKey(const Range& range, std::string_view key) const {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto kv = SplitKeyLine(lines_[i].raw);
        if (kv && Cp1251EqualNoCase(kv->key, key)) return i;
    }
    return std::nullopt;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section).has_value(); }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    const auto range = FindSection(section);
    return range && FindKey(*range, key);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const auto range = FindSection(section);
    if (!range) return std::string(defaultValue);
    const auto line = FindKey(*range, key);
    if (!line) return std::string(defaultValue);
    return std::string(SplitKeyLine(lines_[*line].raw)->value);
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const {
    if (!ValueExists(section, key)) return defaultValue;
    return ParseInteger(ReadString(section, key, "")).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

std::string IniFile::DefaultEol() const {
    for (const auto& line : lines_)
        if (!line.eol.empty()) return line.eol;
    return "\r\n";
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    RefuseLineBreaks("section", section);
    RefuseLineBreaks("key", key);
    RefuseLineBreaks("value", value);
    if (key.find('=') != std::string_view::npos || Trim(key).empty())
        throw std::invalid_argument("ini key must be a non-empty name without \"=\"");
    const std::string eol = DefaultEol();
    std::string text = std::string(key) + "=" + std::string(value);
    auto range = FindSection(section);
    if (!range) {
        if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
        lines_.push_back({"[" + std::string(section) + "]", eol});
        lines_.push_back({std::move(text), eol});
        return;
    }
    if (const auto line = FindKey(*range, key)) {
        lines_[*line].raw = std::move(text);
        return;
    }
    // New keys go after the section's last non-blank line, before the blank lines
    // that separate it from the next section.
    std::size_t at = range->end;
    while (at > range->header + 1 && Trim(lines_[at - 1].raw).empty()) --at;
    if (lines_[at - 1].eol.empty()) lines_[at - 1].eol = eol;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), eol});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(std::string_view section) {
    while (const auto range = FindSection(section))
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(range->end));
}

std::vector<std::string> IniFile::ReadSectionKeys(std::string_view section) const {
    std::vector<std::string> keys;
    if (const auto range = FindSection(section))
        for (std::size_t i = range->header + 1; i < range->end; ++i)
            if (const auto kv = SplitKeyLine(lines_[i].raw)) keys.emplace_back(kv->key);
    return keys;
}

void IniFile::Save() const {
    static std::atomic<unsigned> counter{0};
    auto temp = path_;
    temp += ".tmp" + std::to_string(counter++);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const auto& line : lines_) out << line.raw << line.eol;
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            throw EInOutError("Cannot write " + path_.string());
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path_, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw EInOutError("Cannot replace " + path_.string());
    }
}

}  // namespace ormisto
