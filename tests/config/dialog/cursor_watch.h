#pragma once
// The cursor the X server shows at the pointer, as a second client of the
// display sees it (XFixes): what the person at the screen sees, whatever the
// program under test believes it set. Xlib stays inside cursor_watch.cpp, whose
// macros (Bool, None, Status) would clash with the test's other headers.

#include <memory>
#include <string>

namespace ormisto::test {

class CursorWatch {
  public:
    CursorWatch();
    ~CursorWatch();
    CursorWatch(const CursorWatch&) = delete;
    CursorWatch& operator=(const CursorWatch&) = delete;

    struct Shown {
        unsigned long serial = 0;  // differs for every cursor the server made
        std::string name;          // the cursor theme's name, when it has one
    };
    Shown Now();

  private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

}  // namespace ormisto::test
