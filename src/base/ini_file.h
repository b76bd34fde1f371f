#pragma once
// The ini file as the platform's ini-file class presents it: section and key
// names compared without regard to letter case, values read as text (one pair
// of matching enclosing quotes taken off, as the platform's profile functions
// do), integers (decimal, "0x1F" or "$1F") or Booleans (integers, 0 false).
// The whole file is read into memory; lines this class does not change (other
// sections, comments, unknown keys, a leading UTF-8 byte-order mark) are
// written back byte for byte.
//
// Hardenings over the platform's class:
// - a file larger than kMaxIniFileSize is not read at all: it reads as a
//   missing file, and Save() refuses to overwrite it (or any file that exists
//   but could not be read), since what it holds would be lost;
// - sections and keys are indexed once per load, so every lookup and write
//   costs the same however long the file is;
// - Save() replaces the file atomically and durably (base/atomic_file.h);
// - values with CR or LF, and section or key names that would change the
//   file's structure, are refused with std::invalid_argument.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ormisto {

// No station's cnf.INI or rqgsm.INI comes near this; a larger file is a
// mistake (or an attack) and is refused rather than read.
inline constexpr std::uintmax_t kMaxIniFileSize = 1048576;

// How the file's content came to be.
enum class IniOrigin {
    Missing,     // no file: empty
    Read,        // read in full
    TooLarge,    // larger than kMaxIniFileSize: empty, never saved over
    Unreadable,  // exists but could not be read (a folder, no access): empty, never saved over
};

class IniFile {
  public:
    // Reads the file; a missing file is an empty one.
    explicit IniFile(std::filesystem::path path);
    // The content given as the bytes of a file, as if read from path (which
    // Save() then writes); the size bound applies as to a file.
    static IniFile FromBytes(std::string bytes, std::filesystem::path path = {});

    IniFile(IniFile&&) noexcept = default;
    IniFile& operator=(IniFile&&) noexcept = default;
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;
    ~IniFile() = default;

    const std::filesystem::path& Path() const { return path_; }
    IniOrigin Origin() const { return origin_; }
    // The file began with a UTF-8 byte-order mark, which the platform's profile
    // functions do not expect; it was read past and is written back.
    bool HadByteOrderMark() const { return byteOrderMark_; }
    // The file's text is UTF-8 (base/text.h, ReadsAsUtf8), as a text editor
    // saves it by default: values are read as Windows-1251 like any other
    // file's, and written back in UTF-8, so the file keeps the form it had.
    // Section and key names are taken as they stand (this system's are ASCII).
    bool ReadAsUtf8() const { return utf8_; }

    bool SectionExists(std::string_view section) const;
    // A key present with an empty value counts as present.
    bool ValueExists(std::string_view section, std::string_view key) const;

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int32_t ReadInteger(std::string_view section, std::string_view key, int32_t defaultValue) const;
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Throws std::invalid_argument for a value with CR or LF, or a name that
    // would not read back as itself (see CheckSectionName, CheckKeyName).
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int32_t value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

    void EraseSection(std::string_view section);

    // Keys of a section in file order.
    std::vector<std::string> ReadSectionKeys(std::string_view section) const;

    // The file's bytes as Save() writes them.
    std::string Bytes() const;
    // Writes the file atomically; throws EInOutError when it cannot, and when
    // the file was not read (TooLarge, Unreadable).
    void Save() const;

    // Parses integer text the way the platform does; nullopt when it is not a number.
    static std::optional<int32_t> ParseInteger(std::string_view text);

    // Throw std::invalid_argument for a name that written out would start a
    // section, a comment or a value of its own, or read back as another name.
    static void CheckSectionName(std::string_view section);
    static void CheckKeyName(std::string_view key);

  private:
    enum class Eol : uint8_t { None, Lf, CrLf };
    struct Line {
        std::string_view text;  // without its line break; views one of texts_
        Eol eol = Eol::None;
    };
    // Not noexcept on purpose: libstdc++ then keeps each node's hash instead
    // of hashing the name again on every step along a bucket.
    struct NoCaseHash {
        std::size_t operator()(std::string_view s) const;
    };
    struct NoCaseEqual {
        bool operator()(std::string_view a, std::string_view b) const noexcept;
    };
    template <typename Value>
    using NoCaseMap = std::unordered_map<std::string_view, Value, NoCaseHash, NoCaseEqual>;

    // A section header with the lines up to the next one; the lines before the
    // first header form a section without a header, which has no name.
    struct Section {
        std::optional<Line> header;
        std::string_view name;
        std::vector<Line> body;
        NoCaseMap<std::size_t> keys;  // first line of each key in body
    };

    IniFile() = default;
    void Load(std::string bytes);
    void Parse(std::string_view content);
    void IndexSections();
    const Section* FindSection(std::string_view section) const;
    Section* FindSection(std::string_view section);
    std::optional<std::string_view> FindValue(std::string_view section, std::string_view key) const;
    std::string_view Keep(std::string text);
    Line* LastLine();
    void AppendSection(std::string_view section, std::string_view keyLine);
    static void AppendKey(Section& section, std::string_view key, Line line);

    std::filesystem::path path_;
    IniOrigin origin_ = IniOrigin::Missing;
    bool byteOrderMark_ = false;
    bool utf8_ = false;
    Eol defaultEol_ = Eol::CrLf;
    // Every text a line views: the file as read, then each line written since.
    // Held by pointer so that views survive moves of this object.
    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<Section> sections_;
    NoCaseMap<std::size_t> sectionIndex_;  // first section of each name
};

}  // namespace ormisto
