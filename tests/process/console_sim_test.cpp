// The pieces of console-sim: what its display shows, what terminal keys mean,
// its scripts, and its end of the line (echo, answers, when they may go).

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/text.h"
#include "consolesim/answer_gate.h"
#include "consolesim/console_line.h"
#include "consolesim/display_view.h"
#include "consolesim/file_tail.h"
#include "consolesim/key_decoder.h"
#include "consolesim/rts_watch.h"
#include "consolesim/screen.h"
#include "consolesim/script.h"
#include "simbus/console_logic.h"
#include "temp_root.h"

namespace ormisto::consolesim {
namespace {

using namespace std::chrono_literals;
using namespace text_literals;

// ---- display -----------------------------------------------------------

struct DisplayCase {
    std::string name;
    std::string text;  // Windows-1251
    // Zero-based cell number counted across both lines of twenty: 26 is row 1, column 6, and 39 is
    // the last cell. From 40 up there is no cell, so 40 and 255 both mean no cursor.
    uint8_t cursor;
    // The expected lines are UTF-8 and padded with blanks to twenty cells, so a missing pad fails
    // as surely as a wrong letter.
    std::string line1, line2;
    // Row and column, both from zero; nullopt when the cursor must not be shown.
    std::optional<std::pair<std::size_t, std::size_t>> cursorCell;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of a dump of the struct. It has to stay in the namespace of DisplayCase to be found.
void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.name;
}

class DisplayViewTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayViewTest, ShowsTwoLinesOfTwentyCells) {
    const auto& c = GetParam();
    const DisplayView view = RenderDisplay(c.text, c.cursor);
    EXPECT_EQ(view.Line(0), c.line1);
    EXPECT_EQ(view.Line(1), c.line2);
    // An ASSERT, because the checks below dereference view.cursor: going on after a mismatch would
    // read an empty optional.
    ASSERT_EQ(view.cursor.has_value(), c.cursorCell.has_value());
    if (c.cursorCell) {
        EXPECT_EQ(view.cursor->row, c.cursorCell->first);
        EXPECT_EQ(view.cursor->column, c.cursorCell->second);
    }
}

// The names become part of the test names, so they must be unique and made of letters and digits.
// In PinPromptMarkAndCursor the carriage return starts line two, byte 0x10 is drawn as one arrow
// cell, and two blanks, arrow, blank and two stars fill columns 0 to 5. Cursor 26 less the twenty
// cells of line one therefore lands on column 6, just after the stars.
INSTANTIATE_TEST_SUITE_P(
    Texts, DisplayViewTest,
    ::testing::Values(
        DisplayCase{"Greeting", std::string("   Здравствуйте!   \r  Поднесите  ключ"_cp), 255,
                    "   Здравствуйте!    ", "  Поднесите  ключ   ", std::nullopt},
        DisplayCase{"PinPromptMarkAndCursor", std::string("  Введите ПИН-код   \r  \x10 **"_cp), 26,
                    "  Введите ПИН-код   ", "  ► **              ",
                    std::make_pair(std::size_t{1}, std::size_t{6})},
        DisplayCase{"NozzleArrows", std::string("  ВЫБЕРИТЕ ВИД ГСМ  \r    \x1b  ДТ  \x1a  "_cp),
                    255, "  ВЫБЕРИТЕ ВИД ГСМ  ", "    ←  ДТ  →        ", std::nullopt},
        DisplayCase{"LongLinesAreCutAndAThirdLineIsNotShown",
                    "abcdefghijklmnopqrstuvwxyz\r12345678901234567890XY\rthird", 0,
                    "abcdefghijklmnopqrst", "12345678901234567890",
                    std::make_pair(std::size_t{0}, std::size_t{0})},
        DisplayCase{"NoLineBreakLeavesLineTwoBlank", "abc", 39, "abc                 ",
                    "                    ", std::make_pair(std::size_t{1}, std::size_t{19})},
        DisplayCase{"CursorBeyondTheDisplayIsNone", "abc\rdef", 40, "abc                 ",
                    "def                 ", std::nullopt},
        DisplayCase{"OtherControlBytesAreDots", std::string("a\x01\x7f\x98z"), 255,
                    "a···z               ", "                    ", std::nullopt}),
    [](const auto& param) { return param.param.name; });

// ---- the interactive screen ----------------------------------------------

TEST(ScreenTest, MarksTheActiveConsoleAndTheCursorCell) {
    Screen screen;
    screen.title = "Demo";
    for (const uint8_t device : {1, 2}) {
        ScreenConsole console;
        console.label = "Пульт " + std::to_string(device);
        console.device = device;
        // Cursor 25 is row 1, column 5: the blank right after two blanks, the arrow, a blank and
        // the star. That cell is the one expected in reverse video below.
        console.view = RenderDisplay(std::string("  Введите ПИН-код   \r  \x10 *"_cp), 25);
        console.visits = 7;
        // Only console 1 counts as polled, so the "нет опроса" expected below can come only from
        // console 2, although both have seven visits.
        console.polled = device == 1;
        screen.consoles.push_back(console);
    }
    // An index into consoles, not a device number: 1 is the second console, which has device
    // number 2.
    screen.active = 1;
    screen.samples = {{"ПИН 1234", "0000000012345678"}};
    screen.status = "ok";
    const std::string out = RenderScreen(screen);

    EXPECT_NE(out.find("│  Введите ПИН-код   │"), std::string::npos) << out;
    // The cursor's cell (after the star) in reverse video.
    EXPECT_NE(out.find("│  ► *\x1b[7m \x1b[0m"), std::string::npos) << out;
    EXPECT_EQ(out.find("▶ Пульт 1"), std::string::npos);
    EXPECT_NE(out.find("▶ Пульт 2"), std::string::npos);
    EXPECT_NE(out.find("устройство 2 · опросов: 7 · нет опроса"), std::string::npos);
    EXPECT_NE(out.find("F1/a\x1b[0m  0000000012345678  ПИН 1234"), std::string::npos);
}

// The demo's screen (three consoles, four sample keys, the station program's
// line) fits an 80 x 24 terminal exactly; a fourth console needs four rows more.
TEST(ScreenTest, NeedsEightyByTwentyFourForTheDemosScreen) {
    Screen screen;
    screen.title = "Demo";
    for (const uint8_t device : {1, 2, 3}) {
        ScreenConsole console;
        console.device = device;
        console.view = RenderDisplay(std::string("x\ry"), 255);
        screen.consoles.push_back(console);
    }
    // Four samples and three consoles are what the row count below rests on; another console adds
    // four rows.
    screen.samples.assign(4, SampleKey{"ПИН", "0000000012345678"});
    screen.host = "plug-in started";
    EXPECT_EQ(NeededSize(screen).columns, 80u);
    // A long status or host line is cut at the screen's edge, not wrapped.
    screen.status = std::string(100, 's');
    screen.host = std::string(100, 'h');
    const std::string out = RenderScreen(screen);
    // One blank and 79 letters make exactly 80 columns. The search for 80 letters in a row then
    // proves that no uncut copy is left anywhere. The host line keeps 63 letters, as the text
    // before it takes part of the same width.
    EXPECT_NE(out.find(" " + std::string(79, 's') + "\x1b[K"), std::string::npos) << out;
    EXPECT_EQ(out.find(std::string(80, 's')), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(63, 'h') + "\x1b[K"), std::string::npos) << out;
    EXPECT_EQ(out.find(std::string(64, 'h')), std::string::npos) << out;
    // Measured while status and host hold 100 characters each, so this also shows that long texts
    // do not add rows.
    EXPECT_EQ(NeededSize(screen).rows, 24u);
    screen.consoles.push_back(screen.consoles.back());
    EXPECT_EQ(NeededSize(screen).rows, 28u);
}

// ---- the station program's line --------------------------------------------

TEST(FileTailTest, ShowsTheLastWholeLineAndFollowsAFileReplaced) {
    // The process id keeps test programs running at the same time from writing to each other's
    // file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("file_tail_" + std::to_string(::getpid()) + ".out");
    FileTail tail(path.string());
    EXPECT_EQ(tail.Latest(), "") << "no file yet";
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before Latest reads it. The second line has no line end yet, so the first one is still the
    // latest whole line.
    std::ofstream(path) << "host-sim: plug-in started\nhost-sim: start asked";
    EXPECT_EQ(tail.Latest(), "host-sim: plug-in started") << "a line not ended yet waits";
    std::ofstream(path, std::ios::app) << " for dispenser 1: yes\n";
    EXPECT_EQ(tail.Latest(), "host-sim: start asked for dispenser 1: yes");
    // Opening without append empties the file, which then holds six bytes, fewer than were read
    // before. The tail has to notice the shrinking, or it would wait at its old position for bytes
    // that are not there.
    std::ofstream(path) << "again\n";
    EXPECT_EQ(tail.Latest(), "again") << "a shorter file is read from its start";
    std::filesystem::remove(path);
}

// ---- terminal keys ---------------------------------------------------------

using Kind = UiCommand::Kind;

struct KeysCase {
    std::string name;
    // Each chunk is one call of Feed, standing for one read from the terminal, so where a sequence
    // is cut between chunks matters.
    std::vector<std::string> chunks;  // as the terminal sent them
    // The number beside the kind depends on it: a key code for kKey, a sample's index from zero
    // for kIButton, a console's index from zero for kSelectConsole, and 0 for the rest.
    std::vector<UiCommand> commands;
};

void PrintTo(const KeysCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyDecoderTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(KeyDecoderTest, Decodes) {
    // One decoder takes all the chunks, since an unfinished sequence has to be kept from one Feed
    // to the next.
    KeyDecoder decoder;
    std::vector<UiCommand> got;
    for (const auto& chunk : GetParam().chunks) {
        const auto part = decoder.Feed(chunk);
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, GetParam().commands);
}

// A chunk that is just ESC is decided at once as cancel, while "\x1b[1" is held until "5~"
// completes it as F5, the first console. F6 is "\x1b[17~" and picks index 1. An unknown sequence
// is swallowed up to its final "~", so from "\x1b[99~5" only the digit 5 comes through and the 99
// does not turn into key presses.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoderTest,
    ::testing::Values(
        KeysCase{"DigitsWithZeroAsTen",
                 {"1904"},
                 {{Kind::kKey, 1}, {Kind::kKey, 9}, {Kind::kKey, 10}, {Kind::kKey, 4}}},
        KeysCase{
            "EnterCancelStop", {"\r\x7fs"}, {{Kind::kKey, 16}, {Kind::kKey, 14}, {Kind::kKey, 13}}},
        KeysCase{"EscAloneIsCancel", {"\x1b"}, {{Kind::kKey, 14}}},
        KeysCase{"ArrowsAreTheArrowKeys",
                 {"\x1b[D\x1b[C<>"},
                 {{Kind::kKey, 11}, {Kind::kKey, 12}, {Kind::kKey, 11}, {Kind::kKey, 12}}},
        KeysCase{
            "FunctionKeysOfXtermTmuxAndLinux",
            {"\x1bOP\x1b[12~\x1b[[C\x1bOS"},
            {{Kind::kIButton, 0}, {Kind::kIButton, 1}, {Kind::kIButton, 2}, {Kind::kIButton, 3}}},
        KeysCase{"LettersPresentSamplesToo", {"ad"}, {{Kind::kIButton, 0}, {Kind::kIButton, 3}}},
        KeysCase{"ConsoleSwitching",
                 {"\t\x1b[Z\x1b[B\x1b[A\x1b[17~"},
                 {{Kind::kNextConsole, 0},
                  {Kind::kPrevConsole, 0},
                  {Kind::kNextConsole, 0},
                  {Kind::kPrevConsole, 0},
                  {Kind::kSelectConsole, 1}}},
        KeysCase{"QuitWithQOrCtrlC", {"q\x03"}, {{Kind::kQuit, 0}, {Kind::kQuit, 0}}},
        KeysCase{"SequenceSplitAcrossReads", {"\x1b[1", "5~"}, {{Kind::kSelectConsole, 0}}},
        KeysCase{"UnknownSequenceIsDropped", {"\x1b[99~5"}, {{Kind::kKey, 5}}}),
    [](const auto& param) { return param.param.name; });

// ---- scripts -----------------------------------------------------------

TEST(ScriptTest, ParsesEveryStep) {
    std::istringstream in(
        "# a customer\n"
        "timeout 5\n"
        "\n"
        "wait 1   Введите ПИН-код  \n"
        "key 2 enter cancel stop left -> 15\n"
        "type 1 1230\n"
        "ibutton 3 0000000012345678\n"
        "sleep-visits 1 4\n"
        "expect 1 ok\n"
        "read 1 600\n");
    const auto steps = ParseScript(in);
    // Ten lines give eight steps: the comment and the blank line give none, but timeout is a step
    // of its own, with its seconds turned into 5000 ms.
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[0].bound, 5000ms);
    EXPECT_EQ(steps[1].kind, ScriptStep::Kind::kWait);
    // Counted in lines of the script, with comments and blank lines included, so that a message
    // points at the place a person sees in an editor.
    EXPECT_EQ(steps[1].line, 4);
    EXPECT_EQ(steps[1].text, "Введите ПИН-код");
    EXPECT_EQ(steps[2].device, 2);
    // Names and plain numbers mix freely in one key step, and "->" is a name too: it gives 12, the
    // right arrow.
    EXPECT_EQ(steps[2].keys, (std::vector<uint8_t>{16, 14, 13, 11, 12, 15}));
    // A typed 0 is key 10, as on the terminal, so "1230" ends in 10.
    EXPECT_EQ(steps[3].keys, (std::vector<uint8_t>{1, 2, 3, 10}));
    // The station's id text is the key's bytes from the last to the first.
    EXPECT_EQ(steps[4].id, (std::array<uint8_t, 8>{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0}));
    EXPECT_EQ(steps[5].count, 4u);
    EXPECT_EQ(steps[6].kind, ScriptStep::Kind::kExpect);
    EXPECT_EQ(steps[7].kind, ScriptStep::Kind::kRead);
    // The read step carries its own bound in milliseconds, unlike timeout, which is given in
    // seconds.
    EXPECT_EQ(steps[7].bound, 600ms);
}

TEST(ScriptTest, ErrorsNameTheirLine) {
    // Each script comes with the start of its message. The first has a good line before the bad
    // one, to show that the number is that of the faulty line and not just 1.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"wait 1 x\nfly 1 x\n", "line 2: unknown step"},
        {"wait x text\n", "line 1: not a device number"},
        {"key 1 16 enterr\n", "line 1: unknown key"},
        {"key 1\n", "line 1: key wants"},
        {"type 1 12a\n", "line 1: type wants digits"},
        {"ibutton 1 12345678\n", "line 1: an iButton id has 16"},
        {"ibutton 1 00000000123456G8\n", "line 1: an iButton id has 16"},
        {"sleep-visits 1 0\n", "line 1: sleep-visits wants"},
        {"read 1 soon\n", "line 1: read wants milliseconds"},
        {"wait 1\n", "line 1: wait wants a text"},
    };
    for (const auto& [script, message] : cases) {
        std::istringstream in(script);
        try {
            ParseScript(in);
            // Reached only when ParseScript did not throw; without it an accepted bad script would
            // pass unnoticed.
            ADD_FAILURE() << "accepted: " << script;
        } catch (const ScriptError& e) {
            // rfind with position 0 matches only at the very start, so this is a prefix check and
            // the rest of the message may change freely.
            EXPECT_EQ(std::string(e.what()).rfind(message, 0), 0u) << e.what();
        }
    }
}

// ---- the line ------------------------------------------------------------

std::vector<uint8_t> DisplayFrame(uint8_t toggle, uint8_t device, std::string_view text,
                                  uint8_t cursor = 255) {
    std::vector<uint8_t> payload;
    // Two bytes more than the text: the payload kind in front and the cursor behind.
    payload.reserve(text.size() + 2);
    payload.push_back(simbus::kTextCursorPayload);
    for (const char c : text) payload.push_back(static_cast<uint8_t>(c));
    payload.push_back(cursor);
    return simbus::BuildFrame(toggle, device, 0x0D, payload);
}

class LineTest : public ::testing::Test {
  protected:
    // Returns the bytes the line sends back at once, its echo; an answer is fetched separately
    // with TakeAnswer.
    std::vector<uint8_t> Hear(const std::vector<uint8_t>& bytes) {
        return line_.Hear(bytes.data(), bytes.size(), Clock::now());
    }

    ConsoleLine line_{{{1, "one"}, {2, "two"}}, {}};
};

TEST_F(LineTest, EchoesEveryByteAndAnswersItsOwnConsolesOnly) {
    const std::vector<uint8_t> noise = {0x55, 0x03, 0xFF};
    EXPECT_EQ(Hear(noise), noise);
    EXPECT_FALSE(line_.AnswerWaiting());

    auto foreign = DisplayFrame(1, 7, "x");
    EXPECT_EQ(Hear(foreign), foreign);
    EXPECT_FALSE(line_.AnswerWaiting());

    auto broken = DisplayFrame(1, 1, "x");
    // One flipped bit spoils a frame that console 1 would otherwise have answered.
    broken.back() ^= 0x01;
    Hear(broken);
    EXPECT_FALSE(line_.AnswerWaiting());
    // Exactly one: neither the noise nor the good frame for device 7 counts as bad.
    EXPECT_EQ(line_.BadFrames(), 1u);

    Hear(DisplayFrame(1, 2, "hello\rworld", 3));
    ASSERT_TRUE(line_.AnswerWaiting());
    const auto answer = line_.TakeAnswer();
    // The answer repeats the toggle and device number of the frame it answers; its payload is
    // empty because no key or iButton was queued.
    EXPECT_EQ(answer, simbus::BuildFrame(1, 2, 0x0D, {}));
    EXPECT_FALSE(line_.AnswerWaiting());
    EXPECT_EQ(line_.Find(2)->logic.Display(), "hello\rworld");
    EXPECT_EQ(line_.Find(2)->logic.Cursor(), 3);
    EXPECT_EQ(line_.Find(2)->frames, 1u);
    EXPECT_EQ(line_.Find(1)->frames, 0u);
}

TEST(LineOnABusTest, OwnAnswerHeardBackIsNotTakenForAFrame) {
    ConsoleLine::Options options;
    // On a shared bus the sender hears its own bytes anyway, so the line must not echo them as
    // well.
    options.echo = false;
    ConsoleLine line({{1, "one"}}, options);
    const auto frame = DisplayFrame(1, 1, "x");
    EXPECT_TRUE(line.Hear(frame.data(), frame.size(), Clock::now()).empty());
    line.Find(1)->logic.QueueKeyPair(5, 0);
    const auto answer = line.TakeAnswer();
    ASSERT_FALSE(answer.empty());
    // An answer is built like a frame from the host and bears the same device number, so a line
    // that did not skip its own bytes would answer itself. The frame count staying at 1 shows that
    // it did skip them.
    line.Hear(answer.data(), answer.size(), Clock::now());  // the bus gives it back
    EXPECT_FALSE(line.AnswerWaiting());
    EXPECT_EQ(line.Find(1)->frames, 1u);
}

// ---- script runner over the line -----------------------------------------

TEST_F(LineTest, ScriptWaitsForTheDisplayAndSendsKeysInTheNextAnswer) {
    std::istringstream in(
        "timeout 10\n"
        "wait 1 Ready\n"
        "type 1 42\n"
        "ibutton 1 0000000012345678\n"
        "sleep-visits 1 1\n"
        "expect 1 Next\n");
    ScriptRunner runner(ParseScript(in));
    // The runner is given the time with each call, so the test moves the clock by adding to t0 and
    // never sleeps.
    const auto t0 = Clock::now();
    EXPECT_EQ(runner.Advance(line_, t0), ScriptRunner::State::kRunning);
    ASSERT_TRUE(runner.Deadline().has_value());
    EXPECT_EQ(*runner.Deadline(), t0 + 10s);

    Hear(DisplayFrame(1, 1, "Ready"));
    // The first frame's answer is taken before the runner queues anything, so the keys have to go
    // out with the answer to the next frame.
    line_.TakeAnswer();
    // One call runs on through every step that need not wait: the wait is met, the digits and the
    // iButton are queued, and it stops at sleep-visits.
    EXPECT_EQ(runner.Advance(line_, t0 + 1s),
              ScriptRunner::State::kRunning);  // now counting visits
    // This frame does double duty: it is the one visit that sleep-visits counts, and its text
    // meets the last expect.
    Hear(DisplayFrame(2, 1, "Next"));
    const auto answer = line_.TakeAnswer();
    // A keypad block with 4 and 2, then the iButton block.
    const std::vector<uint8_t> blocks = {1, 4,    0,    2,    0,    0, 0, 0, 0,
                                         2, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    EXPECT_EQ(answer, simbus::BuildFrame(2, 1, 0x0D, blocks));
    EXPECT_EQ(runner.Advance(line_, t0 + 2s), ScriptRunner::State::kDone);
}

TEST_F(LineTest, AWaitPastItsBoundFailsNamingItsLine) {
    std::istringstream in("timeout 1\n# nothing yet\nwait 2 Never\n");
    ScriptRunner runner(ParseScript(in));
    const auto t0 = Clock::now();
    EXPECT_EQ(runner.Advance(line_, t0), ScriptRunner::State::kRunning);
    EXPECT_EQ(runner.Advance(line_, t0 + 999ms), ScriptRunner::State::kRunning);
    // The bound runs from the first Advance that meets the wait, and its end is included: 999 ms
    // still runs, 1 s fails.
    EXPECT_EQ(runner.Advance(line_, t0 + 1s), ScriptRunner::State::kFailed);
    EXPECT_EQ(runner.Failure().rfind("line 3: no \"Never\"", 0), 0u) << runner.Failure();
}

TEST_F(LineTest, AStepForAConsoleNotOnTheLineFails) {
    std::istringstream in("key 9 enter\n");
    ScriptRunner runner(ParseScript(in));
    // Fails on the first call instead of waiting, as no passing of time can bring device 9 onto
    // the line.
    EXPECT_EQ(runner.Advance(line_, Clock::now()), ScriptRunner::State::kFailed);
    EXPECT_NE(runner.Failure().find("no console with device number 9"), std::string::npos);
}

// ---- when an answer may go -------------------------------------------------

class AnswerGateTest : public ::testing::Test {
  protected:
    void Record(unsigned pty, const char* side, const char* line, int on) {
        // Writes one record such as "7 slave RTS 1 123456789". The stream closes with the
        // statement, so the whole line is in the file before the caller refreshes a watch.
        std::ofstream(events_, std::ios::app)
            << pty << ' ' << side << ' ' << line << ' ' << on << " 123456789\n";
    }

    test::TempRoot root_;
    // Has to stay below root_: members are initialised in the order of declaration, and this path
    // is built from root_.
    std::filesystem::path events_ = root_.Path() / "lines.log";
    // First the turnaround an answer waits after the frame's end, then how long the host waits
    // before an answer is given up.
    AnswerGate::Timing timing_{2ms, 200ms};
};

TEST_F(AnswerGateTest, WithoutRtsRecordsTheAnswerGoesATurnaroundAfterTheFrame) {
    AnswerGate gate(nullptr, timing_);
    const auto end = Clock::now();
    EXPECT_EQ(gate.Decide(end), AnswerGate::Decision::kNothing);
    gate.Arm(end);
    EXPECT_EQ(gate.NextCheck(), end + 2ms);
    EXPECT_EQ(gate.Decide(end + 1ms), AnswerGate::Decision::kWait);
    EXPECT_EQ(gate.Decide(end + 2ms), AnswerGate::Decision::kSend);
    // Sending disarms the gate, so each Arm lets one answer go at most.
    EXPECT_EQ(gate.Decide(end + 3ms), AnswerGate::Decision::kNothing);
}

TEST_F(AnswerGateTest, WithRtsRecordsTheAnswerWaitsForRtsToDrop) {
    Record(7, "slave", "RTS", 1);  // an earlier pair with this number
    RtsWatch rts(events_, 7);
    AnswerGate gate(&rts, timing_);
    const auto end = Clock::now();

    Record(7, "slave", "RTS", 1);
    // This record and the next two would each switch pair 7 off if the watch ignored the pair
    // number, the side or the name of the line.
    Record(8, "slave", "RTS", 0);   // another pair
    Record(7, "master", "RTS", 0);  // the far side's own line
    Record(7, "slave", "DTR", 0);
    rts.Refresh();
    ASSERT_TRUE(rts.Known());
    gate.Arm(end);
    // 150 ms is far beyond the 2 ms turnaround, so only RTS still being on holds the answer back.
    EXPECT_EQ(gate.Decide(end + 150ms), AnswerGate::Decision::kWait);
    // While RTS is on, the next time to look is the moment of giving up; a drop before that shows
    // as growth of the file.
    EXPECT_EQ(gate.NextCheck(), end + 200ms);

    Record(7, "slave", "RTS", 0);
    rts.Refresh();
    // The same moment as the wait above: the new record alone changes the decision.
    EXPECT_EQ(gate.Decide(end + 150ms), AnswerGate::Decision::kSend);
}

TEST_F(AnswerGateTest, AnAnswerIsGivenUpWhileRtsStaysOnPastTheHostsWait) {
    RtsWatch rts(events_, 3);
    EXPECT_FALSE(rts.Known());  // records before the watch began are passed over
    AnswerGate gate(&rts, timing_);
    Record(3, "slave", "RTS", 1);
    rts.Refresh();
    const auto end = Clock::now();
    gate.Arm(end);
    EXPECT_EQ(gate.Decide(end + 199ms), AnswerGate::Decision::kWait);
    EXPECT_EQ(gate.Decide(end + 200ms), AnswerGate::Decision::kGiveUp);
}

TEST_F(AnswerGateTest, TheWatchIsWokenWhenTheFileGrows) {
    RtsWatch rts(events_, 3);
    pollfd p{rts.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    Record(3, "slave", "RTS", 1);
    // Up to ten seconds for a busy machine, though poll returns as soon as the growth is reported.
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    rts.Refresh();
    EXPECT_TRUE(rts.On());
    // Refresh must also empty the descriptor; otherwise poll would keep returning at once and a
    // loop built on it would spin.
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

}  // namespace
}  // namespace ormisto::consolesim
