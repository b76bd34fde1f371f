#pragma once
// The dialogues of a line's consoles as the line drives them while any number
// of its consoles have a request out: one Dialogue per console, so that one
// console's question leaves the others free. A console with a request out is
// still visited: its display stays as the customer last saw it, and the keys
// of its answers stay in its queue for when the reply comes.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/dialogue.h"
#include "session/pacing.h"

namespace ormisto {

class ConsoleDialogues {
  public:
    // The table's consoles must not change while the dialogues live.
    ConsoleDialogues(ConsoleTable& table, const SessionPacing& pacing);

    // Before a visit's exchange: the frame about to go out, and the lines
    // logged meanwhile.
    ExchangeStart BeginExchange(int32_t i, SessionTime now);
    // After the exchange: the answer's keys go into the console's queue and
    // its dialogue takes the visit. A console with a request out keeps them
    // for after the reply and asks nothing.
    DialogueStep TakeVisit(int32_t i, const VisitInput& visit);
    // The reply to console i's request; refused (throws) when none is out or
    // it is of another kind.
    DialogueStep TakeReply(int32_t i, Reply reply);
    // Console i's request will never be answered: it goes on as that
    // request's failure would have it (a start order as sent when the order
    // left).
    DialogueStep AbandonRequest(int32_t i, bool orderLeft);
    bool AwaitsReply(int32_t i) const;
    // The lines a step wrote before it threw, which no step carried out.
    std::vector<std::string> TakeLog();

  private:
    struct One {
        std::unique_ptr<Dialogue> dialogue;
        std::optional<Request> asked;
        DisplayFrame shown;
        // Keys that came while a request was out.
        std::vector<KeyEvent> kept;
    };
    One& At(int32_t i);
    // Notes what the step asks; a step that throws drops the console's visit.
    // Once nothing is asked any more, the kept keys wait in the queue for the
    // next visit.
    template <typename Take>
    DialogueStep Step(int32_t i, One& one, Take take);

    ConsoleTable& table_;
    const SessionPacing pacing_;
    std::map<int32_t, One> consoles_;
    std::vector<std::string> log_;
};

}  // namespace ormisto
