/*
 * Keeps an ini file as its own lines, grouped by section, so that lines nobody changes are written
 * back byte for byte. Loading splits the bytes into lines and notes where each section and key was
 * first seen; a read finds the line through these tables and splits it again, while a write
 * replaces or inserts one line. Lines, names and table keys are views into strings held in texts_,
 * so those strings must stay as long as the views do. The tables hold positions, which have to be
 * rebuilt when sections are removed. Saving is refused after a failed or oversized read.
 */
#include "base/ini_file.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errors.h"
#include "base/text.h"

namespace ormisto {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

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
    // The first "=" divides the line, so "a = b=c" has the key "a" and the value "b=c". Lines
    // without one are kept in the body but never indexed.
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyValue{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

bool EnclosedInQuotes(std::string_view value) {
    // Two characters at least, so that a single quote mark is not taken for both ends of a pair.
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

// The platform's profile functions take one pair of matching enclosing quotes
// off a value; a hand-edited LU0_com="2" is port 2.
std::string_view Unquoted(std::string_view value) {
    return EnclosedInQuotes(value) ? value.substr(1, value.size() - 2) : value;
}

// A value that the reader would trim or unquote is written in quotes, so that
// it reads back as it was written.
std::string Quoted(std::string_view value) {
    // A value already in quotes gets a second pair, because reading takes one off: "a" with its
    // quotes is stored as ""a"" and comes back as "a". An empty value needs none.
    const bool needsQuotes = !value.empty() && (IsBlank(value.front()) || IsBlank(value.back()) ||
                                                EnclosedInQuotes(value));
    return needsQuotes ? "\"" + std::string(value) + "\"" : std::string(value);
}

// Magnitude of a number: hexadecimal text may use all 32 bits (the platform reads
// "$FFFFFFFF" as -1), decimal text at most 2147483648 (for the minus sign).
std::optional<uint32_t> ParseMagnitude(std::string_view digits, int base) {
    if (digits.empty()) return std::nullopt;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFull : 0x80000000ull;
    uint64_t value = 0;
    for (char c : digits) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checked after each digit, so the value stays within 32 bits before the next
        // multiplication and the 64-bit sum cannot wrap, however long the text is.
        if (value > limit) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// A line break inside a name or value would turn one line into two at the next load, and the
// second could pass for a key or a header.
void RefuseLineBreaks(std::string_view what, std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("ini " + std::string(what) + " must not contain a line break");
}

void RefuseUntrimmedName(std::string_view what, std::string_view name) {
    if (name.empty() || Trim(name).size() != name.size())
        throw std::invalid_argument("ini " + std::string(what) +
                                    " name must not be empty or begin or end with a blank");
}

struct FileBytes {
    IniOrigin origin = IniOrigin::Missing;
    std::string bytes;
};

// Never more than the bound and one chunk is read, whatever the file's size.
FileBytes ReadBounded(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A missing file is told apart from an unreadable one: the first may be created by Save, the
    // second must not be overwritten.
    if (status.type() == std::filesystem::file_type::not_found) return {};
    if (ec || !std::filesystem::is_regular_file(status)) return {IniOrigin::Unreadable, {}};
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kMaxIniFileSize) return {IniOrigin::TooLarge, {}};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The file may have gone since its status was taken. It counts as missing only when the
        // check itself succeeded; in doubt it is unreadable, which blocks saving.
        const bool gone = !std::filesystem::exists(path, ec) && !ec;
        return {gone ? IniOrigin::Missing : IniOrigin::Unreadable, {}};
    }
    // Read in chunks rather than by the size taken above: the file may have
    // grown since.
    std::string bytes;
    std::array<char, 16384> chunk;
    // The last, short chunk makes read() fail although bytes arrived; gcount() lets them in, and
    // the next round, with none, ends the loop.
    while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > kMaxIniFileSize) return {IniOrigin::TooLarge, {}};
    }
    if (in.bad()) return {IniOrigin::Unreadable, {}};
    return {IniOrigin::Read, std::move(bytes)};
}

// Every lookup hashes and compares names byte by byte: a table, not a search
// of the case pairs per byte.
const std::array<unsigned char, 256>& LowerCaseTable() {
    static const auto table = [] {
        std::array<unsigned char, 256> lower{};
        for (std::size_t b = 0; b < lower.size(); ++b)
            lower[b] = static_cast<unsigned char>(Cp1251Lower(static_cast<char>(b)));
        return lower;
    }();
    return table;
}

}  // namespace

// Folds case with the same table as NoCaseEqual. The two must agree, or names that compare equal
// would land in different buckets and not be found.
std::size_t IniFile::NoCaseHash::operator()(std::string_view s) const {
    const auto& lower = LowerCaseTable();
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (const char c : s) {
        hash ^= lower[static_cast<unsigned char>(c)];
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

bool IniFile::NoCaseEqual::operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size()) return false;
    const auto& lower = LowerCaseTable();
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower[static_cast<unsigned char>(a[i])] != lower[static_cast<unsigned char>(b[i])])
            return false;
    return true;
}

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
    auto read = ReadBounded(path_);
    origin_ = read.origin;
    // After a failed read the bytes are empty, so the object still works and gives defaults;
    // origin_ alone remembers the failure.
    Load(std::move(read.bytes));
}

IniFile IniFile::FromBytes(std::string bytes, std::filesystem::path path) {
    IniFile ini;
    ini.path_ = std::move(path);
    if (bytes.size() > kMaxIniFileSize) {
        ini.origin_ = IniOrigin::TooLarge;
        bytes.clear();
    } else {
        ini.origin_ = IniOrigin::Read;
    }
    ini.Load(std::move(bytes));
    return ini;
}

void IniFile::Load(std::string bytes) {
    // The bytes are stored before they are parsed, because each line of Parse is a view into them.
    std::string_view content = Keep(std::move(bytes));
    if (content.starts_with(kByteOrderMark)) {
        byteOrderMark_ = true;
        // Left in place, the mark would stand before the first "[" and hide that header. Bytes()
        // puts it back.
        content.remove_prefix(kByteOrderMark.size());
    }
    utf8_ = ReadsAsUtf8(content);
    Parse(content);
}

void IniFile::Parse(std::string_view content) {
    sections_.clear();
    // This section also ensures that sections_.back() exists below. Having no header, it is not
    // indexed: its keys cannot be looked up, but its lines are still written back.
    sections_.emplace_back();  // the lines before the first header
    bool eolSeen = false;
    std::size_t start = 0;
    while (start < content.size()) {
        Line line;
        const auto nl = content.find('\n', start);
        if (nl == std::string_view::npos) {
            line.text = content.substr(start);
            start = content.size();
        } else {
            // On an empty line the byte before the break belongs to the previous line, or lies
            // before the content, so it is looked at only when nl > start.
            const bool crlf = nl > start && content[nl - 1] == '\r';
            line.text = content.substr(start, nl - start - (crlf ? 1 : 0));
            line.eol = crlf ? Eol::CrLf : Eol::Lf;
            start = nl + 1;
            // The first line break found becomes the one for added lines, so a new key in an LF
            // file also ends in LF.
            if (!eolSeen) defaultEol_ = line.eol;
            eolSeen = true;
        }
        if (const auto name = HeaderName(line.text)) {
            auto& section = sections_.emplace_back();
            section.header = line;
            section.name = *name;
        } else {
            auto& section = sections_.back();
            section.body.push_back(line);
            // With duplicate keys the first one counts, since try_emplace leaves an existing entry
            // alone; later ones remain in the file.
            if (const auto kv = SplitKeyLine(line.text))
                section.keys.try_emplace(kv->key, section.body.size() - 1);
        }
    }
    IndexSections();
}

void IniFile::IndexSections() {
    sectionIndex_.clear();
    // Of several sections with one name only the first is reached by lookups. The keys of the
    // table are views too.
    for (std::size_t i = 0; i < sections_.size(); ++i)
        if (sections_[i].header) sectionIndex_.try_emplace(sections_[i].name, i);
}

std::string_view IniFile::Keep(std::string text) {
    // Each string has its own allocation, so its characters stay put when texts_ grows. Short
    // strings held directly in the vector would move and leave the views dangling.
    texts_.push_back(std::make_unique<std::string>(std::move(text)));
    return *texts_.back();
}

// The sign comes before the hexadecimal prefix, so "-$10" is -16. Blanks around the number are
// dropped, but "- 5", "$" and an empty text are no numbers.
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
    // Negated as unsigned, so that "-2147483648" works: its magnitude 0x80000000 negates to itself
    // and converts to the lowest int32_t. Without the minus the line above has refused it.
    return static_cast<int32_t>(negative ? 0u - *magnitude : *magnitude);
}

void IniFile::CheckSectionName(std::string_view section) {
    RefuseLineBreaks("section", section);
    RefuseUntrimmedName("section", section);
    // The reader stops at the first "]", so a section "a]b" would come back as "a".
    if (section.find(']') != std::string_view::npos)
        throw std::invalid_argument("ini section name must not contain \"]\"");
}

void IniFile::CheckKeyName(std::string_view key) {
    RefuseLineBreaks("key", key);
    RefuseUntrimmedName("key", key);
    // A key "a=b" with the value 1 would be read back as the key "a" with the value "b=1".
    if (key.find('=') != std::string_view::npos)
        throw std::invalid_argument("ini key name must not contain \"=\"");
    if (key.front() == '[' || key.front() == ';')
        throw std::invalid_argument("ini key name must not begin with \"[\" or \";\"");
}

const IniFile::Section* IniFile::FindSection(std::string_view section) const {
    const auto found = sectionIndex_.find(section);
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

IniFile::Section* IniFile::FindSection(std::string_view section) {
    const auto found = sectionIndex_.find(section);
    return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
}

std::optional<std::string_view> IniFile::FindValue(std::string_view section,
                                                   std::string_view key) const {
    const Section* s = FindSection(section);
    if (s == nullptr) return std::nullopt;
    const auto found = s->keys.find(key);
    if (found == s->keys.end()) return std::nullopt;
    // The split cannot fail here, because only lines that split into key and value are ever
    // indexed. The result is a view into the kept text.
    return SplitKeyLine(s->body[found->second].text)->value;
}

bool IniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindValue(section, key).has_value();
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const auto value = FindValue(section, key);
    if (!value) return std::string(defaultValue);
    return utf8_ ? Utf8ToCp1251(Unquoted(*value)) : std::string(Unquoted(*value));
}

int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                             int32_t defaultValue) const {
    const auto value = FindValue(section, key);
    if (!value) return defaultValue;
    // Text that is no number gives the default, just as a missing key does. ReadBool inherits
    // this: "2" is true, while "yes" gives its default.
    return ParseInteger(Unquoted(*value)).value_or(defaultValue);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

IniFile::Line* IniFile::LastLine() {
    for (auto s = sections_.rbegin(); s != sections_.rend(); ++s) {
        if (!s->body.empty()) return &s->body.back();
        if (s->header) return &*s->header;
    }
    return nullptr;
}

void IniFile::AppendSection(std::string_view section, std::string_view keyLine) {
    // A file may end without a line break; without this one, "a=1" and the new header would run
    // together as "a=1[New]".
    if (Line* last = LastLine(); last != nullptr && last->eol == Eol::None) last->eol = defaultEol_;
    const std::string_view header = Keep("[" + std::string(section) + "]");
    auto& added = sections_.emplace_back();
    added.header = Line{header, defaultEol_};
    // Taken from the kept header and not from the parameter, whose characters may be gone after
    // the call.
    added.name = header.substr(1, section.size());
    sectionIndex_.try_emplace(added.name, sections_.size() - 1);
    AppendKey(added, keyLine.substr(0, keyLine.find('=')), Line{keyLine, defaultEol_});
}

// New keys go after the section's last non-blank line, before the blank lines
// that separate it from the next section; only blank lines follow, so no
// indexed line moves.
void IniFile::AppendKey(Section& section, std::string_view key, Line line) {
    auto at = section.body.size();
    while (at > 0 && Trim(section.body[at - 1].text).empty()) --at;
    // With no line to follow, the key goes right below the header, so the section must have one;
    // those found through the index or just added do. For a body of "x=1" and two blank lines, at
    // falls from 3 to 1.
    Line& previous = at > 0 ? section.body[at - 1] : *section.header;
    if (previous.eol == Eol::None) previous.eol = line.eol;
    section.body.insert(section.body.begin() + static_cast<std::ptrdiff_t>(at), line);
    section.keys.try_emplace(key, at);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    // All checks come before the first change, so a refused name or value leaves the content as it
    // was.
    CheckSectionName(section);
    CheckKeyName(key);
    RefuseLineBreaks("value", value);
    const std::string_view text =
        Keep(std::string(key) + "=" + Quoted(utf8_ ? Cp1251ToUtf8(value) : std::string(value)));
    Section* s = FindSection(section);
    if (s == nullptr) {
        AppendSection(section, text);
        return;
    }
    if (const auto found = s->keys.find(key); found != s->keys.end()) {
        // The line keeps its place and its line break, but takes the caller's spelling of the key
        // and loses any blanks around "=". The table's key still points into the old text, which
        // therefore stays in texts_.
        s->body[found->second].text = text;
        return;
    }
    AppendKey(*s, text.substr(0, key.size()), Line{text, defaultEol_});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::EraseSection(std::string_view section) {
    const NoCaseEqual equal;
    // Removes every section of that name; if only the first went, a later duplicate would become
    // visible in its place. Later sections move up, hence the new index.
    std::erase_if(sections_, [&](const Section& s) { return s.header && equal(s.name, section); });
    IndexSections();
}

std::vector<std::string> IniFile::ReadSectionKeys(std::string_view section) const {
    std::vector<std::string> keys;
    // Names come in file order as they are spelled there, and a duplicate key appears once for
    // each of its lines.
    if (const Section* s = FindSection(section))
        for (const auto& line : s->body)
            if (const auto kv = SplitKeyLine(line.text)) keys.emplace_back(kv->key);
    return keys;
}

std::string IniFile::Bytes() const {
    // Indexed by the value of Eol, so the order here must follow that of the enumeration.
    static constexpr std::string_view kEolText[] = {"", "\n", "\r\n"};
    std::string out;
    if (byteOrderMark_) out += kByteOrderMark;
    const auto append = [&out](const Line& line) {
        out += line.text;
        out += kEolText[static_cast<std::size_t>(line.eol)];
    };
    for (const auto& section : sections_) {
        if (section.header) append(*section.header);
        for (const auto& line : section.body) append(line);
    }
    return out;
}

void IniFile::Save() const {
    if (origin_ == IniOrigin::TooLarge || origin_ == IniOrigin::Unreadable)
        throw EInOutError(
            "Not saved: " + path_.string() +
            (origin_ == IniOrigin::TooLarge ? " is too large to read" : " could not be read") +
            ", so its content would be lost");
    // Links are resolved before the cleanup, so that stale temporaries are sought in the folder
    // where the new one will be written.
    const auto target = FinalTarget(path_);
    RemoveStaleTemporaries(target);
    ReplaceFileContents(target, Bytes());
}

}  // namespace ormisto
