#include "misc/CValueStore.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {
enum Slot { S_Number = 1, S_Text = 2, S_Bytes = 3, S_Time = 4, S_Flag = 5, S_Big = 6, S_Path = 7, S_Refused = 9 };

class CSlots : public CValueStore<Slot>
{
public:
    bool acceptValueForKey(Slot key, int) const override { return key != S_Refused; }
};
} // namespace

TEST(ValueStore, missingKeysGiveEmptyValuesAndOkFalse)
{
    const CSlots values;
    bool ok = true;
    EXPECT_FALSE(values.get(S_Number, &ok).isValid());
    EXPECT_FALSE(ok);
    ok = true;
    EXPECT_EQ(values.getUInt(S_Number, &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(values.getBool(S_Flag));
    EXPECT_EQ(values.getLongLong(S_Big), 0);
    EXPECT_TRUE(values.getDateTime(S_Time).isNull());
    ok = true;
    const QString text = values.getString(S_Text, &ok);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(text.isNull());
    EXPECT_FALSE(ok);
    const QByteArray bytes = values.getByteArray(S_Bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_FALSE(bytes.isNull());
    EXPECT_TRUE(values.getPath(S_Path).isEmpty());
}

TEST(ValueStore, exactTypesAreGoodConvertedOnesOnlyWhenAllowed)
{
    CSlots values;
    values.setValue<quint64>(S_Big, 1234567890123ull);
    values.setValue<QString>(S_Text, QStringLiteral("17"));

    struct Case {
        bool allowConversion;
        bool expectedOk;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        bool ok = !c.expectedOk;
        EXPECT_EQ(values.getLongLong(S_Big, &ok, c.allowConversion), 1234567890123ll);
        EXPECT_EQ(ok, c.expectedOk) << c.allowConversion;
        ok = !c.expectedOk;
        EXPECT_EQ(values.getUInt(S_Text, &ok, c.allowConversion), 17u);
        EXPECT_EQ(ok, c.expectedOk) << c.allowConversion;
    }

    bool ok = true;
    values.setValue<QString>(S_Number, QStringLiteral("not a number"));
    EXPECT_EQ(values.getUInt(S_Number, &ok, true), 0u);
    EXPECT_FALSE(ok);
    values.setValue<QString>(S_Time, QStringLiteral("not a time"));
    EXPECT_TRUE(values.getDateTime(S_Time, &ok, true).isNull());
    EXPECT_FALSE(ok);
}

TEST(ValueStore, storedEmptyAndNullTextsReadAsEmptyWithOk)
{
    CSlots values;
    values.setValue<QString>(S_Text, QString(""));
    values.setValue<QByteArray>(S_Bytes, QByteArray());
    bool ok = false;
    EXPECT_EQ(values.getString(S_Text, &ok), QString(""));
    EXPECT_TRUE(ok);
    ok = false;
    const QByteArray bytes = values.getByteArray(S_Bytes, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(bytes.isNull());
}

TEST(ValueStore, refusedValuesAreNotKeptAndSettingReplaces)
{
    CSlots values;
    values.setValue<uint>(S_Refused, 1);
    EXPECT_FALSE(values.hasValue(S_Refused));
    values.setValue<uint>(S_Number, 1);
    values.setValue<uint>(S_Number, 2);
    EXPECT_EQ(values.getUInt(S_Number), 2u);
    EXPECT_EQ(values.valueCount(), 1);
    values.removeValue(S_Number);
    EXPECT_FALSE(values.hasValue(S_Number));
}

TEST(ValueStore, pathsAreParsedFromTheirText)
{
    CSlots values;
    values.setValue<QString>(S_Path, QStringLiteral("/a//b/"));
    bool ok = false;
    EXPECT_EQ(values.getPath(S_Path, &ok), CPath(QStringLiteral("/a/b")));
    EXPECT_TRUE(ok);
}

TEST(ValueStore, valueListsKeepOrderAndConvertElements)
{
    const QList<QByteArray> ids{"b", "a", ""};
    const CValueList list = CSlots::toValueList(ids);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).userType(), int(QMetaType::QByteArray));
    EXPECT_EQ(CSlots::fromValueList<QByteArray>(list), ids);

    CValueList mixed;
    mixed << QVariant(5u) << QVariant(QStringLiteral("7")) << QVariant(QStringLiteral("x"));
    EXPECT_EQ(CSlots::fromValueList<uint>(mixed), (QList<uint>{5, 7, 0}));

    CSlots values;
    values.setValueList<QByteArray>(S_Bytes, ids);
    EXPECT_EQ(values.get(S_Bytes).userType(), qMetaTypeId<CValueList>());
}

TEST(ValueStore, copiesAreIndependent)
{
    CSlots values;
    values.setValue<uint>(S_Number, 1);
    CSlots copy(values);
    copy.setValue<uint>(S_Number, 2);
    EXPECT_EQ(values.getUInt(S_Number), 1u);
    EXPECT_EQ(copy.getUInt(S_Number), 2u);
    EXPECT_EQ(values.valueKeys(), QList<int>{S_Number});
}
