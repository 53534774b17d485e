// The typed views of snapshot records: what each accepts, the conversions of
// its families and the feature levels some setters mark.
#include "snapshots/CSnapshotData.h"

#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {
using SD = CSnapshotData;
} // namespace

TEST(SnapshotViews, aFreshRecordReadsEmptyValuesAndIsNotValidWithoutItsIDs)
{
    SD record(SD::SDT_VersionData);
    const CSnapshotVersionData& view = record.m_VersionData;
    EXPECT_EQ(view.getID(), 0u);
    EXPECT_FALSE(view.isDeleted());
    EXPECT_TRUE(view.getFingerprint().isEmpty());
    EXPECT_FALSE(view.getCreateTime().isValid());
    EXPECT_EQ(view.getSize(), 0);
    EXPECT_FALSE(view.isValid(&record));
    EXPECT_FALSE(SD(SD::SDT_SpaceMetaData).m_SpaceMetaData.getSpaceMetaData().value().isValid());
}

TEST(SnapshotViews, requiredIdentifiers)
{
    SD version(SD::SDT_VersionData);
    version.m_VersionData.setID(1);
    version.m_VersionData.setCreatorID(2);
    EXPECT_FALSE(version.m_VersionData.isValid(&version));
    version.m_VersionData.setFileID(3);
    EXPECT_TRUE(version.m_VersionData.isValid(&version));
    EXPECT_FALSE(version.m_FileData.isValid(&version));
    EXPECT_FALSE(version.m_VersionData.isValid(static_cast<SD*>(nullptr)));

    SD dirs(SD::SDT_FileDataDirs);
    dirs.m_FileData.setID(1);
    dirs.m_FileData.setCreatorID(2);
    EXPECT_TRUE(dirs.isValid());
    EXPECT_FALSE(dirs.m_FileData.isValid(&dirs));

    struct Case
    {
        SD::SnapshotDataType type;
        bool validEmpty;
    };
    for (const Case& c : {Case{SD::SDT_SpaceData, true}, Case{SD::SDT_SpaceMetaData, true},
                          Case{SD::SDT_InboxData, true}, Case{SD::SDT_LogData, true},
                          Case{SD::SDT_LogMetaData, true}, Case{SD::SDT_LogDetailData, true},
                          Case{SD::SDT_AddressData, false}, Case{SD::SDT_UserData, false},
                          Case{SD::SDT_DeviceData, false}, Case{SD::SDT_CommentData, false},
                          Case{SD::SDT_PublishedVersionData, false}}) {
        SD record(c.type);
        const bool valid = record.m_SpaceData.isValid(&record) || record.m_SpaceMetaData.isValid(&record) ||
                           record.m_InboxData.isValid(&record) || record.m_LogData.isValid(&record) ||
                           record.m_LogMetaData.isValid(&record) || record.m_LogDetailData.isValid(&record) ||
                           record.m_AddressData.isValid(&record) || record.m_UserData.isValid(&record) ||
                           record.m_DeviceData.isValid(&record) || record.m_CommentData.isValid(&record) ||
                           record.m_PublishedVersionData.isValid(&record);
        EXPECT_EQ(valid, c.validEmpty) << c.type;
    }
}

TEST(SnapshotViews, numbersEnumerationsAndFlagSetsAreStoredUnchanged)
{
    SD record(SD::SDT_VersionData);
    record.m_VersionData.setSize(-1);
    EXPECT_EQ(record.m_VersionData.getSize(), -1);
    EXPECT_EQ(record.get(SD::SDAK_FileSize).userType(), int(QMetaType::ULongLong));
    EXPECT_EQ(record.get(SD::SDAK_FileSize).toULongLong(), ~0ull);

    SD user(SD::SDT_UserData);
    user.m_UserData.setUserStatus(CSpaceUser::U_KICKED);
    EXPECT_EQ(user.getUInt(SD::SDAK_UserStatus), 5u);
    SD inbox(SD::SDT_InboxData);
    inbox.m_InboxData.setMaxFileCountInterval(CDateTimeHelper::Year);
    EXPECT_EQ(inbox.getUInt(SD::SDAK_InboxMaxFileCountInterval), 6u);
    SD address(SD::SDT_AddressData);
    address.m_AddressData.setAddressFlags(CUserAddress::A_Invisible | CUserAddress::A_CheckForModification);
    EXPECT_EQ(address.getUInt(SD::SDAK_AddressFlags), 5u);
    EXPECT_EQ(address.m_AddressData.getAddressFlags(), CUserAddress::A_Invisible | CUserAddress::A_CheckForModification);
}

TEST(SnapshotViews, publishFlagsKeyAndShortUrlMarkLevelFive)
{
    SD record(SD::SDT_PublishedVersionData);
    record.m_PublishedVersionData.setPublishFlags(CPublish::P_PasswordProtected);
    EXPECT_FALSE(record.hasValue(SD::SDAK_RequiredFeatureID));
    record.m_PublishedVersionData.setPublishFlags(CPublish::P_PasswordProtected | CPublish::P_Encrypted);
    EXPECT_EQ(record.getUInt(SD::SDAK_PublishFlags), 3u);
    EXPECT_EQ(record.getUInt(SD::SDAK_RequiredFeatureID), 5u);

    SD empty(SD::SDT_PublishedVersionData);
    empty.m_PublishedVersionData.setShortUrlPath(QString());
    EXPECT_EQ(empty.getUInt(SD::SDAK_RequiredFeatureID), 5u);
}

TEST(SnapshotViews, theLastMarkingSetterWins)
{
    SD meta(SD::SDT_LogMetaData);
    meta.m_LogMetaData.setType(CDBLogMetaType::LMT_ReadConfirmationMode);
    EXPECT_EQ(meta.getUInt(SD::SDAK_RequiredFeatureID), 4u);
    meta.m_LogMetaData.setType(CDBLogMetaType::LMT_FileID);
    EXPECT_EQ(meta.getUInt(SD::SDAK_LogMetaType), 1u);
    EXPECT_EQ(meta.getUInt(SD::SDAK_RequiredFeatureID), 4u);

    struct Case
    {
        CDBLogMetaType::LogMetaType type;
        uint level;
    };
    for (const Case& c : {Case{CDBLogMetaType::LMT_WebAccess, 2}, Case{CDBLogMetaType::LMT_ReadConfirmationNewMaxAge, 3},
                          Case{CDBLogMetaType::LMT_AutomaticTrashCleanupInterval, 5},
                          Case{CDBLogMetaType::LMT_DataRetentionPeriod, 5},
                          Case{CDBLogMetaType::LMT_NewFileDeleteBlocker, 5},
                          Case{CDBLogMetaType::LMT_DataRetentionType, 5}, Case{CDBLogMetaType::LMT_NewDefaultJoinMode, 6}}) {
        SD record(SD::SDT_LogMetaData);
        record.m_LogMetaData.setType(c.type);
        EXPECT_EQ(record.getUInt(SD::SDAK_RequiredFeatureID), c.level) << c.type;
    }

    SD log(SD::SDT_LogData);
    log.setValue(SD::SDAK_RequiredFeatureID, 5u);
    log.m_LogData.setType(CDBLogType::LT_WebAccessChanged);
    EXPECT_EQ(log.getUInt(SD::SDAK_RequiredFeatureID), 2u);
    log.m_LogData.setType(CDBLogType::LT_DefaultJoinModeChanged);
    EXPECT_EQ(log.getUInt(SD::SDAK_RequiredFeatureID), 6u);
}

TEST(SnapshotViews, spaceMetadataPacksNameAndText)
{
    SD record(SD::SDT_SpaceMetaData);
    record.m_SpaceMetaData.setSpaceMetaData(QStringLiteral("colour"), QStringLiteral("blue"));
    EXPECT_EQ(record.m_SpaceMetaData.getMetaName(), QString("colour"));
    EXPECT_EQ(record.m_SpaceMetaData.getMetaValue(), QString("blue"));
    EXPECT_EQ(record.m_SpaceMetaData.getSpaceMetaData().value().userType(), int(QMetaType::QString));

    SD read;
    ASSERT_TRUE(read.loadData(record.storeData()));
    EXPECT_EQ(read.m_SpaceMetaData.getMetaValue(), QString("blue"));
}

TEST(SnapshotViews, filePathReadsInDatabaseForm)
{
    SD record(SD::SDT_FileData);
    EXPECT_EQ(record.m_FileData.getPath(), QString());
    record.m_FileData.setPath(QStringLiteral("Docs/Sub"));
    EXPECT_EQ(record.get(SD::SDAK_FilePath).toString(), QString("Docs/Sub"));
    EXPECT_EQ(record.m_FileData.getPath(), QString("/Docs/Sub/"));
}

TEST(SnapshotViews, withoutARecordEveryAccessorAssertsOnce)
{
    CLogCapture log;
    CSnapshotFileData view(nullptr);
    EXPECT_EQ(view.getID(), 0u);
    EXPECT_EQ(view.getPath(), QString());
    view.setName(QStringLiteral("x"));
    CSnapshotPublishedVersionData published(nullptr);
    published.setEncryptionKey(QByteArray("k"));
    EXPECT_EQ(log.assertions("c"), 4);
}
