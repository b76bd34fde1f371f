#pragma once
// The plug-in's module variables: one instance each for the life of the loaded
// library, all empty until the host starts the plug-in. They are written on the
// host's thread by the lifecycle (and by the dialog's rebuild of the table);
// what the exchange threads and EndTransEx read of them is safe from any
// thread.

#include <memory>
#include <mutex>

#include "host/host_program.h"
#include "shell/console_table_slot.h"

namespace ormisto {

// The operator's configuration dialog as the shell holds it: created hidden at
// start, released at stop. The dialog itself belongs to the configuration
// subsystem and implements this.
class ConfigDialog {
  public:
    virtual ~ConfigDialog() = default;
    // Whether a showing is running: its modal loop is on the host thread's stack.
    virtual bool Showing() const = 0;
    // Ends a running showing as "Отменить" does, and keeps the dialog from
    // being shown again: the plug-in is stopping.
    virtual void Withdraw() = 0;
};

// A host method reference that one thread may replace while another calls it.
// The call itself runs without any lock of the plug-in held.
class HostCallback {
  public:
    HostCallback& operator=(const HostMethod& method);
    HostMethod Get() const;
    // Calls the method; with no method in place (before start, after stop) the
    // answer is false.
    bool Call(void* record) const;

  private:
    mutable std::mutex lock_;
    HostMethod method_;
};

// The host's application window: owner of the plug-in's own windows.
extern void* OwnerWindow;
extern std::unique_ptr<ConfigDialog> CnfForm;
// A dialog withdrawn by a stop that came from inside its own showing (the host
// runs its message loop in the dialog's), kept until that showing has returned.
extern std::unique_ptr<ConfigDialog> WithdrawnCnfForm;
extern ConsoleTableSlot ConsoleTable;
// There is no shared station-server connection (StationServer): every exchange
// thread connects, calls and disconnects on a connection of its own, which is
// the only kind usable from that thread, and the dialog's import makes its own.
// StartAutoTerm only checks once that the server can be reached, for the log.
//
// Asked by the start of dispensing whether the start order may go.
extern HostCallback TrkStartCallback;
// Handed over by the host with the first; never called.
extern HostCallback SpareCallback;

}  // namespace ormisto
