#pragma once
// The ini file as the platform's ini-file class presents it: section and key
// names compared without regard to letter case, values read as text, integers
// (decimal, "0x1F" or "$1F") or Booleans (integers, 0 false). The whole file is
// read into memory; lines this class does not change (other sections, comments,
// unknown keys) are written back byte for byte.
//
// Two hardenings over the platform's class: Save() replaces the file atomically
// (a temporary file renamed over it), so a crash or a full disk never leaves a
// half-written file; and a value holding CR or LF is refused, since written raw
// it would add keys of its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormisto {

class IniFile {
public:
    // Reads the file; a missing file is an empty one.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    bool SectionExists(std::string_view section) const;
    // A key present with an empty value counts as present.
    bool ValueExists(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Throws std::invalid_argument for a value with CR or LF, or a key with "=".
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    void EraseSection(std::string_view section);

    // Keys of a section in file order.
    std::vector<std::string> ReadSectionKeys(std::string_view section) const;

    // Writes the file atomically; throws EInOutError when it cannot.
    void Save() const;

    // Parses integer text the way the platform does; nullopt when it is not a number.
    static std::optional<int32_t> ParseInteger(std::string_view text);

private:
    struct Line {
        std::string raw;  // the line as it stands, without its line break
        std::string eol;  // its line break ("\r\n", "\n" or empty at the end of the file)
    };
    struct Range {
        std::size_t header;  // index of the section's header line
        std::size_t end;     // one past its last line
    };

    std::optional<Range> FindSection(std::string_view section) const;
    std::optional<std::size_t> FindKey(const Range& range, std::string_view key) const;
    std::string DefaultEol() const;

    std::filesystem::path path_;
    std::vector<Line> lines_;
};

}  // namespace ormisto
