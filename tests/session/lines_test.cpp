#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ini_file.h"
#include "model/console_table.h"
#include "recording_log.h"
#include "session/lines.h"
#include "session/pacing.h"
#include "simbus/sim_bus.h"
#include "station/host_callback.h"
#include "station/station_link.h"
#include "table_builder.h"
#include "temp_root.h"

namespace ormisto {
namespace {

using Indices = std::vector<uint8_t>;

// The threads never get past their start pause here.
const SessionPacing kStartPauseOnly{std::chrono::hours(1), std::chrono::milliseconds(50),
                                    std::chrono::milliseconds(5)};

// Every COM number 1..10, 12 and 255 is a simulated line, so channels really start their
// driver and thread.
class SimulatedPorts {
  public:
    explicit SimulatedPorts(const std::vector<uint16_t>& coms) {
        for (uint16_t com : coms) ports_.Add(com, buses_.emplace_back(38400));
    }
    SerialDeviceFactory Devices() const { return ports_.Devices(); }

  private:
    std::deque<simbus::SimBus> buses_;
    simbus::SimPorts ports_;
};

class ChannelsTest : public ::testing::Test {
  protected:
    // Each console has a device number of its own, so that consoles sharing
    // a line are all polled.
    void Ports(const std::vector<uint8_t>& coms) {
        for (uint8_t com : coms)
            test::AddConsole(table_, 1, {{1, "A"}}, com).Num =
                static_cast<uint8_t>(table_.Items.size());
        lines_.Start();
    }
    // The used channels with their console lists, in COM order.
    std::vector<std::pair<int, Indices>> Used() const {
        std::vector<std::pair<int, Indices>> used;
        for (std::size_t com = 0; com < lines_.All().size(); ++com) {
            const ConsoleLine& ch = lines_.Line(com);
            EXPECT_EQ(ch.Used, !ch.Consoles.empty()) << "COM " << com;
            if (ch.Used) used.emplace_back(static_cast<int>(com), ch.Consoles);
        }
        return used;
    }

    test::TempRoot root_;
    SimulatedPorts ports_{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 255}};
    ConsoleTable table_{root_.Log()};
    HostCallback dispenserStart_;
    StationLinkWatch link_{root_.Log()};
    ConsoleLines lines_{table_,      dispenserStart_, link_,
                        root_.Log(), kStartPauseOnly, ports_.Devices()};
};

using UsedList = std::vector<std::pair<int, Indices>>;

TEST_F(ChannelsTest, ConsolesJoinTheChannelOfTheirPortInTableOrder) {
    Ports({3, 1, 3, 10});
    EXPECT_EQ(Used(), (UsedList{{1, {1}}, {3, {0, 2}}, {10, {3}}}));
    EXPECT_EQ(root_.LogUtf8(), "");
}

TEST_F(ChannelsTest, EmptyTableUsesNoChannel) {
    Ports({});
    EXPECT_TRUE(Used().empty());
}

TEST_F(ChannelsTest, ConsoleWithoutPortJoinsNoChannelAndStopsNothing) {
    Ports({0, 2, 0, 5});
    EXPECT_EQ(Used(), (UsedList{{2, {1}}, {5, {3}}}));
    EXPECT_EQ(root_.LogUtf8(), "");
}

// USB adapters are often COM11 and above: every port a console's byte can
// name has its channel, with its driver and thread.
TEST_F(ChannelsTest, PortsAboveTenHaveChannelsOfTheirOwn) {
    Ports({12, 1, 255, 12});
    EXPECT_EQ(Used(), (UsedList{{1, {1}}, {12, {0, 3}}, {255, {2}}}));
    for (int com : {12, 255}) {
        EXPECT_NE(lines_.Line(com).Driver, nullptr) << com;
        EXPECT_NE(lines_.Line(com).Thread, nullptr) << com;
    }
    EXPECT_EQ(root_.LogUtf8(), "");
    EXPECT_TRUE(lines_.Stop());
}

TEST_F(ChannelsTest, RebuildingStartsFromEmptyLists) {
    Ports({1, 2});
    table_.Items[1].Com = 1;
    lines_.Start();
    EXPECT_EQ(Used(), (UsedList{{1, {0, 1}}}));
}

TEST_F(ChannelsTest, UsedChannelsGetADriverAndAThread) {
    Ports({3, 1});
    for (int com : {1, 3}) {
        EXPECT_NE(lines_.Line(com).Driver, nullptr) << com;
        EXPECT_NE(lines_.Line(com).Thread, nullptr) << com;
    }
    EXPECT_EQ(lines_.Line(2).Driver, nullptr);
}

TEST_F(ChannelsTest, StopLeavesEveryChannelUnusedWithoutDriver) {
    Ports({1, 4});
    EXPECT_FALSE(lines_.ThreadsEnded());
    EXPECT_TRUE(lines_.Stop());
    EXPECT_TRUE(lines_.ThreadsEnded());
    for (const auto& ch : lines_.All()) {
        EXPECT_FALSE(ch.Used);
        EXPECT_EQ(ch.Driver, nullptr);
        EXPECT_EQ(ch.Thread, nullptr);
    }
}

// The lines of a table loaded from cnf.INI as the plug-in loads it: the lines
// start once the consoles are read, each port on a simulated bus of its own.
struct LinesFromFile {
    LinesFromFile(const std::vector<uint16_t>& coms, const std::string& cnf) : ports(coms) {
        root.WriteFile("WINDOWS/cnf.INI", cnf);
        table.LoadConfig([&] { return OpenCnfIni(root.Log()); }, [&] { lines.Start(); });
    }

    test::TempRoot root;
    SimulatedPorts ports;
    ConsoleTable table{root.Log()};
    const HostCallback dispenserStart;
    StationLinkWatch link{root.Log()};
    ConsoleLines lines{table, dispenserStart, link, root.Log(), kStartPauseOnly, ports.Devices()};
};

// COM2's adapter is not there yet: its line starts all the same, with the
// port left for its thread to open, and the lines after it start too.
TEST(ChannelsFromFile, PortThatCannotOpenIsLeftToItsLineAndTheOthersStart) {
    LinesFromFile file({1, 5}, "[LUMRA]\r\nLU0_com=5\r\nLU1_com=2\r\nLU2_com=1\r\n");
    for (const uint16_t com : {1, 2, 5}) {
        SCOPED_TRACE(com);
        EXPECT_NE(file.lines.Line(com).Driver, nullptr);
        EXPECT_NE(file.lines.Line(com).Thread, nullptr);
    }
    EXPECT_EQ(file.lines.Line(1).MissingPort, "");
    EXPECT_EQ(file.lines.Line(5).MissingPort, "");
    EXPECT_TRUE(file.lines.Line(2).MissingPort.starts_with(Utf8ToCp1251("Невозможно открыть COM2")))
        << Cp1251ToUtf8(file.lines.Line(2).MissingPort);
    EXPECT_EQ(file.lines.Count(), 3u);
    const std::string log = file.root.LogUtf8();
    EXPECT_EQ(log.find("Ошибка создания канала"), std::string::npos) << log;
    EXPECT_NE(log.find("Загрузка успешна!"), std::string::npos) << log;
}

TEST(ChannelsFromFile, ConsoleOnComElevenIsPolled) {
    LinesFromFile file({3, 11}, "[LUMRA]\r\nLU0_com=11\r\nLU1_com=3\r\n");
    EXPECT_TRUE(file.lines.Line(3).Used);
    EXPECT_TRUE(file.lines.Line(11).Used);
    EXPECT_NE(file.lines.Line(11).Thread, nullptr);
    const std::string log = file.root.LogUtf8();
    EXPECT_EQ(log.find("Ошибка создания канала"), std::string::npos) << log;
    EXPECT_NE(log.find("Загрузка успешна!"), std::string::npos) << log;
}

// A file written by hand may put two consoles at one address: the line polls
// the first one only, and the log names both.
TEST(ChannelsFromFile, TheSecondConsoleAtOneAddressIsNotPolledAndTheLogNamesBoth) {
    LinesFromFile file({1, 2},
                       "[LUMRA]\r\nLU0_com=1\r\nLU0_num=1\r\nLU1_com=2\r\nLU1_num=1\r\n"
                       "LU2_com=1\r\nLU2_num=2\r\nLU3_com=1\r\nLU3_num=1\r\n");
    EXPECT_EQ(file.lines.Line(1).Consoles, (Indices{0, 2}));
    EXPECT_EQ(file.lines.Line(2).Consoles, (Indices{1}));
    EXPECT_EQ(file.table.Items.size(), 4u) << "the console stays in the table";
    const std::string log = file.root.LogUtf8();
    const std::string line =
        "Пульт 4 (COM1, устройство 1) не опрашивается: те же порт и № устройства у пульта 1";
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "one line: " << log;
    EXPECT_NE(log.find("Загрузка успешна!"), std::string::npos) << log;
}

// Polling at once; the station server is not there, which the lines report
// as well.
const SessionPacing kPolling{std::chrono::milliseconds(0), std::chrono::milliseconds(5),
                             std::chrono::milliseconds(1)};

// The lines of one table with a log of their own: a console on each given
// port, each a device that no console on the bus answers to. The ports that
// exist may be fewer.
struct LinesWithTheirLog {
    explicit LinesWithTheirLog(const std::vector<uint16_t>& coms) : LinesWithTheirLog(coms, coms) {}
    LinesWithTheirLog(const std::vector<uint16_t>& coms, const std::vector<uint16_t>& existing)
        : ports(existing) {
        for (const uint16_t com : coms)
            test::AddConsole(table, 1, {{1, "A"}}, static_cast<uint8_t>(com)).Num =
                static_cast<uint8_t>(com);
        lines.Start();
    }
    bool Logged(const std::string& utf8) const {
        return test::WaitFor([&] { return log.Holds(utf8); });
    }

    test::RecordingLog log;
    SimulatedPorts ports;
    ConsoleTable table{log};
    const HostCallback dispenserStart;
    StationLinkWatch link{log};
    ConsoleLines lines{table, dispenserStart, link, log, kPolling, ports.Devices()};
};

// Everything a line thread says goes to the sink its lines were given: with
// no log folder at all, nothing is lost and no file appears.
TEST(LinesLog, ALineThreadWritesToTheSinkOfItsLines) {
    test::TempRoot root(/*withLogFolder=*/false);
    LinesWithTheirLog lines({1});
    EXPECT_TRUE(lines.Logged("Пульт 1 (COM1, устройство 1) не отвечает"));
    EXPECT_TRUE(lines.Logged("ошибка потока2: "));  // the missing station server
    EXPECT_TRUE(lines.lines.Stop());
    EXPECT_FALSE(std::filesystem::exists(root.LogPath().parent_path()));
}

// Two tables running side by side, as a restart's old and new one may: each
// line's records reach only the log of its own table.
TEST(LinesLog, TwoTablesWithTheirOwnLogsDoNotCross) {
    test::TempRoot root;
    LinesWithTheirLog first({1});
    LinesWithTheirLog second({2});
    EXPECT_TRUE(first.Logged("Пульт 1 (COM1, устройство 1) не отвечает"));
    EXPECT_TRUE(second.Logged("Пульт 1 (COM2, устройство 2) не отвечает"));
    EXPECT_TRUE(first.lines.Stop());
    EXPECT_TRUE(second.lines.Stop());
    for (const auto& line : first.log.Utf8Lines()) EXPECT_EQ(line.find("COM2"), std::string::npos);
    for (const auto& line : second.log.Utf8Lines()) EXPECT_EQ(line.find("COM1"), std::string::npos);
    EXPECT_EQ(root.LogUtf8(), "");
}

// COM1's adapter is missing: COM2 is polled all the same, and COM1 is named
// once however often it is tried.
TEST(LinesLog, AMissingPortHoldsUpNoOtherLine) {
    test::TempRoot root;
    LinesWithTheirLog lines({1, 2}, {2});
    EXPECT_TRUE(lines.Logged("Порт COM1 не открывается: Невозможно открыть COM1"));
    EXPECT_TRUE(lines.Logged("Пульт 2 (COM2, устройство 2) не отвечает"));
    EXPECT_EQ(lines.lines.Count(), 2u);
    EXPECT_TRUE(lines.lines.Stop());
    std::size_t missing = 0;
    for (const auto& line : lines.log.Utf8Lines())
        if (line.find("COM1 не открывается") != std::string::npos) ++missing;
    EXPECT_EQ(missing, 1u);
}

}  // namespace
}  // namespace ormisto
