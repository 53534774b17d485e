// The snapshot record: its binary form byte for byte, what a reader makes of
// damaged, unknown or newer records, and the text form of log lines.
#include "snapshots/CSnapshotData.h"

#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {
using SD = CSnapshotData;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Reads one record from bytes and tells where the stream stopped.
struct Read
{
    SD record;
    qint64 position = 0;
};

Read readOne(const QByteArray& bytes)
{
    Read result;
    QDataStream stream(bytes);
    result.record.load(stream);
    result.position = stream.device()->pos();
    return result;
}
} // namespace

TEST(SnapshotRecord, emptyUserRecordHasTheTenDocumentedBytes)
{
    SD record(SD::SDT_UserData);
    EXPECT_EQ(record.storeData(), hex("02000000 00000000 18fc"));

    SD read;
    ASSERT_TRUE(read.loadData(record.storeData()));
    EXPECT_EQ(read.getSnapshotDataType(), SD::SDT_UserData);
    EXPECT_EQ(read.valueCount(), 0);
}

TEST(SnapshotRecord, spaceRecordWithServerVersionCountIsFifteenBytes)
{
    SD record(SD::SDT_SpaceData);
    record.m_SpaceData.setServerVersionCount(5);
    const QByteArray bytes = record.storeData();
    EXPECT_EQ(bytes, hex("0a000000 00000000 4400 00 03 05 18fc"));
    EXPECT_EQ(bytes.size(), 15);
}

TEST(SnapshotRecord, onlyThePublishExpiryFlagsAndPublicSecretAreMarkedIgnorable)
{
    SD record(SD::SDT_PublishedVersionData);
    record.setValue(SD::SDAK_PublishExpiryTime, QDateTime::fromMSecsSinceEpoch(1, Qt::UTC));
    record.setValue(SD::SDAK_PublishFlags, 1u);
    record.setValue(SD::SDAK_UserPublicSecret, QStringLiteral("s"));
    record.setValue(SD::SDAK_PublishID, 2u);
    const QByteArray bytes = record.storeData();
    // Key 53 first, flags 0; then 71, 72, 73 with flags 1.
    EXPECT_EQ(bytes.mid(8, 5), hex("3500 00 03 02"));
    EXPECT_TRUE(bytes.contains(hex("4700 01 08")));
    EXPECT_TRUE(bytes.contains(hex("4800 01 03 01")));
    EXPECT_TRUE(bytes.contains(hex("4900 01 0c 01 73")));
}

TEST(SnapshotRecord, defaultsAreLeftOutButFalseIsWritten)
{
    SD record(SD::SDT_FileData);
    record.m_FileData.setIsDirectory(false);
    record.m_FileData.setID(0);
    record.m_FileData.setName(QString());
    record.m_FileData.setGlobalID(QByteArray());
    EXPECT_EQ(record.storeData(), hex("05000000 00000000 2400 00 01 18fc"));

    SD read;
    ASSERT_TRUE(read.loadData(record.storeData()));
    EXPECT_TRUE(read.hasValue(SD::SDAK_Directory));
    EXPECT_FALSE(read.m_FileData.isDirectory());
    EXPECT_FALSE(read.hasValue(SD::SDAK_FileID));
    EXPECT_FALSE(read.hasValue(SD::SDAK_FileName));
}

TEST(SnapshotRecord, everyViewRoundTripsThroughTheBinaryForm)
{
    SD record(SD::SDT_VersionData);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    record.m_VersionData.setID(70000);
    record.m_VersionData.setFileID(300);
    record.m_VersionData.setCreatorID(4);
    record.m_VersionData.setCreateTime(time);
    record.m_VersionData.setSize(-1);
    record.m_VersionData.setFingerprint(QByteArray(300, 'x'));
    record.m_VersionData.setIsDeleted(true);
    SD read;
    ASSERT_TRUE(read.loadData(record.storeData()));
    EXPECT_EQ(read.m_VersionData.getID(), 70000u);
    EXPECT_EQ(read.m_VersionData.getFileID(), 300u);
    EXPECT_EQ(read.m_VersionData.getCreateTime(), time);
    EXPECT_EQ(read.m_VersionData.getSize(), -1);
    EXPECT_EQ(read.m_VersionData.getFingerprint(), QByteArray(300, 'x'));
    EXPECT_TRUE(read.m_VersionData.isDeleted());
    EXPECT_FALSE(read.m_VersionData.isCompressed());
    EXPECT_EQ(read.storeData(), record.storeData());
}

TEST(SnapshotRecord, readerOutcomes)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        SD::SnapshotDataType outcome;
        const char* logged;  // fragment of a critical line, or null for none
    };
    const QByteArray user = hex("02000000 00000000");
    const Case cases[] = {
        {"nothing at all", QByteArray(), SD::SDT_EndOfStream, nullptr},
        {"end inside the type", hex("0200"), SD::SDT_EndOfStream, nullptr},
        {"end-of-stream type", hex("18fc0000 ffffffff"), SD::SDT_EndOfStream, nullptr},
        {"ignore type in the stream", hex("19fc0000 00000000 18fc"), SD::SDT_Corrupted,
         "Invalid snapshot data type encountered:"},
        {"upgrade type in the stream", hex("1afc0000 00000000 18fc"), SD::SDT_Corrupted,
         "Invalid snapshot data type encountered:"},
        {"corrupted type in the stream", hex("1bfc0000 00000000 18fc"), SD::SDT_Corrupted,
         "Invalid snapshot data type encountered:"},
        {"negative type", hex("00000080 00000000 18fc"), SD::SDT_Corrupted, nullptr},
        {"unknown ignorable type", hex("10000000 01000000 1800 00 03 05 18fc"), SD::SDT_Ignore, nullptr},
        {"unknown required type", hex("10000000 00000000 18fc"), SD::SDT_Upgrade,
         "Unknown snapshot data type that cannot be ignored:"},
        {"unknown record flags", hex("02000000 02000000 18fc"), SD::SDT_Upgrade, "Unknown snapshot data flags:"},
        {"history records load", hex("09000000 00000000 18fc"), SD::SDT_HistoryData, nullptr},
        {"cut inside a key", user + hex("06"), SD::SDT_Corrupted, nullptr},
        {"cut inside the flags", user + hex("0600"), SD::SDT_Corrupted, nullptr},
        {"cut inside the tag", user + hex("0600 00"), SD::SDT_Corrupted, nullptr},
        {"cut inside the value", user + hex("0600 00 05 0100"), SD::SDT_Corrupted, nullptr},
        {"cut before the terminator", user + hex("0600 00 03 01"), SD::SDT_Corrupted, nullptr},
        {"unknown ignorable key", user + hex("c800 01 03 05 18fc"), SD::SDT_UserData, nullptr},
        {"unknown required key", user + hex("c800 00 03 05 18fc"), SD::SDT_Upgrade,
         "Unknown snapshot data attribute type cannot be ignored:"},
        {"unknown attribute flags", user + hex("0600 02 03 05 18fc"), SD::SDT_Upgrade,
         "Unknown snapshot data attribute flags:"},
        {"feature 6", user + hex("5800 00 03 06 18fc"), SD::SDT_UserData, nullptr},
        {"feature 7", user + hex("5800 00 03 07 18fc"), SD::SDT_Upgrade, "Unknown required feature id:"},
        {"tag 0", user + hex("0600 00 00 18fc"), SD::SDT_Upgrade,
         "Cannot load this snapshot data type, upgrade required:"},
        {"tag 19", user + hex("0600 00 13 18fc"), SD::SDT_Upgrade,
         "Cannot load this snapshot data type, upgrade required:"},
        {"a text where a number belongs is dropped", hex("05000000 00000000 1800 00 0c 01 41 18fc"), SD::SDT_FileData,
         nullptr},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        const Read read = readOne(c.bytes);
        EXPECT_EQ(read.record.getSnapshotDataType(), c.outcome) << c.name;
        if (c.logged)
            EXPECT_EQ(log.withTag("[Critical]").size(), 1) << c.name << log.messages().join('\n').toStdString();
        else
            EXPECT_TRUE(log.withTag("[Critical]").isEmpty()) << c.name << log.messages().join('\n').toStdString();
        if (c.logged)
            EXPECT_EQ(log.count(QLatin1String(c.logged)), 1) << c.name;
    }
}

TEST(SnapshotRecord, endOfStreamTypeStopsAfterFourBytes)
{
    EXPECT_EQ(readOne(hex("18fc0000 ffffffff")).position, 4);
}

TEST(SnapshotRecord, ignoredRecordIsReadToItsTerminator)
{
    const QByteArray next = SD(SD::SDT_UserData).storeData();
    const QByteArray bytes = hex("10000000 01000000 1800 00 03 05 18fc") + next;
    QDataStream stream(bytes);
    SD record;
    record.load(stream);
    EXPECT_EQ(record.getSnapshotDataType(), SD::SDT_Ignore);
    record.load(stream);
    EXPECT_EQ(record.getSnapshotDataType(), SD::SDT_UserData);
}

TEST(SnapshotRecord, droppedValuesRaiseTheirAssertions)
{
    CLogCapture log;
    SD file;
    ASSERT_TRUE(file.loadData(hex("05000000 00000000 1800 00 0c 01 41 18fc")));
    EXPECT_FALSE(file.hasValue(SD::SDAK_FileID));
    EXPECT_EQ(log.assertions("accept"), 1);

    SD user;
    ASSERT_TRUE(user.loadData(hex("02000000 00000000 c800 01 03 05 18fc")));
    EXPECT_EQ(user.valueCount(), 0);
    EXPECT_EQ(log.assertions("false"), 1);
}

TEST(SnapshotRecord, requiredFeatureSevenNamesBothLevels)
{
    CLogCapture log;
    readOne(hex("02000000 00000000 5800 00 03 07 18fc"));
    ASSERT_EQ(log.count(QStringLiteral("Unknown required feature id:")), 1);
    const QString line = log.containing(QStringLiteral("Unknown required feature id:")).first().message;
    EXPECT_TRUE(line.contains(QLatin1String("7 current feature id: 6"))) << line.toStdString();
}

TEST(SnapshotRecord, aRecordCanBeLoadedAgainFromScratch)
{
    SD record;
    ASSERT_TRUE(record.loadData(hex("02000000 00000000 0600 00 03 05 18fc")));
    EXPECT_EQ(record.valueCount(), 1);
    record.loadData(hex("0600"));
    EXPECT_EQ(record.getSnapshotDataType(), SD::SDT_EndOfStream);
    EXPECT_EQ(record.valueCount(), 0);
    EXPECT_FALSE(record.hasStreamError() && record.isValid());
}

TEST(SnapshotRecord, typesAndTheirNames)
{
    EXPECT_TRUE(SD::isGlobalSnapshotDataType(1));
    EXPECT_TRUE(SD::isGlobalSnapshotDataType(15));
    EXPECT_FALSE(SD::isGlobalSnapshotDataType(16));
    EXPECT_TRUE(SD::isLocalSnapshotDataType(10001));
    EXPECT_TRUE(SD::isKnownSnapshotDataType(10001));
    EXPECT_FALSE(SD::isKnownSnapshotDataType(10002));
    EXPECT_TRUE(SD::isInternalSnapshotDataType(64535));
    EXPECT_TRUE(SD::isInternalSnapshotDataType(64539));
    EXPECT_FALSE(SD::isInternalSnapshotDataType(64540));

    EXPECT_EQ(SD::snapshotDataTypeToString(SD::SDT_FileData), QString("SDT_FileData"));
    EXPECT_EQ(SD::snapshotDataTypeToString(SD::SDT_Corrupted), QString("SDT_Corrupted"));
    EXPECT_EQ(SD::snapshotDataTypeToString(0), QString("Unknown Type - (CSnapshotDataType::SnapshotDataType) 0"));
    EXPECT_EQ(SD::snapshotDataFlagToString(1), QString("SDF_MayIgnore"));
    EXPECT_EQ(SD::snapshotDataFlagToString(4), QString("4"));
    EXPECT_EQ(SD::attributeKeyToString(SD::SDAK_FileID), QString("SDAK_FileID"));
    EXPECT_EQ(SD::attributeKeyToString(static_cast<SD::Key>(500)), QString("500"));
}

TEST(SnapshotRecord, textForm)
{
    SD space(SD::SDT_SpaceData);
    space.m_SpaceData.setServerVersionCount(5);
    EXPECT_EQ(space.toString(), QString("[SDT_SpaceData] [SDAK_ServerVersionCount]=5 "));

    SD version(SD::SDT_VersionData);
    version.m_VersionData.setFingerprint(hex("0aff"));
    EXPECT_TRUE(version.toString().contains(QLatin1String("[SDAK_FileFingerPrint]=\"0AFF\"")));

    EXPECT_TRUE(SD(SD::SDT_GlobalBegin).toString().startsWith(
        QLatin1String("[Unknown Type - (CSnapshotDataType::SnapshotDataType) 0]")));
}

TEST(SnapshotRecord, textFormHidesSecrets)
{
    SD published(SD::SDT_PublishedVersionData);
    published.m_PublishedVersionData.setEncryptionKey(QByteArray("secretkey"));
    published.m_PublishedVersionData.setShortUrlPath(QStringLiteral("abcd"));
    SD inbox(SD::SDT_InboxData);
    inbox.m_InboxData.setPasswordHash(QByteArray("hashhash"));
    SD address(SD::SDT_AddressData);
    address.m_AddressData.setUserPublicSecret(QStringLiteral("1:2:xyz"));

    const QString text = published.toString() + inbox.toString() + address.toString();
    for (const char* secret : {"secretkey", "abcd", "hashhash", "xyz"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    EXPECT_TRUE(text.contains(QLatin1String("[SDAK_VersionPublishEncryptionKey]=<redacted, 9 bytes>")));
    EXPECT_TRUE(text.contains(QLatin1String("[SDAK_VersionPublishShortUrlPath]=<redacted, 4 bytes>")));
    EXPECT_TRUE(text.contains(QLatin1String("[SDAK_InboxPasswordHash]=<redacted, 8 bytes>")));
    EXPECT_TRUE(text.contains(QLatin1String("[SDAK_UserPublicSecret]=<redacted, 7 bytes>")));
}

TEST(SnapshotRecord, copiesAreIndependentAndTheirViewsReadTheCopy)
{
    SD original(SD::SDT_FileData);
    original.m_FileData.setName(QStringLiteral("a.txt"));
    SD copy(original);
    copy.m_FileData.setName(QStringLiteral("b.txt"));
    EXPECT_EQ(original.m_FileData.getName(), QString("a.txt"));
    EXPECT_EQ(copy.m_FileData.getName(), QString("b.txt"));

    SD assigned(SD::SDT_UserData);
    assigned = copy;
    assigned.m_FileData.setName(QStringLiteral("c.txt"));
    EXPECT_EQ(assigned.getSnapshotDataType(), SD::SDT_FileData);
    EXPECT_EQ(copy.m_FileData.getName(), QString("b.txt"));
}
