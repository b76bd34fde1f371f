#pragma once
// The plug-in's module variables: one instance each for the life of the loaded
// library, all empty until the host starts the plug-in. They are written only on
// the host's thread, and only while no exchange thread runs (before the
// channels start, after they have stopped); the threads read them in between.

#include <memory>

#include "host/host_program.h"

namespace ormisto {

class TLUMRAList;
class StationConnection;

// The operator's configuration dialog as the shell holds it: created hidden at
// start, released at stop. The dialog itself belongs to the configuration
// subsystem and implements this.
class ConfigDialog {
  public:
    virtual ~ConfigDialog() = default;
};

// The host's application window: owner of the plug-in's own windows.
extern void* OwnerWindow;
extern std::unique_ptr<ConfigDialog> CnfForm;
extern std::unique_ptr<TLUMRAList> ConsoleTable;
extern std::unique_ptr<StationConnection> StationServer;
// Asked by the start of dispensing whether the start order may go.
extern HostMethod TrkStartCallback;
// Handed over by the host with the first; never called.
extern HostMethod SpareCallback;

}  // namespace ormisto
