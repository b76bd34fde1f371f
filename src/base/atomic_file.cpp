/*
 * Settles where a save writes and how its temporary file is named, and clears away temporaries
 * that were left behind. Links are resolved first, because the temporary has to lie beside the
 * real file that it will replace. One function builds the temporary's name and another recognises
 * it; both use the same mark and length, so a change to the pattern must reach both.
 */
#include "base/atomic_file.h"

#include <system_error>

#include "base/errors.h"

namespace ormisto {

namespace {

constexpr std::string_view kTemporaryMark = ".tmp";
constexpr std::string_view kTemporaryLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryLength = 6;
// Linux gives up on a path after 40 links; so does this.
constexpr int kMaxLinks = 40;

bool IsLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::filesystem::path FinalTarget(const std::filesystem::path& path) {
    auto target = path;
    std::error_code ec;
    // A name that does not exist is no link, so the loop ends there and a new file can be saved.
    for (int links = 0; std::filesystem::is_symlink(target, ec); ++links) {
        if (links == kMaxLinks) throw EInOutError("Too many symbolic links: " + path.string());
        const auto next = std::filesystem::read_symlink(target, ec);
        if (ec) throw EInOutError("Cannot read the link " + target.string() + ": " + ec.message());
        // A relative link counts from its own folder: "/etc/a.ini" pointing to "b.ini" gives
        // "/etc/b.ini".
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return target;
}

std::filesystem::path TemporaryPathFor(const std::filesystem::path& target, uint64_t random) {
    std::string name = target.filename().string() + std::string(kTemporaryMark);
    for (std::size_t i = 0; i < kTemporaryLength; ++i) {
        // Digits in base 62, lowest first: 63 gives "BBAAAA".
        name += kTemporaryLetters[random % kTemporaryLetters.size()];
        random /= kTemporaryLetters.size();
    }
    return target.parent_path() / name;
}

bool IsTemporaryName(std::string_view fileName, std::string_view targetName) {
    if (!fileName.starts_with(targetName)) return false;
    fileName.remove_prefix(targetName.size());
    if (!fileName.starts_with(kTemporaryMark)) return false;
    fileName.remove_prefix(kTemporaryMark.size());
    if (fileName.empty()) return false;
    const auto all = [&](bool (*test)(char)) {
        for (const char c : fileName)
            if (!test(c)) return false;
        return true;
    };
    return (fileName.size() == kTemporaryLength && all(IsLetterOrDigit)) || all(IsDigit);
}

void RemoveStaleTemporaries(const std::filesystem::path& target) {
    const auto folder =
        target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
    const std::string targetName = target.filename().string();
    const auto now = std::filesystem::file_time_type::clock::now();
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        if (!IsTemporaryName(entry.path().filename().string(), targetName)) continue;
        std::error_code fileEc;
        if (!entry.is_regular_file(fileEc) || entry.is_symlink(fileEc)) continue;
        const auto written = entry.last_write_time(fileEc);
        // An age that cannot be read keeps the file, and so does a write time in the future, whose
        // age is negative.
        if (fileEc || now - written < kStaleTemporaryAge) continue;
        std::filesystem::remove(entry.path(), fileEc);
    }
}

}  // namespace ormisto
