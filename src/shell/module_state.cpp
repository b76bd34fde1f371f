#include "shell/module_state.h"

#include "table/lumra_list.h"

namespace ormisto {

HostCallback& HostCallback::operator=(const HostMethod& method) {
    std::lock_guard lock(lock_);
    method_ = method;
    return *this;
}

HostMethod HostCallback::Get() const {
    std::lock_guard lock(lock_);
    return method_;
}

bool HostCallback::Call(void* record) const {
    return Get().Call(record);
}

// The callbacks are defined first so that they outlast the table: a table
// still running at exit joins threads that may call them.
HostCallback TrkStartCallback;
HostCallback SpareCallback;
void* OwnerWindow = nullptr;
std::unique_ptr<ConfigDialog> CnfForm;
std::unique_ptr<ConfigDialog> WithdrawnCnfForm;
ConsoleTableSlot ConsoleTable;

}  // namespace ormisto
