/*
 * Fixes how a Variant converts to an integer, real, boolean or string, and how array access is
 * checked. A value that cannot be converted throws instead of giving a default, while an empty
 * variant converts to 0, false or an empty string. Text is read as a number with either decimal
 * mark and with spaces around it. Two rules are easy to miss: true is -1 as a number, and halves
 * round to the even neighbour.
 */
#include "station/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/errors.h"
#include "base/text.h"
#include "exception_message.h"

namespace ormisto {
namespace {

using namespace text_literals;

struct IntegerCase {
    Variant from;
    int32_t expected;
};

TEST(VariantTest, ToIntegerAsTheOleVariantDoes) {
    // Text goes through the same rounding: " 12,5 " is read as 12.5 and gives 12. 2147483647.4 is
    // above the largest integer but rounds back into range.
    const IntegerCase cases[] = {
        {Variant(), 0},      {Variant(true), -1},  // VARIANT_TRUE
        {Variant(false), 0}, {Variant(int32_t{-7}), -7},
        {Variant(2.5), 2},  // half to even
        {Variant(3.5), 4},   {Variant(-2.5), -2},
        {Variant(12.6), 13}, {Variant(2147483647.4), 2147483647},
        {Variant("42"), 42}, {Variant(" 12,5 "), 12},
        {Variant("+3"), 3},  {Variant("-1e2"), -100},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.from.AsInteger(), c.expected) << testing::PrintToString(c.from.value.index());
}

TEST(VariantTest, ToIntegerRefusesWhatIsNoNumberOrTooLarge) {
    // 2147483647.5 rounds to the even 2147483648, one past the range, where 2147483647.4 still
    // passes above. "inf" and "nan" are refused although common number parsers take them.
    const Variant cases[] = {Variant("abc"),
                             Variant(""),
                             Variant("inf"),
                             Variant("nan"),
                             Variant("1 2"),
                             Variant("3000000000"),
                             Variant(2147483647.5),
                             Variant(-3e9),
                             Variant(std::numeric_limits<double>::quiet_NaN()),
                             Variant(VariantArray{Variant(int32_t{1})})};
    for (const auto& v : cases) EXPECT_THROW(v.AsInteger(), Exception) << v.AsString();
}

using test::MessageOf;

TEST(VariantTest, ErrorMessagesNameBothKindsAndTheText) {
    EXPECT_EQ(MessageOf([] { Variant(std::string("много"_cp)).AsInteger(); }),
              std::string("Could not convert variant of type (String) into type (Integer): '") +
                  std::string("много"_cp) + "'");
    // Written with all its digits, not as 5e+09.
    EXPECT_EQ(MessageOf([] { Variant(5e9).AsInteger(); }),
              "Variant value 5000000000 is out of the range of Integer");
    EXPECT_EQ(MessageOf([] { Variant(VariantArray{}).At(0); }),
              "Variant array index 0 out of bounds (0 elements)");
}

TEST(VariantTest, ToDoubleAndBool) {
    EXPECT_EQ(Variant("20.5").AsDouble(), 20.5);
    EXPECT_EQ(Variant("20,5").AsDouble(), 20.5);
    EXPECT_EQ(Variant(true).AsDouble(), -1.0);
    EXPECT_EQ(Variant(int32_t{3}).AsDouble(), 3.0);
    EXPECT_EQ(Variant().AsDouble(), 0.0);
    EXPECT_THROW(Variant("x").AsDouble(), Exception);

    // The words true and false are accepted, and so is number text, where 0 is false and 2 is
    // true; "yes" is neither.
    EXPECT_TRUE(Variant("True").AsBool());
    EXPECT_FALSE(Variant(" false ").AsBool());
    EXPECT_FALSE(Variant("0").AsBool());
    EXPECT_TRUE(Variant("2").AsBool());
    EXPECT_TRUE(Variant(int32_t{-1}).AsBool());
    EXPECT_FALSE(Variant(0.0).AsBool());
    EXPECT_FALSE(Variant().AsBool());
    EXPECT_THROW(Variant("yes").AsBool(), Exception);
    EXPECT_THROW(Variant(VariantArray{}).AsBool(), Exception);
}

TEST(VariantTest, ToString) {
    EXPECT_EQ(Variant().AsString(), "");
    EXPECT_EQ(Variant(true).AsString(), "True");
    EXPECT_EQ(Variant(false).AsString(), "False");
    EXPECT_EQ(Variant(int32_t{-5}).AsString(), "-5");
    // A whole real loses its fraction in text, unlike on the wire, where it is written 20.0.
    EXPECT_EQ(Variant(20.0).AsString(), "20");
    EXPECT_EQ(Variant(20.5).AsString(), "20.5");
    EXPECT_EQ(Variant(0.1 + 0.2).AsString(), "0.3");  // 15 significant digits
    EXPECT_EQ(Variant(std::string("ДТ"_cp)).AsString(), std::string("ДТ"_cp));
    EXPECT_THROW(Variant(VariantArray{}).AsString(), Exception);
}

TEST(VariantTest, ArrayElementsAreCheckedAgainstTheBounds) {
    const Variant a(VariantArray{Variant(int32_t{1}), Variant(VariantArray{Variant("x")})});
    EXPECT_EQ(a.At(1).At(0).AsString(), "x");
    EXPECT_EQ(a.AsArray().size(), 2u);
    EXPECT_THROW(a.At(2), Exception);
    // Element 0 is an integer, so indexing into it throws rather than treating it as an array of
    // one.
    EXPECT_THROW(a.At(0).At(0), Exception);
    EXPECT_THROW(Variant().AsArray(), Exception);
}

}  // namespace
}  // namespace ormisto
