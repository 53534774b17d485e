#include "misc/cont/COptional.h"

#include <QString>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

template <typename A, typename B, typename = void>
struct IsEqualityComparable : std::false_type {
};
template <typename A, typename B>
struct IsEqualityComparable<A, B, std::void_t<decltype(std::declval<const A&>() == std::declval<const B&>())>>
    : std::true_type {
};
template <typename A, typename B, typename = void>
struct IsOrdered : std::false_type {
};
template <typename A, typename B>
struct IsOrdered<A, B, std::void_t<decltype(std::declval<const A&>() < std::declval<const B&>())>> : std::true_type {
};

// "Both absent" and "equal values" are easy to confuse: comparing optionals
// must not build.
static_assert(!IsEqualityComparable<COptional<int>, COptional<int>>::value, "optionals must not compare");
static_assert(!IsEqualityComparable<COptional<int>, int>::value, "optional must not compare with a value");
static_assert(!IsEqualityComparable<int, COptional<int>>::value, "value must not compare with an optional");
static_assert(!IsOrdered<COptional<int>, COptional<int>>::value, "optionals must not be ordered");
static_assert(!std::is_convertible<COptional<int>, bool>::value, "no implicit conversion to bool");

} // namespace

TEST(COptional, absentReadsAsDefaultUntilReset)
{
    COptional<int> number;
    EXPECT_FALSE(number);
    EXPECT_EQ(number.value(), 0);

    number.reset(5);
    EXPECT_TRUE(number);
    EXPECT_EQ(*number, 5);

    const COptional<QString> text;
    EXPECT_FALSE(text);
    EXPECT_TRUE(text.value().isNull());
}

TEST(COptional, copiesFlagAndValueTogether)
{
    const COptional<QString> present(QStringLiteral("x"));
    COptional<QString> copy;
    copy = present;
    EXPECT_TRUE(copy);
    EXPECT_EQ(copy.value(), QStringLiteral("x"));

    copy = COptional<QString>();
    EXPECT_FALSE(copy);
    EXPECT_TRUE(copy->isNull());

    if (present)
        SUCCEED();
    else
        ADD_FAILURE() << "a present optional tests true in a condition";
}
