// The ini file (cnf.INI, rqgsm.INI): any bytes read, saved unchanged and saved
// again with one key written. The operator's and the host's own lines must
// survive byte for byte: saving untouched bytes gives the same file, and
// writing a key changes only that key's line (or adds it, with its section
// when missing).
//
// Input: the file's bytes; the key written is picked from the file.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/ini_file.h"
#include "base/text.h"
#include "fuzz_support.h"

namespace ormisto::fuzz {
namespace {

// Lines with their line breaks, so that joining them gives the bytes back.
std::vector<std::string> Lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const auto length = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.emplace_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

std::string_view WithoutBreak(std::string_view line) {
    if (line.ends_with("\r\n"))
        line.remove_suffix(2);
    else if (line.ends_with('\n'))
        line.remove_suffix(1);
    return line;
}

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool IsLineOfKey(std::string_view line, std::string_view key) {
    const auto t = Trim(WithoutBreak(line));
    const auto eq = t.find('=');
    return !t.empty() && t.front() != ';' && t.front() != '[' && eq != std::string_view::npos &&
           Cp1251EqualNoCase(Trim(t.substr(0, eq)), key);
}

// The lines that differ between the two files: what is left after their
// common beginning and common end.
struct Difference {
    std::vector<std::string> before;
    std::vector<std::string> after;
};

Difference Differ(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
    std::size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    return {{a.begin() + static_cast<std::ptrdiff_t>(head),
             a.end() - static_cast<std::ptrdiff_t>(tail)},
            {b.begin() + static_cast<std::ptrdiff_t>(head),
             b.end() - static_cast<std::ptrdiff_t>(tail)}};
}

// Writing key=value into section may replace the key's line, or add the line
// (after a header of the section when there was none); the line before an
// addition may gain the line break it lacked at the end of the file.
// A UTF-8 byte-order mark belongs to the file, not to its first line: it stays
// in front of whatever is written, a section header added to a file that held
// only the mark included.
std::string_view WithoutByteOrderMark(std::string_view file) {
    static constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (file.starts_with(kMark)) file.remove_prefix(kMark.size());
    return file;
}

void CheckOneKeyWritten(std::string_view originalFile, std::string_view writtenFile,
                        std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view original = WithoutByteOrderMark(originalFile);
    const std::string_view written = WithoutByteOrderMark(writtenFile);
    Check((original.size() == originalFile.size()) == (written.size() == writtenFile.size()),
          "writing a key added or dropped the byte-order mark");
    const Difference d = Differ(Lines(original), Lines(written));
    if (d.before.empty() && d.after.empty()) return;  // the line already said so
    const std::string keyLine = std::string(key) + "=" + std::string(value);
    const std::string header = "[" + std::string(section) + "]";
    auto before = d.before;
    auto after = d.after;
    if (before.size() == 1 && !after.empty() && before[0].find('\n') == std::string::npos &&
        (after[0] == before[0] + "\r\n" || after[0] == before[0] + "\n")) {
        before.clear();  // the last line got its line break, the rest of it unchanged
        after.erase(after.begin());
    }
    Check(before.size() <= 1, "writing one key changed more than one line");
    if (before.size() == 1) {
        Check(IsLineOfKey(before[0], key), "writing a key altered a line of another key");
        Check(after.size() == 1 && WithoutBreak(after[0]) == keyLine,
              "a key's line was not replaced by the written one");
        Check(after[0].size() - WithoutBreak(after[0]).size() ==
                  before[0].size() - WithoutBreak(before[0]).size(),
              "a replaced line changed its line break");
        return;
    }
    const bool added = after.size() == 1 && WithoutBreak(after[0]) == keyLine;
    const bool addedWithSection =
        after.size() == 2 && WithoutBreak(after[0]) == header && WithoutBreak(after[1]) == keyLine;
    Check(added || addedWithSection, "writing a key added other lines");
}

}  // namespace
}  // namespace ormisto::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ormisto::fuzz::ScratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ormisto;
    using namespace ormisto::fuzz;
    const auto path = ScratchDir() / "cnf.INI";
    const std::string original(AsText(data, size));
    WriteFile(path, original);

    IniFile ini(path);
    static constexpr std::string_view kSections[] = {"LUMRA", "lumra", "GSM"};
    const std::string_view section = kSections[size % 3];
    const std::vector<std::string> keys = ini.ReadSectionKeys(section);
    for (const auto& key : keys) {
        Check(ini.ValueExists(section, key), "a listed key does not exist");
        ini.ReadBool(section, key, false);
    }
    ini.Save();
    Check(ReadFile(path) == original, "saving an unchanged file altered its bytes");

    const std::string key = keys.empty() ? std::string("LU0_com") : keys[size % keys.size()];
    const std::string value = "7";
    try {
        ini.WriteString(section, key, value);
    } catch (const std::invalid_argument&) {
        return 0;  // a name the file may hold but a writer may not write
    }
    ini.Save();
    const std::string written = ReadFile(path);
    CheckOneKeyWritten(original, written, section, key, value);
    Check(IniFile(path).ReadString(section, key, "none") == value,
          "the written key reads otherwise");
    return 0;
}
