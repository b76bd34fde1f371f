#pragma once
// The plug-in's one text log. Every thread writes to it; records never
// interleave, not even between two logs of one file in the process. Each
// record is opened, written, flushed and closed, so other programs may read
// or move the file between records.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/log_sink.h"

namespace ormisto {

inline constexpr std::uintmax_t kLogRolloverSize = 1048576;
// Archives of one day beyond this many share the last name, which is then
// replaced: a bound on the search, not one a station reaches.
inline constexpr int kMaxArchivesPerDay = 9999;

class EventLog final : public LogSink {
  public:
    using Clock = std::function<std::tm()>;
    using PathSource = std::function<std::filesystem::path()>;

    EventLog(PathSource path, Clock clock);

    // Appends one record; throws EInOutError when the file cannot be written,
    // with the lock released.
    void Append(std::string_view message);
    // The same record; a file that cannot be written loses it (false).
    bool Write(std::string_view message) noexcept override;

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
};

// The process's file log, at the module's log path (LogFilePath), for the
// no-throw edges that no owner's sink can reach. Everything else writes to the
// sink its owner was given: the plug-in's file log (Plugin::Log), handed to
// the consoles, the lines and their threads, the station connections and the
// dialog, the plug-in's own entry points included. The edges are:
//   - the window system's menu callbacks (GTK's "activate" closure, the
//     Win32 menu's command hook): a click handler's error that got out of
//     the dialog reaches no dialog there, and nothing may pass into the
//     window system;
//   - the last-resort catch at the top of a thread that holds no sink. Every
//     thread today holds one or hands its failure to its owner (the line
//     thread writes to its lines' log; a retired table's lines write to their
//     own; the import worker passes its error back to the dialog), so none
//     writes here; a new thread without an owner's sink would.
// It shares the file's lock with every other log of that file.
LogSink& DefaultLog() noexcept;

}  // namespace ormisto
