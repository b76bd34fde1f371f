#pragma once
// Helpers of the Windows tests: waiting for a condition, temporary folders,
// files, child processes and the message boxes they show.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/wait.h"

namespace ormisto::wintest {

using test::WaitFor;

// The folder of this test program (where the build puts the modules too).
inline std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, n);
    return text.substr(0, text.find_last_of('\\'));
}

// A fresh folder under the temporary folder, removed with its content.
class TempFolder {
  public:
    TempFolder() {
        char base[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, base);
        static int counter = 0;
        path_ = std::string(base) + "ormisto-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
};

inline std::string ReadFileBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

inline bool FileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One message box on the screen, as a person sees it.
struct MessageBoxView {
    HWND window = nullptr;
    std::string caption;
    std::vector<std::string> texts;  // the texts of its static controls
    std::vector<int> buttons;        // control ids of its buttons
    bool icon = false;
};

inline std::string WindowText(HWND window) {
    char text[1024] = {};
    const int n = GetWindowTextA(window, text, sizeof text);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

inline std::string ClassName(HWND window) {
    char name[256] = {};
    const int n = GetClassNameA(window, name, sizeof name);
    return std::string(name, n > 0 ? static_cast<std::size_t>(n) : 0);
}

struct DialogSearch {
    DWORD processId;
    const std::string* caption;
    HWND found;
};

// Named, not lambdas: the 32-bit system calls these by its own convention.
inline BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<DialogSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != s->processId || !IsWindowVisible(window)) return TRUE;
    if (ClassName(window) != "#32770" || WindowText(window) != *s->caption) return TRUE;
    s->found = window;
    return FALSE;
}

// The first visible dialog window of the process with that caption.
inline HWND FindDialog(DWORD processId, const std::string& caption) {
    DialogSearch search{processId, &caption, nullptr};
    EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline BOOL CALLBACK ReadBoxChild(HWND child, LPARAM param) {
    auto* v = reinterpret_cast<MessageBoxView*>(param);
    if (!IsWindowVisible(child)) return TRUE;
    const std::string kind = ClassName(child);
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if (kind == "Button") {
        v->buttons.push_back(GetDlgCtrlID(child));
    } else if (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
        // The box keeps its icon control even when it shows no icon.
        if (SendMessageA(child, STM_GETICON, 0, 0) != 0) v->icon = true;
    } else if (kind == "Static") {
        v->texts.push_back(WindowText(child));
    }
    return TRUE;
}

inline MessageBoxView ReadMessageBox(HWND window) {
    MessageBoxView view;
    view.window = window;
    view.caption = WindowText(window);
    EnumChildWindows(window, &ReadBoxChild, reinterpret_cast<LPARAM>(&view));
    return view;
}

// Presses the box's OK button, as a click on it does.
inline void PressOk(HWND box) {
    HWND button = GetDlgItem(box, IDOK);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// A child process started with a command line in a working folder.
class ChildProcess {
  public:
    ChildProcess(const std::string& commandLine, const std::string& folder) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string line = commandLine;
        started_ = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.c_str(), &startup, &info_) != FALSE;
    }
    ~ChildProcess() {
        if (!started_) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 30000);
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return started_; }
    DWORD Id() const { return info_.dwProcessId; }
    // The exit code, or nothing when the process has not ended within the bound.
    bool Ended(DWORD bound) const {
        return WaitForSingleObject(info_.hProcess, bound) == WAIT_OBJECT_0;
    }
    DWORD ExitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

  private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

}  // namespace ormisto::wintest
