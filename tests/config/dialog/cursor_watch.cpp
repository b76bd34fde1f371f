/*
 * Asks the X server for the cursor on screen over a display connection of its own, held for the
 * object's lifetime.
 */
#include "cursor_watch.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace ormisto::test {

struct CursorWatch::Connection {
    Display* display = XOpenDisplay(nullptr);
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }
};

CursorWatch::CursorWatch() : connection_(std::make_unique<Connection>()) {}

CursorWatch::~CursorWatch() = default;

CursorWatch::Shown CursorWatch::Now() {
    Shown shown;
    if (connection_->display == nullptr) return shown;
    if (XFixesCursorImage* image = XFixesGetCursorImage(connection_->display)) {
        // Both values are copied before XFree releases the image; with no display or no image,
        // Shown keeps serial 0 and an empty name.
        shown.serial = image->cursor_serial;
        shown.name = image->name == nullptr ? "" : image->name;
        XFree(image);
    }
    return shown;
}

}  // namespace ormisto::test
