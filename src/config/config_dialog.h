#pragma once
// The configuration dialog as the plug-in above holds it, and the one thing the
// dialog asks of the running plug-in.

namespace ormisto {

// Created hidden at start, released at stop.
class ConfigDialog {
  public:
    virtual ~ConfigDialog() = default;
    // Whether a showing is running: its modal loop is on the host thread's stack.
    virtual bool Showing() const = 0;
    // Ends a running showing as "Отменить" does, and keeps the dialog from
    // being shown again: the plug-in is stopping.
    virtual void Withdraw() = 0;
};

// How the dialog's "OK" puts a saved configuration to work: the running
// consoles are stopped and started again from cnf.INI. Nothing happens when
// the plug-in is not running.
class ConsoleRestart {
  public:
    virtual ~ConsoleRestart() = default;
    virtual void RestartConsoles() = 0;
};

}  // namespace ormisto
