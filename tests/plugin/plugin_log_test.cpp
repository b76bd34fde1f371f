// The plug-in hands its log to everything it owns: the table, the station
// connection, the dialog. A plug-in given a log of the test's writes nothing
// to the file, and two plug-ins never write to each other's log.

#include <gtest/gtest.h>

#include <string>

#include "plugin/plugin.h"
#include "recording_log.h"
#include "temp_root.h"

namespace ormisto {
namespace {

// What a start without cnf.INI, station server or window library says, each
// line from another owner.
const char* const kStartLines[] = {
    "Окно настройки пультов и пункт меню не созданы: модуль собран без оконной библиотеки",
    "ошибка создания DCOM: ",
    "cnf.INI: не найден, пульты не опрашиваются",
    ": пультов 0, линий 0, скорость 0",
};

TEST(PluginLog, EveryOwnerWritesToThePluginsLogAndNotToTheOther) {
    test::TempRoot root;
    test::RecordingLog first;
    test::RecordingLog second;
    Plugin one(nullptr, &first);
    Plugin other(nullptr, &second);

    one.Start(nullptr, HostMethod{}, HostMethod{});
    one.Stop();
    for (const char* line : kStartLines) EXPECT_TRUE(first.Holds(line)) << line;
    EXPECT_TRUE(second.Lines().empty());

    const auto firstCount = first.Lines().size();
    other.Start(nullptr, HostMethod{}, HostMethod{});
    other.Stop();
    for (const char* line : kStartLines) EXPECT_TRUE(second.Holds(line)) << line;
    EXPECT_EQ(first.Lines().size(), firstCount);
    EXPECT_EQ(root.LogUtf8(), "");
}

// Without a log of its own the plug-in writes to the file at the module's
// log path, as it always has.
TEST(PluginLog, WithoutALogGivenThePluginWritesTheFile) {
    test::TempRoot root;
    Plugin plugin;
    plugin.Start(nullptr, HostMethod{}, HostMethod{});
    plugin.Stop();
    EXPECT_NE(root.LogUtf8().find(kStartLines[3]), std::string::npos) << root.LogUtf8();
}

}  // namespace
}  // namespace ormisto
