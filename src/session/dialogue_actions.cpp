/*
 * Takes a dialogue through one visit: TakeVisit gives the first step, Carry turns its request into
 * a timed reply, and TakeReply makes the next step of that, until one asks nothing.
 */
#include "session/dialogue_actions.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ormisto {

namespace {

// CheckKey and QueryLimit answer with one type, Start and Stop with another, so the caller names
// Question to pick the Answer.
template <typename Question, typename T>
Reply Stamped(Replied<T> answer) {
    return Reply{typename Question::Answer{std::move(answer.value)}, answer.at};
}

void LogAll(DialogueActions& actions, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) actions.Log(line);
}

}  // namespace

Reply Carry(DialogueActions& actions, const Request& request) {
    if (const auto* check = std::get_if<KeyCheck>(&request))
        return Stamped<KeyCheck>(actions.CheckKey(*check));
    if (const auto* query = std::get_if<LimitQuery>(&request))
        return Stamped<LimitQuery>(actions.QueryLimit(*query));
    if (const auto* start = std::get_if<StartOrder>(&request))
        return Stamped<StartOrder>(actions.Start(start->order));
    // std::get throws on any other kind, so a new request needs its own branch above.
    return Stamped<StopOrder>(actions.Stop(std::get<StopOrder>(request).order));
}

DisplayFrame OpenExchange(Dialogue& dialogue, int32_t i, SessionTime now,
                          DialogueActions& actions) {
    ExchangeStart start = dialogue.BeginExchange(i, now);
    LogAll(actions, start.log);
    return std::move(start.frame);
}

// A visit that throws has its lines logged before the error goes on up, so
// the log tells them in the order they happened.
void RunVisit(Dialogue& dialogue, int32_t i, const VisitInput& visit, DialogueActions& actions) {
    try {
        DialogueStep step = dialogue.TakeVisit(i, visit);
        for (;;) {
            LogAll(actions, step.log);
            if (!step.request) return;
            step = dialogue.TakeReply(i, Carry(actions, *step.request));
        }
    } catch (...) {
        dialogue.AbandonVisit();
        // When TakeVisit or TakeReply throws, no step comes back, so its lines are taken from the
        // dialogue.
        LogAll(actions, dialogue.TakeLog());
        throw;
    }
}

}  // namespace ormisto
