#include "shell/module_state.h"

#include "host/station_server.h"
#include "table/lumra_list.h"

namespace ormisto {

void* OwnerWindow = nullptr;
std::unique_ptr<ConfigDialog> CnfForm;
std::unique_ptr<TLUMRAList> ConsoleTable;
std::unique_ptr<StationConnection> StationServer;
HostMethod TrkStartCallback;
HostMethod SpareCallback;

}  // namespace ormisto
