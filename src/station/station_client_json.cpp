// The station client where the server is a local process: each call is one
// JSON request line (station_wire.h) on the socket link of
// station_transport.h, numbered so that an answer to another request is
// recognised and never taken for this call's.

#include <cstdint>
#include <utility>

#include "base/text.h"
#include "station/station_client.h"
#include "station/station_transport.h"
#include "station/station_wire.h"

namespace ormisto {

using namespace text_literals;

namespace {

constexpr std::string_view kMalformedAnswer = "искажённый ответ сервера АЗС: "_cp;

class JsonLineStationClient final : public StationClient {
  public:
    void Connect(Deadline deadline) override {
        if (transport_) return;
        transport_ = OpenStationTransport(deadline);
        serverEchoesIds_ = false;
    }

    void Disconnect() override { transport_.reset(); }

    // The request is made before connecting: a call that cannot be sent
    // leaves the connection as it was.
    std::optional<Variant> Call(std::string_view method, std::vector<Variant>& args,
                                Deadline deadline) override {
        const uint64_t id = ++lastId_;
        std::string request;
        try {
            request = EncodeCall(method, args, id);
        } catch (const Exception& e) {
            throw EStationUnsendable(e.what());
        }
        Connect(deadline);
        const auto line =
            transport_->Exchange(request, deadline, [this, id](std::string_view l, bool after) {
                return DroppedAsStray(l, after ? id + 1 : id);
            });
        if (!line) return std::nullopt;
        Answer answer = Matched(*line, id);
        try {
            return TakeAnswer(std::move(answer), args);
        } catch (const EStationServerError&) {
            throw;
        } catch (const Exception& e) {
            throw Exception(std::string(kMalformedAnswer) + e.what());
        }
    }

    std::vector<std::string> TakeDroppedLines() override { return std::exchange(dropped_, {}); }

  private:
    // A server that echoes ids tells an earlier request's answer (sent twice,
    // or late) by its id: a line whose id is below `below` is dropped and the
    // call goes on. Without ids nothing tells a stray from an answer, so it is
    // never dropped.
    bool DroppedAsStray(std::string_view line, uint64_t below) {
        if (!serverEchoesIds_) return false;
        try {
            const Answer answer = ParseAnswer(line);
            if (!answer.id || *answer.id >= below) return false;
        } catch (const Exception&) {
            return false;
        }
        dropped_.emplace_back(line);
        return true;
    }

    // Once the server has echoed an id on this connection, an answer without
    // one is as foreign as an answer with another: both belong to some other request.
    Answer Matched(std::string_view line, uint64_t id) {
        Answer answer;
        try {
            answer = ParseAnswer(line);
        } catch (const Exception& e) {
            throw Exception(std::string(kMalformedAnswer) + e.what());
        }
        if (answer.id && *answer.id != id) {
            throw EStationOutOfStep(std::string("сервер АЗС ответил на запрос "_cp) +
                                    std::to_string(*answer.id) + std::string(" вместо "_cp) +
                                    std::to_string(id));
        }
        if (!answer.id && serverEchoesIds_)
            throw EStationOutOfStep(std::string("в ответе сервера АЗС нет номера запроса"_cp));
        if (answer.id) serverEchoesIds_ = true;
        return answer;
    }

    std::unique_ptr<StationTransport> transport_;
    uint64_t lastId_ = 0;
    bool serverEchoesIds_ = false;  // per transport
    std::vector<std::string> dropped_;
};

}  // namespace

std::unique_ptr<StationClient> MakeStationClient(StationServerName /*name*/) {
    return std::make_unique<JsonLineStationClient>();
}

}  // namespace ormisto
