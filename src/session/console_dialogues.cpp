/*
 * Keeps one Dialogue per console and stands between it and the line: visits and replies run
 * through Step, which remembers the request the dialogue has left open. While that request is out,
 * visits do not reach the dialogue; the last frame is repeated and new keys gather in kept until
 * TakeReply or AbandonRequest brings an answer.
 */
#include "session/console_dialogues.h"

#include <utility>
#include <variant>

#include "base/errors.h"
#include "base/text.h"

namespace ormisto {

using namespace text_literals;

namespace {

// The answer a request gets when it fails.
AnyAnswer FailureOf(const Request& request, bool orderLeft) {
    if (std::holds_alternative<KeyCheck>(request)) return KeyCheck::Answer{std::nullopt};
    if (std::holds_alternative<LimitQuery>(request)) return LimitQuery::Answer{std::nullopt};
    if (std::holds_alternative<StartOrder>(request)) return StartOrder::Answer{orderLeft};
    return StopOrder::Answer{false};
}

}  // namespace

ConsoleDialogues::ConsoleDialogues(ConsoleTable& table, const SessionPacing& pacing)
    : table_(table), pacing_(pacing) {}

ConsoleDialogues::One& ConsoleDialogues::At(int32_t i) {
    One& one = consoles_[i];
    if (!one.dialogue) one.dialogue = std::make_unique<Dialogue>(table_, pacing_);
    return one;
}

ExchangeStart ConsoleDialogues::BeginExchange(int32_t i, SessionTime now) {
    One& one = At(i);
    // Repeats the stored frame without calling the dialogue, so its timers and screens stay
    // untouched during the wait.
    if (one.asked) return ExchangeStart{one.shown, {}};
    ExchangeStart start = one.dialogue->BeginExchange(i, now);
    one.shown = start.frame;
    return start;
}

template <typename Take>
DialogueStep ConsoleDialogues::Step(int32_t i, One& one, Take take) {
    try {
        DialogueStep step = take(*one.dialogue);
        one.asked = step.request;
        // A reply can lead straight to another request, as a key check does to a limit query; the
        // kept keys then stay here until a step asks nothing.
        if (!one.asked && !one.kept.empty()) table_.TakeKeys(i, std::exchange(one.kept, {}));
        return step;
    } catch (...) {
        one.dialogue->AbandonVisit();
        // Left set, the old request would keep later visits from reaching the dialogue.
        one.asked.reset();
        one.kept.clear();
        for (std::string& line : one.dialogue->TakeLog()) log_.push_back(std::move(line));
        throw;
    }
}

DialogueStep ConsoleDialogues::TakeVisit(int32_t i, const VisitInput& visit) {
    One& one = At(i);
    if (one.asked) {
        one.kept.insert(one.kept.end(), visit.keys.begin(), visit.keys.end());
        return {};
    }
    if (visit.answered) table_.TakeKeys(i, visit.keys);
    return Step(i, one, [&](Dialogue& d) { return d.TakeVisit(i, visit); });
}

DialogueStep ConsoleDialogues::TakeReply(int32_t i, Reply reply) {
    One& one = At(i);
    if (!one.asked) throw Exception(std::string("диалог пульта не ждёт ответа"_cp));
    // Compares positions in two variants, so Request and AnyAnswer must list their kinds in the
    // same order.
    if (reply.value.index() != one.asked->index())
        throw Exception(std::string("ответ не на вопрос диалога пульта"_cp));
    return Step(i, one, [&](Dialogue& d) { return d.TakeReply(i, std::move(reply)); });
}

DialogueStep ConsoleDialogues::AbandonRequest(int32_t i, bool orderLeft) {
    One& one = At(i);
    if (!one.asked) return {};
    return TakeReply(i, Reply{FailureOf(*one.asked, orderLeft), pacing_.clock()});
}

bool ConsoleDialogues::AwaitsReply(int32_t i) const {
    const auto one = consoles_.find(i);
    return one != consoles_.end() && one->second.asked.has_value();
}

std::vector<std::string> ConsoleDialogues::TakeLog() {
    return std::exchange(log_, {});
}

}  // namespace ormisto
