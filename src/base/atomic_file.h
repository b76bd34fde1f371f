#pragma once
// Replacing a file so that a crash, a power cut or a full disk leaves either
// the old content or the new, never a mix and never nothing: the new content
// goes to a temporary file next to the target, is flushed to the disk, and is
// renamed over the target.
//
// The file-system primitives are the platform's, one backend per file chosen
// in CMake: atomic_file_posix.cpp, atomic_file_win.cpp.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ormisto {

// A temporary older than this was left by a save that never finished: no
// save takes minutes.
inline constexpr std::chrono::minutes kStaleTemporaryAge{10};

// The file a path finally names, symbolic links followed to their last target
// (which need not exist yet). Saving writes there, so a link stays a link.
// Throws EInOutError for a loop of links.
std::filesystem::path FinalTarget(const std::filesystem::path& path);

// The temporary for a target: the target's name, ".tmp" and six letters or
// digits taken from the random number ("cnf.INI.tmpa8Zq0c"), in its folder.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& target, uint64_t random);

// Whether a file name is one of the target's temporaries: the pattern above,
// or ".tmp" and digits, the temporaries of earlier versions.
bool IsTemporaryName(std::string_view fileName, std::string_view targetName);

// Removes the target's temporaries older than kStaleTemporaryAge. A live save
// of another process has a fresh one, which stays. Failures are ignored: a
// stale file costs only its space.
void RemoveStaleTemporaries(const std::filesystem::path& target);

// Platform part. Writes the bytes to a new temporary of the target that no
// other process can have chosen, with the target's permissions when it
// exists, flushes it and its folder to the disk, renames it over the target
// and flushes the folder again. On failure the temporary is removed and
// EInOutError names the file and the reason; the target is as it was.
void ReplaceFileContents(const std::filesystem::path& target, std::string_view bytes);

}  // namespace ormisto
