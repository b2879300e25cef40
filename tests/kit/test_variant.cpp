/*
 * Pins down what FB::variant stores and how it converts. cast returns the held value only as the
 * type it has, while convert_cast translates between kinds. Two errors are kept apart:
 * bad_variant_cast for a value that has no meaning in the target type, and numeric_range_error for
 * a number that does not fit it. The last test covers the sharing of text between copies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "variant.h"

using FB::variant;

TEST(Variant, HoldsEachKind) {
    EXPECT_TRUE(variant().empty());
    EXPECT_EQ(variant(true).kind(), variant::Kind::Bool);
    EXPECT_EQ(variant(-3).kind(), variant::Kind::Int);
    EXPECT_EQ(variant(3u).kind(), variant::Kind::UInt);
    EXPECT_EQ(variant(0.5).kind(), variant::Kind::Double);
    EXPECT_EQ(variant("text").kind(), variant::Kind::String);
    EXPECT_EQ(variant(FB::VariantList{1, 2}).kind(), variant::Kind::List);
    EXPECT_EQ(variant(FB::VariantMap{{"a", 1}}).kind(), variant::Kind::Map);
    EXPECT_EQ(variant(uint64_t(7)).kind(), variant::Kind::Int);
    // 64-bit integers are stored by value, not by type: 7 fits an Int, but 2^40 = 1099511627776 is
    // beyond 32 bits and becomes a Double, which holds whole numbers up to 2^53 exactly.
    EXPECT_EQ(variant(int64_t(1) << 40).kind(), variant::Kind::Double);
    EXPECT_EQ(variant("abc").cast<std::string>(), "abc");
    // cast never converts: an Int does not come out as a string, although convert_cast would give
    // its digits.
    EXPECT_THROW(variant(1).cast<std::string>(), FB::bad_variant_cast);
}

TEST(Variant, ConvertsToBool) {
    // 0.5 has to be true, so a double must not be cut to an integer before the test against zero.
    // NaN counts as false although it is not equal to zero. "2.5" is none of the known words and
    // is true as a non-zero number.
    struct Case { variant value; bool expected; } cases[] = {
        {true, true}, {false, false}, {0, false}, {-1, true}, {2u, true}, {0.0, false}, {0.5, true},
        {std::nan(""), false}, {"true", true}, {"YES", true}, {"1", true}, {"false", false}, {"no", false},
        {"0", false}, {"", false}, {"2.5", true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.convert_cast<bool>(), c.expected) << c.value.typeName();
}

TEST(Variant, BoolConversionErrors) {
    EXPECT_THROW(variant().convert_cast<bool>(), FB::bad_variant_cast);
    EXPECT_THROW(variant(FB::VariantMap{}).convert_cast<bool>(), FB::bad_variant_cast);
    EXPECT_THROW(variant(FB::VariantList{}).convert_cast<bool>(), FB::bad_variant_cast);
    EXPECT_THROW(variant("maybe").convert_cast<bool>(), FB::bad_variant_cast);
    // A number outside the 32-bit integer range is a range error, not a bad cast.
    EXPECT_THROW(variant(4294967296.0).convert_cast<bool>(), FB::numeric_range_error);
    EXPECT_THROW(variant(-2147483649.0).convert_cast<bool>(), FB::numeric_range_error);
    // The largest 32-bit integer still converts; the values above lie outside the range,
    // -2147483649 by just one.
    EXPECT_TRUE(variant(2147483647.0).convert_cast<bool>());
}

TEST(Variant, ConvertsNumbers) {
    EXPECT_EQ(variant(3.9).convert_cast<int32_t>(), 3);
    // Fractions are cut toward zero; rounding down would give -4 here.
    EXPECT_EQ(variant(-3.9).convert_cast<int32_t>(), -3);
    EXPECT_EQ(variant(true).convert_cast<int32_t>(), 1);
    EXPECT_EQ(variant(" 42 ").convert_cast<int32_t>(), 42);
    EXPECT_EQ(variant(2147483647.0).convert_cast<int32_t>(), 2147483647);
    EXPECT_THROW(variant(2147483648.0).convert_cast<int32_t>(), FB::numeric_range_error);
    // 4000000000 is above the signed limit of 2147483647 but below the unsigned one of 4294967295,
    // so it fails here and converts to uint32_t below.
    EXPECT_THROW(variant(4000000000u).convert_cast<int32_t>(), FB::numeric_range_error);
    // NaN is a range error for an integer, while the conversion to bool takes it as false.
    EXPECT_THROW(variant(std::nan("")).convert_cast<int32_t>(), FB::numeric_range_error);
    EXPECT_EQ(variant(4000000000.0).convert_cast<uint32_t>(), 4000000000u);
    EXPECT_THROW(variant(-1).convert_cast<uint32_t>(), FB::numeric_range_error);
    EXPECT_DOUBLE_EQ(variant(7).convert_cast<double>(), 7.0);
    EXPECT_DOUBLE_EQ(variant("1e3").convert_cast<double>(), 1000.0);
    // The whole text has to be a number. Blanks around it are accepted, as in " 42 " above, but
    // trailing letters are not.
    EXPECT_THROW(variant("12px").convert_cast<double>(), FB::bad_variant_cast);
    EXPECT_THROW(variant().convert_cast<int32_t>(), FB::bad_variant_cast);
    EXPECT_THROW(variant(FB::VariantList{}).convert_cast<double>(), FB::bad_variant_cast);
}

TEST(Variant, ConvertsTextsListsAndMaps) {
    EXPECT_EQ(variant(true).convert_cast<std::string>(), "true");
    EXPECT_EQ(variant(-12).convert_cast<std::string>(), "-12");
    // The short form is expected, not the digits of the nearest binary value such as
    // 0.10000000000000001.
    EXPECT_EQ(variant(0.1).convert_cast<std::string>(), "0.1");
    EXPECT_THROW(variant().convert_cast<std::string>(), FB::bad_variant_cast);

    variant list(FB::VariantList{1, 2.5, "3"});
    // Each element is converted by itself, so the Int 1 and the text "3" both become doubles. One
    // element that cannot be converted fails the whole list, as the next line shows.
    EXPECT_EQ(list.convert_cast<std::vector<double>>(), (std::vector<double>{1, 2.5, 3}));
    EXPECT_THROW(variant(FB::VariantList{1, "x"}).convert_cast<std::vector<double>>(), FB::bad_variant_cast);
    // A single value is not wrapped into a list of one.
    EXPECT_THROW(variant(5).convert_cast<FB::VariantList>(), FB::bad_variant_cast);

    variant map(FB::VariantMap{{"width", 160}});
    EXPECT_EQ(map.convert_cast<FB::VariantMap>().at("width"), variant(160));
    EXPECT_THROW(variant("x").convert_cast<FB::VariantMap>(), FB::bad_variant_cast);
}

TEST(Variant, CopiesOfATextShareItsCharactersAndStillReadAsAText) {
    variant text(std::string(1000, 'x'));
    variant copy = text;
    FB::VariantList list{text};
    // Compares the addresses of the strings, so an equal but separate copy would fail. Since all
    // copies see the same characters, changing them in place through one would change the others.
    EXPECT_EQ(&copy.cast<std::string>(), &text.cast<std::string>());
    EXPECT_EQ(&list[0].cast<std::string>(), &text.cast<std::string>());
    EXPECT_EQ(copy.kind(), variant::Kind::String);
    EXPECT_TRUE(copy.is_of_type<std::string>());
    EXPECT_EQ(copy.convert_cast<std::string>(), std::string(1000, 'x'));

    // Equal texts are equal values, shared or not.
    EXPECT_EQ(copy, variant(std::string(1000, 'x')));
    EXPECT_NE(copy, variant(std::string(999, 'x')));
    // Values of different kinds are not equal, even where a conversion would make them so.
    EXPECT_NE(variant("1"), variant(1));
}
