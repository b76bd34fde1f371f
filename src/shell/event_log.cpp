/*
 * Appends time-stamped records to a log file and renames the file once it has grown past the
 * limit. Path and clock are asked anew for each record, and the file is opened and closed around
 * it, so the next write after a rename starts a new file.
 */
#include "shell/event_log.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/errors.h"
#include "shell/local_time.h"
#include "shell/paths.h"

namespace ormisto {

namespace {

std::string IoMessage(const std::filesystem::path& path, int error) {
    return "I/O error on " + path.string() + ": " + std::generic_category().message(error);
}

void AppendRecord(const std::filesystem::path& path, const std::string& record) {
    std::FILE* file = std::fopen(path.string().c_str(), "ab");
    if (file == nullptr) throw EInOutError(IoMessage(path, errno));
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size() &&
                         std::fflush(file) == 0;
    // Saved before fclose, which may overwrite errno; the file is closed even after a failed
    // write.
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) throw EInOutError(IoMessage(path, written ? errno : error));
}

}  // namespace

EventLog::EventLog(PathSource path, Clock clock)
    : path_(std::move(path)), clock_(std::move(clock)) {}

std::string EventLog::Record(const std::tm& t, std::string_view message) {
    std::string stamp = ShortDateText(t);
    // At midnight exactly the platform's date-time text leaves the time out.
    if (t.tm_hour != 0 || t.tm_min != 0 || t.tm_sec != 0) stamp += " " + LongTimeText(t);
    return stamp + " - " + std::string(message) + "\r\n";
}

void EventLog::Write(std::string_view message) {
    // Held through the rename, so no other thread using this log appends between the size check
    // and the rollover.
    std::lock_guard lock(lock_);
    const std::tm now = clock_();
    const auto path = path_();
    AppendRecord(path, Record(now, message));
    std::error_code ec;
    // Measured after the append, so the record that crosses the limit is archived with the old
    // file.
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kLogRolloverSize) {
        // One archive per day: a second rollover replaces the first. A failed
        // rename is retried with the next record.
        auto archive = path;
        archive += ShortDateText(now);
        std::filesystem::rename(path, archive, ec);
    }
}

void WriteLog(std::string_view message) {
    static EventLog log(LogFilePath, LocalNow);
    log.Write(message);
}

}  // namespace ormisto
