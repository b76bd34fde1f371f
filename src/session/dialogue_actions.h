#pragma once
// Whoever runs a dialogue does what its steps ask, in their order: on a line
// that is StationActions, in a test a table of answers. Questions are answered
// at once, so a visit on the line takes as long as it did when the dialogue
// made the calls itself.

#include <cstdint>
#include <optional>
#include <string_view>

#include "session/dialogue.h"
#include "session/pacing.h"

namespace ormisto {

class DialogueActions {
  public:
    virtual ~DialogueActions() = default;
    virtual Replied<std::optional<int32_t>> CheckKey(const KeyCheck& check) = 0;
    virtual Replied<std::optional<int32_t>> QueryLimit(const LimitQuery& query) = 0;
    virtual Replied<bool> Start(const DispenserOrder& order) = 0;
    virtual Replied<bool> Stop(const DispenserOrder& order) = 0;
    // A line for the operator's log.
    virtual void Log(std::string_view line) = 0;
};

// Does what `request` asks; the reply carries the time its answer came in.
Reply Carry(DialogueActions& actions, const Request& request);

// Begins a visit's exchange and logs what the dialogue wrote meanwhile.
DisplayFrame OpenExchange(Dialogue& dialogue, int32_t i, SessionTime now, DialogueActions& actions);
// Takes a visit through to its end: each step's lines are logged, then its
// request is done and the reply handed back. A request that fails (throws)
// is abandoned (taken as failed) before the error goes on.
void RunVisit(Dialogue& dialogue, int32_t i, const VisitInput& visit, DialogueActions& actions);

}  // namespace ormisto
