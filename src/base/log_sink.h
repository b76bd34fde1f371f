#pragma once
// Where an owner's log lines go. The plug-in hands its one file log to every
// object that writes; a test hands a sink that keeps the lines in memory.
// Every thread may write to the same sink: a sink serialises its records.

#include <string_view>

namespace ormisto {

class LogSink {
  public:
    virtual ~LogSink() = default;
    // Appends one record. Never throws: a log that cannot take the record
    // (folder missing, disk full) loses it and nothing else; false then.
    virtual bool Write(std::string_view line) noexcept = 0;
};

}  // namespace ormisto
