#include "base/event_log.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/errors.h"
#include "base/local_time.h"
#include "base/paths.h"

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
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) throw EInOutError(IoMessage(path, written ? errno : error));
}

// Characters that no file name may hold. The archive's name carries the date,
// and a locale whose date has one of these ("12/14/26" under C.UTF-8 or
// en_US) would make every rename fail and the log grow without bound.
bool FitsInFileName(std::string_view text) {
    return !text.empty() && text.find_first_of("\\/:*?\"<>|") == std::string_view::npos;
}

// The station's own forms, dd.MM.yyyy and H:mm:ss.
std::string RussianDate(const std::tm& t) {
    std::array<char, 32> buffer{};
    const int n = std::snprintf(buffer.data(), buffer.size(), "%02d.%02d.%04d", t.tm_mday,
                                t.tm_mon + 1, t.tm_year + 1900);
    return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string RussianTime(const std::tm& t) {
    std::array<char, 32> buffer{};
    const int n =
        std::snprintf(buffer.data(), buffer.size(), "%d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The locale's forms go together: where its date is refused, its time (often
// American, with AM/PM) is not taken either.
bool LocaleFormsFit(const std::tm& t) {
    return FitsInFileName(ShortDateText(t));
}

// One lock for every log of the process: the plug-in's and the default write
// the same file, and a rollover must not move it under another's record.
std::mutex& FileLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

std::filesystem::path EventLog::ArchiveName(const std::filesystem::path& log, const std::tm& t,
                                            int number) {
    auto archive = log;
    archive += DateText(t);
    if (number > 1) archive += "." + std::to_string(number);
    return archive;
}

// The day's first archive keeps the plain dated name; later ones of the same
// day get the next free number, so that a busy afternoon never overwrites the
// morning.
std::filesystem::path EventLog::FreeArchiveName(const std::filesystem::path& log,
                                                const std::tm& t) {
    for (int number = 1;; ++number) {
        auto archive = ArchiveName(log, t, number);
        std::error_code ec;
        if (!std::filesystem::exists(archive, ec) || number == kMaxArchivesPerDay) return archive;
    }
}

EventLog::EventLog(PathSource path, Clock clock)
    : path_(std::move(path)), clock_(std::move(clock)) {}

std::string EventLog::DateText(const std::tm& t) {
    return LocaleFormsFit(t) ? ShortDateText(t) : RussianDate(t);
}

std::string EventLog::Record(const std::tm& t, std::string_view message) {
    const bool localeForms = LocaleFormsFit(t);
    std::string stamp = localeForms ? ShortDateText(t) : RussianDate(t);
    // At midnight exactly the platform's date-time text leaves the time out.
    if (t.tm_hour != 0 || t.tm_min != 0 || t.tm_sec != 0)
        stamp += " " + (localeForms ? LongTimeText(t) : RussianTime(t));
    return stamp + " - " + std::string(message) + "\r\n";
}

void EventLog::Append(std::string_view message) {
    std::lock_guard lock(FileLock());
    const std::tm now = clock_();
    const auto path = path_();
    AppendRecord(path, Record(now, message));
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > kLogRolloverSize) {
        // A failed rename is retried with the next record.
        std::filesystem::rename(path, FreeArchiveName(path, now), ec);
    }
}

bool EventLog::Write(std::string_view message) noexcept {
    try {
        Append(message);
        return true;
    } catch (...) {  // the log is what failed; the writer goes on
        return false;
    }
}

LogSink& DefaultLog() noexcept {
    static EventLog log(LogFilePath, LocalNow);
    return log;
}

}  // namespace ormisto
