/*
 * Checks the text the program exchanges with the station server: a call goes out as JSON with the
 * method and its arguments, and the answer brings back a result, changed arguments or an error.
 * Text is Windows-1251 in a variant and UTF-8 on the wire, so the conversion happens while
 * variants are mapped. A failure the server reports raises EStationServerError, while an answer
 * that cannot be read raises a different Exception, so a caller can tell the two apart.
 */
#include "host/station_wire.h"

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
    // Comparing the written text catches a change of type as well as of value: 20.0 written as 20
    // would be read back as an integer.
    for (const auto& c : cases) {
        EXPECT_EQ(VariantToJson(c.variant).dump(), c.wire);
        EXPECT_EQ(VariantFromJson(Json::parse(c.wire)), c.variant) << c.wire;
    }
}

TEST(StationWireTest, ReadingTellsIntegersFromReals) {
    EXPECT_EQ(VariantFromJson(Json::parse("5")), Variant(int32_t{5}));
    EXPECT_EQ(VariantFromJson(Json::parse("5.0")), Variant(5.0));
    // The exponent alone makes this a real, although 1000 is a whole number.
    EXPECT_EQ(VariantFromJson(Json::parse("1e3")), Variant(1000.0));
    EXPECT_EQ(VariantFromJson(Json::parse("-1")), Variant(int32_t{-1}));
}

TEST(StationWireTest, WhatNoVariantCarriesIsRefused) {
    // 2147483648 and -2147483649 lie one step outside int32_t. 4294967296 is 2 to the power 32,
    // which plain narrowing would turn into 0. The last case shows that the refusal reaches into
    // nested arrays.
    for (const char* wire : {"4294967296", "2147483648", "-2147483649", "{\"a\":1}", "[1,{}]"})
        EXPECT_THROW(VariantFromJson(Json::parse(wire)), Exception) << wire;
    // JSON has no infinity or NaN, and nlohmann::json writes them as null, which would read back
    // as an empty variant instead of failing.
    EXPECT_THROW(VariantToJson(Variant(std::numeric_limits<double>::infinity())), Exception);
    EXPECT_THROW(VariantToJson(Variant(VariantArray{Variant(std::nan(""))})), Exception);
}

TEST(StationWireTest, TextOutsideWindows1251BecomesQuestionMarks) {
    // The code page has no place for 中 but does have €, so only the first is replaced.
    EXPECT_EQ(VariantFromJson(Json::parse("\"中€\"")), Text("?€"_cp));
    // The one undefined byte of the code page survives the round trip.
    const Variant odd(std::string("\x98", 1));
    EXPECT_EQ(VariantFromJson(VariantToJson(odd)), odd);
}

TEST(StationWireTest, RequestLine) {
    const std::string line = EncodeCall(
        "CommandTrkEx2", {Variant(int32_t{10}), Variant(20.0), Text("ДТ"_cp), Variant()});
    // Compared as a whole, so key order counts too: args stands before method, and the line
    // carries no line end.
    EXPECT_EQ(line, R"({"args":[10,20.0,"ДТ",null],"method":"CommandTrkEx2"})");
    EXPECT_EQ(EncodeCall("GetAZSConfig", {}), R"({"args":[],"method":"GetAZSConfig"})");
}

TEST(StationWireTest, AnswerWritesTheArgumentsBack) {
    std::vector<Variant> args{Variant(int32_t{4}), Variant()};
    EXPECT_EQ(DecodeAnswer(R"({"result":[7],"args":[9,"готово"]})", args),
              Variant(VariantArray{Variant(int32_t{7})}));
    // The vector is both input and output: 4 and the empty variant are overwritten in place by the
    // server's values, while the result is returned.
    EXPECT_EQ(args, (std::vector<Variant>{Variant(int32_t{9}), Text("готово"_cp)}));

    // Without "args" they stay as they were.
    EXPECT_EQ(DecodeAnswer(R"({"result":null})", args), Variant());
    EXPECT_EQ(args[0], Variant(int32_t{9}));
}

TEST(StationWireTest, ErrorAnswerCarriesTheServersText) {
    std::vector<Variant> args{Variant(int32_t{1})};
    try {
        // The answer also carries args, but an error leaves the caller's 1 alone and does not take
        // the 5.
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
    const MalformedCase cases[] = {
        {"", "not JSON"},
        {"not json", "not JSON"},
        {"{\"result\":true", "not JSON"},
        {"[true]", "not a JSON object"},
        {"{}", "neither \"result\" nor \"error\""},
        {"{\"error\":5}", "\"error\" is not a string"},
        {"{\"result\":{\"a\":1}}", "is not a variant"},
        {"{\"result\":1,\"args\":[1]}", "\"args\" is not an array of 2 arguments"},
        {"{\"result\":1,\"args\":[1,2,3]}", "\"args\" is not an array of 2 arguments"},
        {"{\"result\":1,\"args\":{\"0\":1}}", "\"args\" is not an array"},
        {"{\"result\":1,\"args\":[1,99999999999]}", "beyond 32 bits"},
        {"{\"result\":\"\xff\"}", "not JSON"},  // not UTF-8
    };
    for (const auto& c : cases) {
        // Two arguments, so lists of one or three elements have the wrong size. With 99999999999
        // the first element is good and only the second fails, yet the vector must still hold 2
        // and 10: the whole list has to be decoded before any of it is stored.
        std::vector<Variant> args{Variant(int32_t{2}), Variant(int32_t{10})};
        try {
            DecodeAnswer(c.line, args);
            ADD_FAILURE() << "no exception for " << c.line;
        } catch (const EStationServerError&) {
            ADD_FAILURE() << "taken for an error answer: " << c.line;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos)
                << c.line << " -> " << e.what();
        }
        EXPECT_EQ(args, (std::vector<Variant>{Variant(int32_t{2}), Variant(int32_t{10})}))
            << c.line;
    }
}

TEST(StationWireTest, DeepNestingIsRefusedNotFollowed) {
    // Deep enough to run a recursive decoder off its stack.
    const int depth = 100000;
    // The brackets are balanced, so this is well-formed JSON and its depth is the only ground for
    // refusal.
    const std::string line =
        R"({"result":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    std::vector<Variant> args;
    // If nothing is thrown, MessageOf returns a text without the words sought, so the check fails
    // in that case too.
    EXPECT_NE(test::MessageOf([&] { DecodeAnswer(line, args); }).find("nested deeper"),
              std::string::npos);
}

}  // namespace
}  // namespace ormisto
