#include "misc/CMetaData.h"
#include "misc/CValueHash.h"
#include "misc/CValueList.h"
#include "misc/CValueMap.h"
#include "misc/CVariantHelper.h"
#include "support/CLogCapture.h"

#include <QDateTime>

#include <gtest/gtest.h>

TEST(CVariantHelper, mapsColumnTypesToStoredTypes)
{
    struct Case
    {
        int metaType;
        QVariant::Type expected;
    };
    const Case cases[] = {
        {QMetaType::Bool, QVariant::Bool},
        {QMetaType::Int, QVariant::Int},
        {QMetaType::UInt, QVariant::UInt},
        {QMetaType::LongLong, QVariant::LongLong},
        {QMetaType::ULongLong, QVariant::ULongLong},
        {QMetaType::Double, QVariant::Double},
        {38, QVariant::Double},
        {QMetaType::QString, QVariant::String},
        {QMetaType::QByteArray, QVariant::ByteArray},
        {QMetaType::QDateTime, QVariant::DateTime},
        {7, QVariant::Invalid},
        {11, QVariant::Invalid},
        {QMetaType::QDate, QVariant::Invalid},
        {-1, QVariant::Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metaType);
        EXPECT_EQ(CVariantHelper::toVariantType(c.metaType), c.expected);
    }
}

TEST(CVariantHelper, readsMapMembersAsTypedValues)
{
    const QVariantMap map{{QStringLiteral("count"), qint64(42)},
                          {QStringLiteral("text"), QStringLiteral("17")},
                          {QStringLiteral("word"), QStringLiteral("abc")},
                          {QStringLiteral("none"), QVariant()},
                          {QStringLiteral("null"), QVariant(QVariant::LongLong)},
                          {QStringLiteral("list"), QVariantList{1, 2}}};
    struct Case
    {
        const char* key;
        bool allowConversion;
        bool allowNull;
        qint64 value;
        bool ok;
    };
    const Case cases[] = {
        {"count", false, false, 42, true},
        {"text", true, false, 17, true},
        {"text", false, false, 17, false},  // not of the stored type: not ok, still converted
        {"word", true, false, 0, true},     // convertible type, content that is no number
        {"null", true, false, 0, false},
        {"null", true, true, 0, true},
        {"none", true, true, 0, false},  // allowed, but a value of no type fits nothing
        {"missing", true, true, 0, false},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(CVariantHelper::mapValueAs<qint64>(map, QString::fromLatin1(c.key), &ok, c.allowConversion,
                                                     c.allowNull),
                  c.value)
            << c.key << " " << c.allowConversion;
        EXPECT_EQ(ok, c.ok) << c.key << " " << c.allowConversion;
    }

    // Types that are not stored as such go by their own convertibility.
    bool ok = false;
    EXPECT_EQ(CVariantHelper::mapValueAs<QVariantList>(map, QStringLiteral("list"), &ok, false, false).size(), 2);
    EXPECT_TRUE(ok);
    EXPECT_EQ(CVariantHelper::mapValueAs<QString>(map, QStringLiteral("count"), &ok, true, false),
              QStringLiteral("42"));
    EXPECT_TRUE(ok);

    // The result flag is required.
    CLogCapture log;
    EXPECT_EQ(CVariantHelper::mapValueAs<qint64>(map, QStringLiteral("count"), nullptr, true, false), 0);
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
}

TEST(CVariantHelper, ordersTextsNaturallyAndOtherValuesByTheirOwnOrder)
{
    EXPECT_TRUE(CVariantHelper::lessThan(QStringLiteral("file2"), QStringLiteral("file10")));
    EXPECT_FALSE(CVariantHelper::greaterThan(QStringLiteral("file2"), QStringLiteral("file10")));
    EXPECT_TRUE(CVariantHelper::greaterThan(QStringLiteral("File10"), QStringLiteral("file9")));
    EXPECT_TRUE(CVariantHelper::lessThan(2, 10));
    EXPECT_TRUE(CVariantHelper::greaterThan(2.5, 1));
}

TEST(CVariantHelper, rendersValuesAsDebugText)
{
    EXPECT_EQ(CVariantHelper::variantToString(QVariant()), QStringLiteral("Invalid"));
    EXPECT_EQ(CVariantHelper::variantToString(QStringLiteral("abc")), QStringLiteral("\"abc\""));
    EXPECT_EQ(CVariantHelper::variantToString(QByteArray("raw")), QStringLiteral("\"raw\""));
    EXPECT_EQ(CVariantHelper::variantToString(5), QStringLiteral("5"));
    EXPECT_EQ(CVariantHelper::variantToString(true), QStringLiteral("true"));
}

TEST(CValueContainers, emptyContainersPrintTheirFrame)
{
    EXPECT_EQ(CValueMap().toString(), QStringLiteral("[ Entries: 0 \n] "));
    EXPECT_EQ(CValueHash().toString(), QStringLiteral("[ Entries: 0 \n] "));
    EXPECT_EQ(CValueList().toString(), QStringLiteral("CValueList [ Entries: 0 ] "));
}

TEST(CValueContainers, entriesPrintInKeyOrder)
{
    CValueMap map;
    map.insert(2, QStringLiteral("two"));
    map.insert(1, 10);
    const QString text = map.toString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[ Entries: 2 \n1  10\n2 \"two\"\n]"))) << text.toStdString();

    CValueList list;
    list << 1 << QStringLiteral("x");
    EXPECT_EQ(list.toString(), QStringLiteral("CValueList [ Entries: 2 1\"x\"]"));
}

TEST(CValueContainers, travelInVariantsAndPrintNested)
{
    CValueMap inner;
    inner.insert(3, QStringLiteral("c"));
    CValueList outer;
    outer << QVariant::fromValue(inner);
    const QVariant held = QVariant::fromValue(outer);
    EXPECT_EQ(QByteArray(held.typeName()), QByteArray("CValueList"));
    EXPECT_EQ(held.value<CValueList>().size(), 1);
    const QString text = held.value<CValueList>().toString();
    EXPECT_EQ(text, QStringLiteral("CValueList [ Entries: 1 [ Entries: 1 \n3  \"c\"\n] ]"));
    // Printed as a value of its own the container is one quoted text.
    EXPECT_TRUE(CVariantHelper::variantToString(held).startsWith(QStringLiteral("\"CValueList")));

    CValueHash hash;
    hash.insert(1, 1.5);
    EXPECT_TRUE(CVariantHelper::variantToString(QVariant::fromValue(hash)).contains(QStringLiteral("1.5")));
}

TEST(CMetaData, typedGettersReportExactTypeOrConvertibility)
{
    const CMetaData five(QStringLiteral("n"), 5);
    bool ok = false;
    EXPECT_EQ(five.valueAsInt(&ok, false), 5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(five.valueAsString(&ok, false), QStringLiteral("5"));
    EXPECT_FALSE(ok);
    EXPECT_EQ(five.valueAsString(&ok, true), QStringLiteral("5"));
    EXPECT_TRUE(ok);
    EXPECT_EQ(five.valueAsLongLong(nullptr, false), 5);

    const CMetaData text(QStringLiteral("t"), QStringLiteral("12"));
    EXPECT_EQ(text.valueAsInt(&ok, false), 12);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text.valueAsInt(&ok, true), 12);
    EXPECT_TRUE(ok);

    // Float is checked against Double: a float-typed value is not exact.
    const CMetaData single(QStringLiteral("f"), QVariant::fromValue(1.5f));
    EXPECT_FLOAT_EQ(single.valueAsFloat(&ok, false), 1.5f);
    EXPECT_FALSE(ok);
    const CMetaData dbl(QStringLiteral("d"), 2.25);
    EXPECT_FLOAT_EQ(dbl.valueAsFloat(&ok, false), 2.25f);
    EXPECT_TRUE(ok);

    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC);
    EXPECT_EQ(CMetaData(QStringLiteral("w"), when).valueAsDateTime(&ok, false), when);
    EXPECT_TRUE(ok);
}

TEST(CMetaData, defaultEntryGivesEmptyValues)
{
    const CMetaData empty;
    EXPECT_TRUE(empty.name().isNull());
    EXPECT_FALSE(empty.value().isValid());
    bool ok = true;
    EXPECT_FALSE(empty.valueAsBool(&ok));
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(empty.valueAsUInt(&ok), 0u);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(empty.valueAsULongLong(&ok), 0u);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(empty.valueAsDouble(&ok), 0.0);
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_TRUE(empty.valueAsByteArray(&ok).isEmpty());
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_TRUE(empty.valueAsString(&ok).isNull());
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_FALSE(empty.valueAsDateTime(&ok).isValid());
    EXPECT_FALSE(ok);
}

TEST(CMetaData, equalityNeedsExactNameAndEqualValue)
{
    EXPECT_EQ(CMetaData(QStringLiteral("a"), 1), CMetaData(QStringLiteral("a"), 1));
    EXPECT_NE(CMetaData(QStringLiteral("a"), 1), CMetaData(QStringLiteral("A"), 1));
    EXPECT_NE(CMetaData(QStringLiteral("a"), 1), CMetaData(QStringLiteral("a"), 2));
}

TEST(CMetaData, printsWithNameAndValue)
{
    const CMetaData data(QStringLiteral("size"), 5);
    EXPECT_EQ(data.toString(), QStringLiteral("CMetaData \"size\" 5"));
    EXPECT_EQ(CMetaDataList().toString(), QStringLiteral("CMetaDataList [ Entries: 0 ] "));

    CMetaDataList list;
    list << data;
    const QString text = CVariantHelper::variantToString(QVariant::fromValue(list));
    EXPECT_TRUE(text.contains(QStringLiteral("CMetaDataList [ Entries: 1"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("size"))) << text.toStdString();
    EXPECT_EQ(CVariantHelper::variantToString(QVariant::fromValue(data)), QStringLiteral("\"CMetaData \\\"size\\\" 5\" "));
}
