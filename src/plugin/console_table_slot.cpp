#include "plugin/console_table_slot.h"

#include <algorithm>
#include <utility>

#include "plugin/module_services.h"

namespace ormisto {

ConsoleTableSlot::~ConsoleTableSlot() {
    if (ProcessEnding()) {
        // The system has ended the threads, maybe inside a lock of theirs:
        // nothing is stopped, joined or freed, the process takes it all.
        (void)table_.release();
        for (auto& table : retired_) (void)table.release();
        return;
    }
    reset();
    std::lock_guard lock(retiredLock_);
    retired_.clear();
}

// Every table the slot holds holds the module too, for its threads.
ConsoleTableSlot& ConsoleTableSlot::operator=(std::unique_ptr<LiveConsoles> table) {
    if (table) module_platform::AddModuleReference();
    Retire(Swap(std::move(table)));
    return *this;
}

void ConsoleTableSlot::reset() {
    Retire(Swap(nullptr));
}

std::unique_ptr<LiveConsoles> ConsoleTableSlot::Swap(std::unique_ptr<LiveConsoles> table) {
    std::lock_guard lock(lock_);
    current_.store(table.get(), std::memory_order_release);
    std::swap(table_, table);
    return table;
}

// Outside the slot's lock: EndTransEx never waits for a stop.
void ConsoleTableSlot::Retire(std::unique_ptr<LiveConsoles> table) {
    CollectRetired();
    if (!table) return;
    if (table->Lines().Stop()) {
        table.reset();  // nothing is left running on it
        module_platform::ReleaseModuleReference();
        return;
    }
    // The threads that did not stop in time are waited for on a thread of the
    // table's own, which then gives back the table's hold on the module: the
    // last of the module's threads to end may be the one that unloads it.
    LiveConsoles* const lingering = table.release();
    // Counted until freed, like the tables kept here; the count outlives the
    // slot, as the thread may.
    std::shared_ptr<std::atomic<std::size_t>> waiting = onTheirOwn_;
    ++*waiting;
    if (module_platform::RunThenReleaseModule([lingering, waiting] {
            delete lingering;
            --*waiting;
        }))
        return;
    --*waiting;
    table.reset(lingering);
    module_platform::KeepModuleLoaded();
    std::lock_guard lock(retiredLock_);
    retired_.push_back(std::move(table));
}

std::size_t ConsoleTableSlot::CollectRetired() {
    std::vector<std::unique_ptr<LiveConsoles>> ended;
    std::size_t waiting = 0;
    {
        std::lock_guard lock(retiredLock_);
        const auto still =
            std::stable_partition(retired_.begin(), retired_.end(),
                                  [](const auto& t) { return !t->Lines().ThreadsEnded(); });
        std::move(still, retired_.end(), std::back_inserter(ended));
        retired_.erase(still, retired_.end());
        waiting = retired_.size() + *onTheirOwn_;
    }
    // Freed outside the lock: each table joins its ended threads on the way.
    ended.clear();
    return waiting;
}

}  // namespace ormisto
