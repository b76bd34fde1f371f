#pragma once
// The module's console table as the host's threads reach it, and the tables it
// has taken out of service whose exchange threads have not ended yet.
//
// A table is published only once it is loaded, and taken out of reach before
// it is stopped, so EndTransEx from any thread finds either a whole table or
// none. Stopping waits the hand-shake's bounded time for each thread; a table
// with a thread that did not stop (one held up in the host's callback, say,
// waiting for the very thread that is stopping the plug-in) is handed with its
// drivers to a thread of its own that waits for its threads and frees it; where
// the platform has no such thread it is kept here and freed by a later stop,
// start or unload, once its threads have ended. A thread never runs on a freed
// table, and no host call waits on one.
//
// Each table held (live, or waiting for its threads) holds the module loaded,
// so that a host that frees the library without stopping it first neither
// unmaps the threads' code nor waits for them under the loader's lock: a table
// never stopped runs until the process ends.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "plugin/live_consoles.h"

namespace ormisto {

class ConsoleTableSlot {
  public:
    ConsoleTableSlot() = default;
    // At unload: the threads run the library's code, so they are waited for
    // however long they take (where the platform cannot wait at unload, a
    // table left running keeps the library loaded instead). When the process
    // itself is ending, its threads are gone already and nothing is touched.
    ~ConsoleTableSlot();
    ConsoleTableSlot(const ConsoleTableSlot&) = delete;
    ConsoleTableSlot& operator=(const ConsoleTableSlot&) = delete;

    // The live table, for the host's thread that starts, stops and rebuilds it.
    LiveConsoles* get() const noexcept { return current_.load(std::memory_order_acquire); }
    LiveConsoles* operator->() const noexcept { return get(); }
    LiveConsoles& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return get() != nullptr; }
    friend bool operator==(const ConsoleTableSlot& slot, std::nullptr_t) noexcept { return !slot; }

    // Publishes `table`, loaded already, and retires the one it replaces.
    ConsoleTableSlot& operator=(std::unique_ptr<LiveConsoles> table);
    // Retires the live table: out of reach first, then its channels stopped.
    void reset();

    // Runs use(table) on the live table, if there is one, from any thread; the
    // table cannot be retired meanwhile. `use` must not call back into the slot.
    template <class Use>
    void WithTable(Use&& use) const {
        std::lock_guard lock(lock_);
        if (table_) use(table_->Table());
    }

    // Frees the retired tables whose threads have all ended; returns how many
    // are still waiting for theirs, those on threads of their own included.
    std::size_t CollectRetired();

  private:
    std::unique_ptr<LiveConsoles> Swap(std::unique_ptr<LiveConsoles> table);
    void Retire(std::unique_ptr<LiveConsoles> table);

    mutable std::mutex lock_;
    std::unique_ptr<LiveConsoles> table_;  // under lock_
    std::atomic<LiveConsoles*> current_{nullptr};
    std::mutex retiredLock_;
    std::vector<std::unique_ptr<LiveConsoles>> retired_;  // under retiredLock_
    // The retired tables handed to threads of their own and not freed yet.
    std::shared_ptr<std::atomic<std::size_t>> onTheirOwn_ =
        std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace ormisto
