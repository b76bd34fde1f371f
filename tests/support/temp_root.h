#pragma once
// Test helpers: a temporary station root (ORMISTO_ROOT with WINDOWS/ and
// ZOLT/LogFiles/), its file log and reading the log back; waiting for a
// condition comes with it. On Windows the plug-in's places are the system's
// own (the Windows folder, C:\ZOLT\LogFiles): the root is then the system
// drive, whose station files the root empties when it comes and when it goes
// (the tests run in a wine prefix of their own).

#include <filesystem>
#include <string>
#include <vector>

#include "base/event_log.h"
#include "wait.h"

namespace ormisto::test {

class TempRoot {
  public:
    // Creates the folders and points ORMISTO_ROOT at them; withLogFolder false
    // leaves ZOLT/LogFiles out.
    explicit TempRoot(bool withLogFolder = true);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::filesystem::path& Path() const { return root_; }
    std::filesystem::path WindowsDir() const { return root_ / "WINDOWS"; }
    std::filesystem::path LogPath() const { return root_ / "ZOLT" / "LogFiles" / "Ormisto.log"; }

    // The file log at LogPath(), as the plug-in keeps it: for the objects a
    // test makes whose lines the test reads back from the file.
    LogSink& Log() { return log_; }

    // The log as UTF-8 text (empty when there is none).
    std::string LogUtf8() const;
    // The log's records without their time stamps, UTF-8, one per line.
    std::vector<std::string> LogMessages() const;
    void WriteFile(const std::filesystem::path& relative, const std::string& bytes) const;

  private:
    // Makes the root's folders, or on Windows takes over the station's files.
    void Prepare(bool withLogFolder);
    // Removes what the root holds.
    void Clear() const;

    std::filesystem::path root_;
    EventLog log_;
};

std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace ormisto::test
