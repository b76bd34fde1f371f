// Cost of receiving station-server answers on the Unix-socket link:
//   - an answer of 64 KiB .. 1 MiB that arrives in 1 KiB pieces (each piece is
//     searched for the line end once, however many pieces came before);
//   - a server that streams without a line end: the call ends at the line bound
//     (1 MiB) instead of reading on;
//   - decoding a station configuration of 32 dispensers with 8 nozzles each.
// Not a test: it prints figures for a person to judge.
//
//   station_link_bench [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/event_log.h"
#include "base/local_time.h"
#include "base/paths.h"
#include "station/station_server.h"
#include "station/station_transport.h"
#include "station/station_wire.h"

namespace {

using namespace ormisto;

// Answers every request with `size` bytes of string result (or, with `endless`,
// bytes without a line end until the client goes), sent in 1 KiB pieces.
class PieceServer {
  public:
    PieceServer(std::size_t size, bool endless) : size_(size), endless_(endless) {
        const std::string path = StationServerAddress();
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::filesystem::remove(path);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0)
            std::abort();
        thread_ = std::thread([this] { Serve(); });
    }
    ~PieceServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

  private:
    void Serve() {
        while (!stop_) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            ServeClient(client);
            ::close(client);
        }
    }

    void ServeClient(int client) {
        std::string in;
        char chunk[4096];
        for (;;) {
            const auto end = in.find('\n');
            if (end == std::string::npos) {
                const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
                if (n <= 0) return;
                in.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            const std::string request = in.substr(0, end);
            in.erase(0, end + 1);
            const auto at = request.find("\"id\":");
            const std::string id = request.substr(at + 5, request.find_first_of(",}", at) - at - 5);
            std::string answer =
                "{\"id\":" + id + ",\"result\":\"" + std::string(size_, 'a') + "\"}\n";
            if (endless_) answer.assign(1024, ' ');
            do {
                for (std::size_t sent = 0; sent < answer.size(); sent += 1024) {
                    const std::size_t n = std::min<std::size_t>(1024, answer.size() - sent);
                    if (::send(client, answer.data() + sent, n, MSG_NOSIGNAL) <= 0) return;
                }
            } while (endless_);
        }
    }

    std::size_t size_;
    bool endless_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_AnswerInPieces(benchmark::State& state) {
    PieceServer server(static_cast<std::size_t>(state.range(0)), false);
    EventLog log(LogFilePath, LocalNow);
    StationConnection connection(log);
    std::vector<Variant> args;
    for (auto _ : state) benchmark::DoNotOptimize(connection.Call("GetAZSConfig", args));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AnswerInPieces)->Arg(64 << 10)->Arg(256 << 10)->Arg(1000 << 10)->UseRealTime();

void BM_EndlessAnswerUpToTheLineBound(benchmark::State& state) {
    PieceServer server(0, true);
    EventLog log(LogFilePath, LocalNow);
    StationConnection connection(log);
    std::vector<Variant> args;
    for (auto _ : state) {
        try {
            connection.Call("GetAZSConfig", args);
            state.SkipWithError("an endless answer was taken");
        } catch (const EStationLinkError&) {
        }
    }
}
BENCHMARK(BM_EndlessAnswerUpToTheLineBound)->UseRealTime();

std::string StationConfigLine() {
    nlohmann::json fuels = nlohmann::json::array();
    for (int f = 0; f < 20; ++f)
        fuels.push_back({std::to_string(f), "АИ-9" + std::to_string(f), 0.0, 0, "АИ"});
    nlohmann::json dispensers = nlohmann::json::array();
    for (int d = 0; d < 32; ++d) {
        nlohmann::json nozzles = nlohmann::json::array({8});
        for (int n = 1; n <= 8; ++n) nozzles.push_back({std::to_string(n), n, 1.5, 0});
        dispensers.push_back({d + 1, "ТРК " + std::to_string(d + 1), 0, 0, nozzles});
    }
    nlohmann::json config = nlohmann::json::array({"station", 0, fuels, dispensers});
    for (int i = 4; i < 10; ++i) config.push_back(nlohmann::json::array());
    config.push_back({{{{4, 4, {{"Ведомость"}}}}}});
    return nlohmann::json{{"id", 1}, {"result", config}, {"args", nlohmann::json::array()}}.dump();
}

void BM_DecodeStationConfig(benchmark::State& state) {
    const std::string line = StationConfigLine();
    std::vector<Variant> args;
    for (auto _ : state) benchmark::DoNotOptimize(DecodeAnswer(line, args));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_DecodeStationConfig);

}  // namespace

int main(int argc, char** argv) {
    // A station root of its own, so that no real station server is disturbed.
    char root[] = "/tmp/ormisto-bench.XXXXXX";
    if (::mkdtemp(root) == nullptr) return 1;
    ::setenv("ORMISTO_ROOT", root, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(root);
    return 0;
}
