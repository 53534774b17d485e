// Event keys, their declared types, and the typed value store of events.
#include "CEventSamples.h"

#include "misc/CValueList.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace events_test;
using AT = CStreamingAttributeBase::AttributeType;

TEST(EventAttributeKeys, everyKeyHasAStoredTypeAndANameAndNothingElseDoes)
{
    CLogCapture log(CLog::LL_Debug);
    QList<int> numbers;
    for (int key = 0; key < 11000; ++key)
        numbers.append(key);
    numbers << 64535 << 64536 << 64537 << 65535;
    int keys = 0;
    for (int key : numbers) {
        const bool known = (key >= 1 && key <= 112) || (key >= 10001 && key <= 10034);
        const int type = CEvent::typeOfKey(static_cast<CEvent::Key>(key));
        ASSERT_EQ(CEvent::isKnownKey(key), known) << key;
        if (known) {
            ++keys;
            ASSERT_TRUE(CEvent::isStoredAttributeType(type)) << key;
            ASSERT_TRUE(CEvent::attributeKeyToString(static_cast<CEvent::Key>(key)).startsWith("AK_")) << key;
        } else {
            ASSERT_EQ(type, AT::AT_Unknown) << key;
        }
    }
    EXPECT_EQ(keys, 146);
    EXPECT_EQ(log.containing("unknown AK").size(), numbers.size() - 146);
}

TEST(EventAttributeKeys, declaredTypesAndNames)
{
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_GlobalEnd), AT::AT_Unknown);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_LocalBegin), AT::AT_Unknown);
    EXPECT_EQ(log.containing("unknown AK 113").size(), 1);
    EXPECT_EQ(log.containing("unknown AK 10000").size(), 1);

    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_TaskLockRemoteID), AT::AT_UInt_8);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_HasUserRights), AT::AT_Bool_False);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_VersionPublishFlags), AT::AT_UInt_1);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_FilePath), AT::AT_Utf8_2);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_Comment), AT::AT_Utf8_4);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_ConflictedVersionNos), AT::AT_UInt4_List);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_EmailUsers), AT::AT_Utf8_List);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_VersionGlobalIDs), AT::AT_ByteArray_List);
    EXPECT_EQ(CEvent::typeOfKey(CEvent::AK_SpaceMetaData), AT::AT_MetaData);

    EXPECT_EQ(CEvent::attributeKeyToString(CEvent::AK_FilePath), QString("AK_FilePath"));
    EXPECT_EQ(CEvent::attributeKeyToString(static_cast<CEvent::Key>(500)), QString("500"));
    // A number with two names prints as its main one.
    EXPECT_EQ(CEvent::attributeTypeToString(AT::AT_Bool), QString("AT_Bool_False"));
    EXPECT_EQ(CEvent::attributeTypeToString(AT::AT_Utf8), QString("AT_Utf8_4"));
    EXPECT_EQ(CEvent::attributeTypeToString(0), QString("AT_Unknown"));
}

TEST(EventAttributeValues, tagOfAFreeStandingValue)
{
    CValueList numbers;
    numbers << QVariant(1u);
    CValueList blobs;
    blobs << QVariant(QByteArray("x"));
    CValueList texts;
    texts << QVariant(QString("x"));
    struct Case {
        QVariant value;
        AT tag;
    };
    const Case cases[] = {
        {true, AT::AT_Bool_True},
        {false, AT::AT_Bool_False},
        {255u, AT::AT_UInt_1},
        {256u, AT::AT_UInt_2},
        {65535u, AT::AT_UInt_2},
        {65536u, AT::AT_UInt_4},
        {QVariant(qulonglong(1)), AT::AT_UInt_8},
        {1.5, AT::AT_Double},
        {QDateTime::currentDateTimeUtc(), AT::AT_DateTime},
        {QString(255, 'x'), AT::AT_Utf8_1},
        {QString(256, 'x'), AT::AT_Utf8_2},
        {QString(128, QChar(0xE9)), AT::AT_Utf8_2},
        {QString(0x10000, 'x'), AT::AT_Utf8_4},
        {QByteArray(255, 'x'), AT::AT_ByteArray_1},
        {QByteArray(0xFFFF, 'x'), AT::AT_ByteArray_2},
        {QByteArray(0x10000, 'x'), AT::AT_ByteArray_4},
        {QStringList{"a"}, AT::AT_Utf8_List},
        {QVariant::fromValue(numbers), AT::AT_UInt4_List},
        {QVariant::fromValue(blobs), AT::AT_ByteArray_List},
        {QVariant::fromValue(texts), AT::AT_Unknown},
        {QVariant::fromValue(CValueList()), AT::AT_Unknown},
        {QVariant::fromValue(CMetaData("n", 1u)), AT::AT_MetaData},
        {5, AT::AT_Unknown},
        {QVariant(qlonglong(5)), AT::AT_Unknown},
        {QVariant(), AT::AT_Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CEvent::attributeTypeFromVariant(c.value), c.tag) << c.value.typeName();
}

TEST(EventAttributeValues, defaultsAreLeftOut)
{
    struct Case {
        int declared;
        QVariant value;
        bool isDefault;
    };
    const Case cases[] = {
        {AT::AT_UInt_4, 0u, true},
        {AT::AT_UInt_4, 1u, false},
        {AT::AT_Bool, false, false},
        {AT::AT_UInt_8, QVariant(qulonglong(0)), true},
        {AT::AT_Double, 0.0, true},
        {AT::AT_Double, std::numeric_limits<double>::quiet_NaN(), false},
        {AT::AT_DateTime, QDateTime(), true},
        {AT::AT_ByteArray_1, QByteArray(""), true},
        {AT::AT_Utf8_2, QString(""), true},
        {AT::AT_Utf8_2, QString(" "), false},
        {AT::AT_UInt4_List, QVariant::fromValue(CValueList()), true},
        {AT::AT_Utf8_List, QStringList(), true},
        {AT::AT_MetaData, QVariant::fromValue(CMetaData()), true},
        {AT::AT_MetaData, QVariant::fromValue(CMetaData("n", QVariant())), false},
        {AT::AT_Utf8_1, QVariant(QString()), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CEvent::isDefaultOrEmptyValue(c.declared, c.value), c.isDefault)
            << c.declared << " " << c.value.typeName();
}

TEST(EventAttributeValues, aKeyKeepsOnlyItsDeclaredType)
{
    CLogCapture log(CLog::LL_Debug);
    CEvent event(CEventType::ET_SetFileData);
    event.setValue<QString>(CEvent::AK_FileGlobalID, QStringLiteral("id"));
    EXPECT_FALSE(event.hasValue(CEvent::AK_FileGlobalID));
    EXPECT_EQ(assertions(log, "accept"), 1);

    // Unknown keys are refused without an assertion; the key type says why.
    event.setValue<uint>(static_cast<CEvent::Key>(500), 1);
    EXPECT_EQ(event.valueCount(), 0);
    EXPECT_EQ(assertions(log, "accept"), 1);
    EXPECT_EQ(log.containing("unknown AK 500").size(), 1);

    struct Case {
        CEvent::Key key;
        int type;
    };
    const Case accepted[] = {
        {CEvent::AK_HasUserRights, QMetaType::Bool},
        {CEvent::AK_VersionPublishFlags, QMetaType::UInt},
        {CEvent::AK_VersionIDs, QMetaType::UInt},
        {CEvent::AK_FileSize, QMetaType::ULongLong},
        {CEvent::AK_FileCreateTime, QMetaType::QDateTime},
        {CEvent::AK_VersionGlobalIDs, QMetaType::QByteArray},
        {CEvent::AK_Comment, QMetaType::QString},
        {CEvent::AK_EmailUsers, QMetaType::QStringList},
        {CEvent::AK_SpaceMetaData, qMetaTypeId<CMetaData>()},
    };
    for (const Case& c : accepted)
        EXPECT_TRUE(event.acceptValueForKey(c.key, c.type)) << c.key;
    EXPECT_FALSE(event.acceptValueForKey(CEvent::AK_FileSize, QMetaType::LongLong));
}

TEST(EventAttributeValues, typedReadsOfStoredValues)
{
    CEvent event(CEventType::ET_NewFileVersion);
    bool ok = true;
    EXPECT_EQ(event.getString(CEvent::AK_FilePath, &ok), QString(""));
    EXPECT_FALSE(ok);

    event.setValue<QString>(CEvent::AK_FilePath, QString(""));
    EXPECT_EQ(event.getString(CEvent::AK_FilePath, &ok), QString(""));
    EXPECT_TRUE(ok);

    event.setValue<quint64>(CEvent::AK_FileSize, 5000000000ull);
    EXPECT_EQ(event.getLongLong(CEvent::AK_FileSize, &ok, false), 5000000000ll);
    EXPECT_FALSE(ok);
    EXPECT_EQ(event.getLongLong(CEvent::AK_FileSize, &ok, true), 5000000000ll);
    EXPECT_TRUE(ok);
}

TEST(EventAttributeValues, aLoadedValueOfTheWrongTagIsDroppedButTheRecordGoesOn)
{
    CLogCapture log(CLog::LL_Debug);
    CEvent event(CEventType::ET_SetFileData);
    EXPECT_TRUE(event.handleAttributeType(AT::AT_Utf8_1, CEvent::AK_FileGlobalID, QString("x")));
    EXPECT_FALSE(event.hasValue(CEvent::AK_FileGlobalID));
    EXPECT_EQ(assertions(log, "accept"), 1);
    EXPECT_TRUE(event.handleAttributeType(AT::AT_ByteArray_2, CEvent::AK_FileGlobalID, QByteArray("x")));
    EXPECT_EQ(event.getByteArray(CEvent::AK_FileGlobalID), QByteArray("x"));
}
