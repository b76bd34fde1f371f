#include "session/dialogue_actions.h"

#include <optional>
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

// A request that fails (throws) is abandoned, and so is any the session asks
// in its place, so that the console never waits for an answer that will not
// come; the visit's lines are logged before the error goes on up, so the log
// tells them in the order they happened.
void RunVisit(Dialogue& dialogue, int32_t i, const VisitInput& visit, DialogueActions& actions) {
    try {
        DialogueStep step = dialogue.TakeVisit(i, visit);
        for (;;) {
            LogAll(actions, step.log);
            if (!step.request) return;
            std::optional<Reply> reply;
            try {
                reply = Carry(actions, *step.request);
            } catch (...) {
                for (step = dialogue.AbandonRequest(i, false); step.request;
                     step = dialogue.AbandonRequest(i, false))
                    LogAll(actions, step.log);
                LogAll(actions, step.log);
                throw;
            }
            step = dialogue.TakeReply(i, std::move(*reply));
        }
    } catch (...) {
        LogAll(actions, dialogue.TakeLog());
        throw;
    }
}

}  // namespace ormisto
