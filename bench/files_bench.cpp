// Reading the station's ini files at their size bound: cnf.INI just under
// 1 MiB (the consoles' section plus a large section of the host's), the same
// size of blank lines (the shape that once cost quadratic time), and the
// host's fuel catalogue with 4000 items. Each benchmark reads the file as the
// plug-in does, from the disk, and reports bytes per second.
//
//   build/bin/files_bench

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/event_log.h"
#include "base/ini_file.h"
#include "base/local_time.h"
#include "base/paths.h"
#include "config/fuel_catalogue.h"
#include "model/config_reader.h"

namespace {

namespace fs = std::filesystem;

// Owns one directory under the system's temporary path for the lifetime of the object. Each
// benchmark declares it ahead of its timed loop, so neither creating nor deleting the directory is
// measured.
class Folder {
  public:
    Folder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("ormisto-files-bench-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~Folder() {
        // With an error code a failed removal is ignored; the throwing overload would end the
        // program from a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would delete the directory while the other object still used it.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // The stream is a temporary, closed at the end of its statement, so the bytes have left its
    // buffer before the path is returned. Binary mode keeps the line ends as given.
    fs::path Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path_ / name, std::ios::binary) << bytes;
        return path_ / name;
    }

  private:
    fs::path path_;
};

std::string ConsoleSection() {
    std::string text = "[LUMRA]\r\nChanellSpeed=38400\r\nVidOpl=4\r\n";
    // Keys count from 0 but the values from 1: LU0 gets _num=1, and its slot _p0 gets _NUM=1.
    for (int i = 0; i < ormisto::kMaxConsoles; ++i) {
        const std::string lu = "LU" + std::to_string(i);
        text += lu + "_com=1\r\n" + lu + "_num=" + std::to_string(i + 1) + "\r\n" + lu +
                "_kol=1\r\n" + lu + "_QPI=1\r\n" + lu + "_QNP=1\r\n" + lu + "_QCF=1\r\n";
        for (int j = 0; j < ormisto::kConfiguredNozzleSlots; ++j)
            text += lu + "_p" + std::to_string(j) + "_GSM=fuel\r\n" + lu + "_p" +
                    std::to_string(j) + "_NUM=" + std::to_string(j + 1) + "\r\n";
    }
    return text;
}

// The host's section first, so that every console key is looked up past it.
std::string LargeCnfIni() {
    std::string text = "[Host]\r\n";
    const std::string consoles = ConsoleSection();
    // A line takes 16 bytes plus the digits of k twice, 26 for a five-digit k, so the 40 bytes of
    // slack keep the total under the bound after the last append.
    for (int k = 0; text.size() + consoles.size() + 40 < ormisto::kMaxIniFileSize; ++k)
        text += "Setting" + std::to_string(k) + "=value " + std::to_string(k) + "\r\n";
    return text + consoles;
}

std::string BlankLines() {
    // Fills the file to exactly the bound. The subtraction is unsigned, so the console section
    // must not be longer than the bound.
    return ConsoleSection() + std::string(ormisto::kMaxIniFileSize - ConsoleSection().size(), '\n');
}

// Items count from 0 to match Count: with 4000 items the last is Item3999, named "Fuel 3999" at
// price 7999.
std::string Catalogue(int items) {
    std::string text = "[GSM]\r\nCount=" + std::to_string(items) + "\r\n";
    for (int i = 0; i < items; ++i) {
        const std::string key = "Item" + std::to_string(i);
        text += key + "=Fuel " + std::to_string(i) + "\r\n" + key +
                "Price=" + std::to_string(4000 + i) + "\r\n" + key + "Koshel=1\r\n" + key +
                "GSMColor=255\r\n" + key + "GSMTYPE=2\r\n" + key + "FullName=Fuel number " +
                std::to_string(i) + "\r\n";
    }
    return text;
}

// What LoadConfig does with the file, without starting the channels.
void ReadConsoles(benchmark::State& state, const std::string& bytes) {
    const Folder folder;
    const auto path = folder.Write("cnf.INI", bytes);
    for (auto _ : state) {
        // Built inside the loop, so every iteration opens and parses the file again.
        const ormisto::IniFile ini(path);
        std::vector<ormisto::ConsoleConfig> consoles;
        // Stops at the first console not present, so one unreadable section shortens the list and
        // the size check below reports it.
        for (int i = 0; i < ormisto::kMaxConsoles && ormisto::ConsolePresent(ini, i); ++i)
            consoles.push_back(ormisto::ReadConsoleConfig(ini, i, ormisto::kLiveTableRules));
        if (consoles.size() != static_cast<std::size_t>(ormisto::kMaxConsoles))
            state.SkipWithError("consoles missing");
        benchmark::DoNotOptimize(consoles);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}

void BM_CnfIniAtTheBound(benchmark::State& state) {
    ReadConsoles(state, LargeCnfIni());
}

void BM_CnfIniOfBlankLines(benchmark::State& state) {
    ReadConsoles(state, BlankLines());
}

void BM_Catalogue(benchmark::State& state) {
    const Folder folder;
    const std::string bytes = Catalogue(static_cast<int>(state.range(0)));
    const auto path = folder.Write("rqgsm.INI", bytes).string();
    ormisto::EventLog log(ormisto::LogFilePath, ormisto::LocalNow);
    for (auto _ : state) {
        // A new list each time, so that no iteration starts with the items of the one before.
        ormisto::FuelCatalogue list;
        ormisto::LoadCatalogue(list, path, ormisto::kFuelCatalogueSection, log);
        if (list.Count() != state.range(0)) state.SkipWithError("items missing");
        // The lookup is timed with the load. It asks for the last name of the 4000-item file; the
        // 400-item file ends at "Fuel 399" and has no such item.
        benchmark::DoNotOptimize(list.IndexOf("fuel 3999"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
    state.counters["file bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

BENCHMARK(BM_CnfIniAtTheBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CnfIniOfBlankLines)->Unit(benchmark::kMillisecond);
// Two sizes a factor of ten apart show whether the time grows in step with the item count.
BENCHMARK(BM_Catalogue)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
