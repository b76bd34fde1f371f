/*
 * Pins the JSON form of calls and answers in both directions, down to the exact text sent.
 * Variants hold strings in Windows-1251 while the wire is UTF-8, so expectations are built with
 * Text and _cp. EncodeCall turns a method and its arguments into a line; DecodeAnswer returns the
 * result and overwrites the caller's arguments only when the whole answer is good. Failures come
 * in two kinds, which the tests keep apart: EStationServerError for an error the server reported,
 * and Exception for an answer that cannot be read or a value that cannot be sent.
 */
#include "station/station_wire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/text.h"
#include "exception_message.h"

namespace ormisto {
namespace {

using namespace text_literals;
using Json = nlohmann::json;

Variant Text(std::string_view cp1251) {
    return Variant(std::string(cp1251));
}

struct MappingCase {
    Variant variant;
    std::string wire;  // as the wire writes it
};

// Both directions: the variant is written as `wire`, and `wire` reads back as the variant.
TEST(StationWireTest, VariantsMapToJsonAndBack) {
    const MappingCase cases[] = {
        {Variant(), "null"},
        {Variant(true), "true"},
        {Variant(false), "false"},
        {Variant(int32_t{0}), "0"},
        {Variant(std::numeric_limits<int32_t>::min()), "-2147483648"},
        {Variant(std::numeric_limits<int32_t>::max()), "2147483647"},
        {Variant(20.0), "20.0"},  // a real stays a real on the wire
        {Variant(-0.5), "-0.5"},
        {Variant(""), "\"\""},
        {Text("ДТ АИ-95 Ё №"_cp), "\"ДТ АИ-95 Ё №\""},
        {Variant(VariantArray{}), "[]"},
        {Variant(VariantArray{
             Variant(int32_t{1}),
             Variant(VariantArray{Variant(2.5), Variant(VariantArray{Text("Ведомость"_cp)})}),
             Variant()}),
         "[1,[2.5,[\"Ведомость\"]],null]"},
    };
    for (const auto& c : cases) {
        // Compared as text because the JSON numbers 20 and 20.0 are equal as values, which would
        // hide a real written as an integer.
        EXPECT_EQ(VariantToJson(c.variant).dump(), c.wire);
        EXPECT_EQ(VariantFromJson(Json::parse(c.wire)), c.variant) << c.wire;
    }
}

TEST(StationWireTest, ReadingTellsIntegersFromReals) {
    EXPECT_EQ(VariantFromJson(Json::parse("5")), Variant(int32_t{5}));
    EXPECT_EQ(VariantFromJson(Json::parse("5.0")), Variant(5.0));
    EXPECT_EQ(VariantFromJson(Json::parse("1e3")), Variant(1000.0));
    EXPECT_EQ(VariantFromJson(Json::parse("-1")), Variant(int32_t{-1}));
}

TEST(StationWireTest, WhatNoVariantCarriesIsRefused) {
    // 2147483648 and -2147483649 are one step outside int32_t, and 4294967296 would become 0 if
    // cut to 32 bits. An object is refused inside an array as well.
    for (const char* wire : {"4294967296", "2147483648", "-2147483649", "{\"a\":1}", "[1,{}]"})
        EXPECT_THROW(VariantFromJson(Json::parse(wire)), Exception) << wire;
    // JSON has no infinity or NaN, and the library dumps them as null, which would read back as an
    // empty variant.
    EXPECT_THROW(VariantToJson(Variant(std::numeric_limits<double>::infinity())), Exception);
    EXPECT_THROW(VariantToJson(Variant(VariantArray{Variant(std::nan(""))})), Exception);
}

TEST(StationWireTest, TextOutsideWindows1251BecomesQuestionMarks) {
    // The Chinese character has no place in the code page and becomes one question mark, though it
    // takes three bytes in UTF-8; the euro sign has a place and stays.
    EXPECT_EQ(VariantFromJson(Json::parse("\"中€\"")), Text("?€"_cp));
    // The one undefined byte of the code page survives the round trip.
    const Variant odd(std::string("\x98", 1));
    EXPECT_EQ(VariantFromJson(VariantToJson(odd)), odd);
}

TEST(StationWireTest, RequestLine) {
    const std::string line = EncodeCall(
        "CommandTrkEx2", {Variant(int32_t{10}), Variant(20.0), Text("ДТ"_cp), Variant()});
    // The JSON object keeps its keys sorted, so "args" comes before "method" whatever order they
    // are set in.
    EXPECT_EQ(line, R"({"args":[10,20.0,"ДТ",null],"method":"CommandTrkEx2"})");
    EXPECT_EQ(EncodeCall("GetAZSConfig", {}), R"({"args":[],"method":"GetAZSConfig"})");
}

TEST(StationWireTest, AnswerWritesTheArgumentsBack) {
    // `args` goes in and comes out: DecodeAnswer replaces both elements here, and the 9 left by
    // the first call is what the second call must keep.
    std::vector<Variant> args{Variant(int32_t{4}), Variant()};
    EXPECT_EQ(DecodeAnswer(R"({"result":[7],"args":[9,"готово"]})", args),
              Variant(VariantArray{Variant(int32_t{7})}));
    EXPECT_EQ(args, (std::vector<Variant>{Variant(int32_t{9}), Text("готово"_cp)}));

    // Without "args" they stay as they were.
    EXPECT_EQ(DecodeAnswer(R"({"result":null})", args), Variant());
    EXPECT_EQ(args[0], Variant(int32_t{9}));
}

TEST(StationWireTest, ErrorAnswerCarriesTheServersText) {
    std::vector<Variant> args{Variant(int32_t{1})};
    try {
        // The answer carries arguments too, but with an error they are not written back: 1 stays,
        // not 5.
        DecodeAnswer(R"({"error":"ТРК неисправна","args":[5]})", args);
        FAIL() << "no exception";
    } catch (const EStationServerError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("ТРК неисправна"_cp));
    }
    EXPECT_EQ(args[0], Variant(int32_t{1}));
}

struct MalformedCase {
    const char* line;
    const char* fault;  // part of the message
};

TEST(StationWireTest, MalformedAnswersLeaveTheArgumentsAlone) {
    // In [1,99999999999] only the second element is out of range, so writing the arguments back
    // one at a time would already have changed the first. The two-element `args` below is what
    // makes lists of one and three wrong.
    const MalformedCase cases[] = {
        {"", "не JSON"},
        {"not json", "не JSON"},
        {"{\"result\":true", "не JSON"},
        {"[true]", "не объект JSON"},
        {"{}", "нет ни \"result\", ни \"error\""},
        {"{\"error\":5}", "\"error\" не строка"},
        {"{\"result\":{\"a\":1}}", "не является вариантом"},
        {"{\"result\":1,\"args\":[1]}", "\"args\" не массив из 2 аргументов"},
        {"{\"result\":1,\"args\":[1,2,3]}", "\"args\" не массив из 2 аргументов"},
        {"{\"result\":1,\"args\":{\"0\":1}}", "\"args\" не массив"},
        {"{\"result\":1,\"args\":[1,99999999999]}", "за пределами 32 бит"},
        {"{\"result\":\"\xff\"}", "не JSON"},  // not UTF-8
        {"{\"id\":\"7\",\"result\":1}", "\"id\" не номер запроса"},
        {"{\"id\":-1,\"result\":1}", "\"id\" не номер запроса"},
        {"{\"id\":1.5,\"result\":1}", "\"id\" не номер запроса"},
    };
    for (const auto& c : cases) {
        std::vector<Variant> args{Variant(int32_t{2}), Variant(int32_t{10})};
        try {
            DecodeAnswer(c.line, args);
            ADD_FAILURE() << "no exception for " << c.line;
        } catch (const EStationServerError&) {
            // Caught ahead of Exception so that a malformed line reported as the server's own
            // error fails the test.
            ADD_FAILURE() << "taken for an error answer: " << c.line;
        } catch (const Exception& e) {
            EXPECT_NE(Cp1251ToUtf8(e.what()).find(c.fault), std::string::npos)
                << c.line << " -> " << Cp1251ToUtf8(e.what());
        }
        EXPECT_EQ(args, (std::vector<Variant>{Variant(int32_t{2}), Variant(int32_t{10})}))
            << c.line;
    }
}

TEST(StationWireTest, RequestsCarryTheirIdAndAnswersGiveItBack) {
    EXPECT_EQ(EncodeCall("LockTrk", {Variant(int32_t{2}), Variant(int32_t{10})}, 7),
              R"({"args":[2,10],"id":7,"method":"LockTrk"})");
    EXPECT_EQ(ParseAnswer(R"({"id":7,"result":true})").id, 7u);
    EXPECT_EQ(ParseAnswer(R"({"id":7,"error":"x"})").id, 7u);
    EXPECT_EQ(ParseAnswer(R"({"result":true})").id, std::nullopt);
    // An answer's id does not matter to DecodeAnswer: matching is the connection's job.
    std::vector<Variant> args;
    EXPECT_EQ(DecodeAnswer(R"({"id":99,"result":5})", args), Variant(int32_t{5}));
}

// Wraps the integer 1 in `levels` arrays: 2 gives [[1]], 0 the bare integer. NestedJson writes the
// same shape as text.
Variant NestedVariant(int levels) {
    Variant v(int32_t{1});
    for (int i = 0; i < levels; ++i) v = Variant(VariantArray{std::move(v)});
    return v;
}

std::string NestedJson(std::size_t levels) {
    return std::string(levels, '[') + "1" + std::string(levels, ']');
}

std::string Repeated(std::string_view part, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += part;
    return out;
}

TEST(StationWireTest, NestingIsBoundedBothWays) {
    const Variant deepest = NestedVariant(kMaxVariantDepth);
    EXPECT_EQ(VariantFromJson(VariantToJson(deepest)), deepest);
    const std::string deepestWire = NestedJson(kMaxVariantDepth);
    std::vector<Variant> args{Variant()};
    // The limit counts from each value: in "args" this one sits inside the answer object and the
    // argument array as well and still passes.
    EXPECT_EQ(
        DecodeAnswer(R"({"result":)" + deepestWire + R"(,"args":[)" + deepestWire + "]}", args),
        deepest);
    EXPECT_EQ(args[0], deepest);

    // The limit is written out as 32 here, so a change of kMaxVariantDepth needs this text changed
    // too.
    const std::string tooDeep = "массивы вложены глубже 32 уровней";
    EXPECT_EQ(test::MessageUtf8Of([&] { VariantToJson(NestedVariant(kMaxVariantDepth + 1)); }),
              tooDeep + ": не отправить");
    EXPECT_EQ(test::MessageUtf8Of([&] { EncodeCall("X", {NestedVariant(kMaxVariantDepth + 1)}); }),
              tooDeep + ": не отправить");
    EXPECT_EQ(test::MessageUtf8Of(
                  [&] { VariantFromJson(Json::parse(NestedJson(kMaxVariantDepth + 1))); }),
              tooDeep);
    // The unclosed lines are not valid JSON either, yet the depth error is expected: the limit has
    // to stop the parse before the end is reached. In the last line objects count towards the
    // depth too.
    const std::string lines[] = {
        R"({"result":)" + NestedJson(kMaxVariantDepth + 1) + "}",
        R"({"result":1,"args":[)" + NestedJson(kMaxVariantDepth + 1) + "]}",
        // 100 KB of brackets, never closed or closed: refused, not a stack overflow.
        R"({"result":)" + std::string(100000, '['),
        R"({"result":)" + NestedJson(50000) + "}",
        R"({"result":[)" + Repeated(R"({"a":)", 20000),
    };
    for (const std::string& line : lines) {
        args = {Variant()};
        EXPECT_EQ(test::MessageUtf8Of([&] { DecodeAnswer(line, args); }), tooDeep)
            << line.substr(0, 40);
        EXPECT_EQ(args[0], Variant());
    }
}

TEST(StationWireTest, AnErrorTextLosesItsControlCharacters) {
    std::vector<Variant> args;
    try {
        DecodeAnswer("{\"error\":\"нет связи\\r\\n14.12.2026 - принят\\t\\u007f\"}", args);
        FAIL() << "no exception";
    } catch (const EStationServerError& e) {
        // Each control character becomes one question mark, so CR LF gives two and the text stays
        // on one line.
        EXPECT_EQ(std::string(e.what()), std::string("нет связи??14.12.2026 - принят??"_cp));
    }
}

}  // namespace
}  // namespace ormisto
