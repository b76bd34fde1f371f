#pragma once
// The message-carrying exception base that every failure of the system travels
// as. Messages are Windows-1251 text, like every text of the system.

#include <stdexcept>
#include <string>

namespace ormisto {

class Exception : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Input/output failure of a file (the log, an ini file).
class EInOutError : public Exception {
  public:
    using Exception::Exception;
};

}  // namespace ormisto
