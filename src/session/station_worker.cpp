#include "session/station_worker.h"

#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <variant>

#include "base/text.h"
#include "session/dialogue_actions.h"
#include "session/station_actions.h"
#include "session/thread_apartment.h"
#include "station/station_server.h"

namespace ormisto {

using namespace text_literals;

namespace {

void SetManualSelect(StationConnection& server, bool manual) {
    int32_t paymentKind = 0;
    Variant request(VariantArray{Variant("SetManualSelect"), Variant(manual)});
    GetPaymentValue(server, paymentKind, request);
}

// Logs the failure; answers the error box's text.
std::string LogThreadFailure(LogSink& log, const std::exception& e) {
    log.Write(std::string("ошибка потока2: "_cp) + e.what());
    return std::string("Ошибка инициализации работы с пультами \"Лумра\""_cp) + "\r" + e.what();
}

}  // namespace

StationWorker::StationWorker(const ConnectionMaker& connect, const HostCallback& dispenserStart,
                             DispenserSales* sales, StopRequested lineStopping, SessionClock clock,
                             LogSink& log)
    : connect_(connect),
      dispenserStart_(dispenserStart),
      sales_(sales),
      lineStopping_(std::move(lineStopping)),
      clock_(std::move(clock)),
      log_(log) {
    orders_.thread = std::thread([this] { Serve(orders_, true); });
    stops_.thread = std::thread([this] { Serve(stops_, false); });
}

StationWorker::~StationWorker() {
    Stop();
    Join();
}

void StationWorker::Join() {
    for (Lane* lane : {&orders_, &stops_})
        if (lane->thread.joinable()) lane->thread.join();
}

void StationWorker::Post(int32_t console, Request request) {
    Lane& lane = std::holds_alternative<StopOrder>(request) ? stops_ : orders_;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (lane.ended) {
            results_.push_back(WorkerResult{console, std::nullopt});
            return;
        }
        lane.jobs.push_back(Job{console, std::move(request)});
    }
    lane.wait.Wake();
}

std::optional<WorkerResult> StationWorker::TakeResult() {
    std::lock_guard lock(mutex_);
    if (results_.empty()) return std::nullopt;
    WorkerResult result = std::move(results_.front());
    results_.pop_front();
    return result;
}

std::vector<WorkerResult> StationWorker::Stop() {
    std::vector<WorkerResult> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.assign(std::make_move_iterator(results_.begin()),
                    std::make_move_iterator(results_.end()));
        results_.clear();
        for (Lane* lane : {&orders_, &stops_}) lane->jobs.clear();
    }
    for (Lane* lane : {&orders_, &stops_}) lane->wait.Wake();
    return left;
}

bool StationWorker::Stopping() {
    if (lineStopping_()) return true;
    std::lock_guard lock(mutex_);
    return stopping_;
}

std::optional<StationWorker::Job> StationWorker::NextJob(Lane& lane) {
    lane.wait.Until([&] {
        std::lock_guard lock(mutex_);
        return stopping_ || !lane.jobs.empty();
    });
    std::lock_guard lock(mutex_);
    if (stopping_) return std::nullopt;
    Job job = std::move(lane.jobs.front());
    lane.jobs.pop_front();
    return job;
}

void StationWorker::Finish(WorkerResult result) {
    std::lock_guard lock(mutex_);
    // A stop has already told the line that this console gets no answer.
    if (!stopping_) results_.push_back(std::move(result));
}

// The lane's outermost frame: nothing may leave it and end the host.
void StationWorker::Serve(Lane& lane, bool lineCalls) {
    try {
        const ThreadApartment apartment;  // the host's callback runs here and may use COM
        StationActions actions(
            connect_(), dispenserStart_, clock_, log_, sales_, [this] { return Stopping(); },
            &heldLocks_);
        if (lineCalls) OpenLine(actions.Connection());
        while (std::optional<Job> job = NextJob(lane)) Finish(Do(actions, *job));
        if (lineCalls) CloseLine(actions.Connection());
    } catch (const std::exception& e) {
        log_.Write(std::string("ошибка потока2: "_cp) + e.what());
    } catch (...) {
        log_.Write("ошибка потока2: неизвестная ошибка"_cp);
    }
    EndLane(lane);
}

// A lane that ended for good answers what waits for it, and all that comes
// later, as failed: no console waits for a reply that cannot come.
void StationWorker::EndLane(Lane& lane) {
    std::lock_guard lock(mutex_);
    lane.ended = true;
    if (stopping_) return;
    for (const Job& job : lane.jobs) results_.push_back(WorkerResult{job.console, std::nullopt});
    lane.jobs.clear();
}

// A request that fails (throws) gets no reply: the line's dialogue treats it as
// a request that will never be answered.
WorkerResult StationWorker::Do(DialogueActions& actions, const Job& job) {
    try {
        return WorkerResult{job.console, Carry(actions, job.request)};
    } catch (const std::exception& e) {
        log_.Write(std::string("ошибка потока: "_cp) + e.what());
        return WorkerResult{job.console, std::nullopt};
    }
}

void StationWorker::OpenLine(StationConnection& server) {
    try {
        server.SetConnected(false);
        server.SetConnected(true);
        SetManualSelect(server, false);
    } catch (const std::exception& e) {
        // The line goes on polling without the server: its calls fail and say
        // so, and the connection is tried again on each of them. The box waits
        // for someone on a thread of its own meanwhile.
        startFailureBox_.Show("", LogThreadFailure(log_, e));
    }
}

void StationWorker::CloseLine(StationConnection& server) {
    try {
        if (server.Connected()) {
            SetManualSelect(server, true);
            server.SetConnected(false);
        }
    } catch (const std::exception& e) {
        ShowErrorBox("", LogThreadFailure(log_, e));
    }
}

}  // namespace ormisto
