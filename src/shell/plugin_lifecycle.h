#pragma once
// What the three exported functions do, in a unit of its own so that it runs
// the same in-process (tests) as behind the module's exports. None of these
// lets an exception out: they run on the host's thread, called from code that
// knows nothing of C++ exceptions.

#include <cstddef>
#include <cstdint>

#include "host/host_program.h"

namespace ormisto {

// StartAutoTerm. A second start while the plug-in runs is ignored.
void StartPlugin(void* appWindow, const HostMethod& trkStart, const HostMethod& spare) noexcept;

// StopAutoTerm: the dialog, then the table, whose channels stop first. A
// thread that does not stop within the hand-shake's time does not hold the
// host up: its table is kept until it has ended. Without a running plug-in
// there is nothing to do.
void StopPlugin() noexcept;

// EndTransEx: the dispenser is counted from 0, both numbers are bytes. Marks the
// end of the transaction on the console serving that dispenser and nozzle; its
// exchange thread shows the closing text on its next visit.
void EndTransaction(uint32_t dispenser, uint32_t nozzle) noexcept;

bool PluginRunning() noexcept;

// Frees the tables of earlier stops whose exchange threads have ended since
// (every start and stop does this too); returns how many still wait for a
// thread, held up in the host's callback, say.
std::size_t RetiredTablesWaiting() noexcept;

}  // namespace ormisto
