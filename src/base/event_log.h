#pragma once
// The plug-in's one text log. Every thread writes to it; records never
// interleave. Each record is opened, written, flushed and closed, so other
// programs may read or move the file between records.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ormisto {

inline constexpr std::uintmax_t kLogRolloverSize = 1048576;
// Archives of one day beyond this many share the last name, which is then
// replaced: a bound on the search, not one a station reaches.
inline constexpr int kMaxArchivesPerDay = 9999;

class EventLog {
  public:
    using Clock = std::function<std::tm()>;
    using PathSource = std::function<std::filesystem::path()>;

    EventLog(PathSource path, Clock clock);

    // Appends one record; throws EInOutError when the file cannot be written,
    // with the lock released.
    void Write(std::string_view message);

    // Time stamp, " - ", message, CR LF.
    static std::string Record(const std::tm& t, std::string_view message);
    // The date as the log writes it, in stamps and in the archive's name: the
    // locale's short date when it can stand in a file name, else dd.MM.yyyy.
    static std::string DateText(const std::tm& t);
    // The day's archive `number` (1, 2, …): the log's path with the date, and
    // from the second on "." and the number ("Ormisto.log14.12.2026.2").
    static std::filesystem::path ArchiveName(const std::filesystem::path& log, const std::tm& t,
                                             int number);
    // The first of the day's archive names that is not taken.
    static std::filesystem::path FreeArchiveName(const std::filesystem::path& log,
                                                 const std::tm& t);

  private:
    PathSource path_;
    Clock clock_;
    std::mutex lock_;
};

// Appends one record to the plug-in's log file, from any thread. Throws
// EInOutError when the file cannot be written.
void WriteLog(std::string_view message);

// The same record, for error handlers and threads: a log that cannot be
// written (folder missing, disk full) loses the record and nothing else.
// False when the record was lost.
bool LogNoThrow(std::string_view message) noexcept;

}  // namespace ormisto
