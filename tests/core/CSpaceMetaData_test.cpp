// Configuration a Space shares with its members: name/value pairs, the
// Space settings made here or read from the host server, meta items on the
// host server and the compatibility with the host-server protocol v3.
#include "CSpaceTestSupport.h"

#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "support/CHostTransferDouble.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The address book knows the local device's user, so events written here
// carry a name.
class CNamingUserManager : public CRecordingUserManager
{
public:
    using CRecordingUserManager::CRecordingUserManager;
    bool getUserNameByGlobalDeviceID(quint32, const QString& deviceGlobalID, QString& userName) override
    {
        if (!deviceGlobalID.startsWith(QLatin1String("DEV-")))
            return false;
        userName = QStringLiteral("alice");
        return true;
    }
};

class CSpaceMetaDataTest : public CSpaceTest
{
protected:
    void SetUp() override
    {
        CSpaceTest::SetUp();
        CUserManagerService::install(std::make_shared<CNamingUserManager>(&m_Calls));
        addZoda3Host();
    }
    static int count(const QString& statement, const QVariantList& values = QVariantList())
    {
        return CTestSpaces::scalar(statement, values).toInt();
    }
    // A setting as the host server gives it back: its document read into a
    // new item, so its author is whoever the document names.
    static CKLPv3SpaceSetting received(const CKLPv3SpaceSetting& made, const QString& author)
    {
        QByteArray xml = made.toXML();
        xml.replace("<user>alice</user>", "<user>" + author.toUtf8() + "</user>");
        CKLPv3SpaceSetting read;
        EXPECT_TRUE(read.fromXML(xml));
        return read;
    }
};

} // namespace

TEST_F(CSpaceMetaDataTest, nameValuePairs)
{
    const QSharedPointer<CSpace> space = loadWithMember(3, 0x7FF);
    QSignalSpy changed(space.data(), &CSpace::spaceMetaDataChanged);
    ASSERT_TRUE(space->setSpaceMetaData(QStringLiteral("colour"), QStringLiteral("blue"), CDBSpaceMetaType::Global,
                                        false, nullptr));
    EXPECT_EQ(changed.count(), 1);
    // The same pair again: true and silent.
    EXPECT_TRUE(space->setSpaceMetaData(QStringLiteral("colour"), QStringLiteral("blue"), CDBSpaceMetaType::Global,
                                        false, nullptr));
    EXPECT_EQ(changed.count(), 1);
    // A Local pair over a Global one of the same value is refused.
    {
        CLogCapture log;
        EXPECT_FALSE(space->setSpaceMetaData(QStringLiteral("colour"), QStringLiteral("blue"),
                                             CDBSpaceMetaType::Local, false, nullptr));
        EXPECT_EQ(log.count(QStringLiteral("A space meta name/value pair of different type already exists")), 1);
    }
    EXPECT_EQ(count(QStringLiteral("SELECT Type FROM tbl_spacemeta WHERE SpaceID = 3 AND SpaceMetaName = 'colour'")),
              1);

    // Sent to the other members: an event in the outgoing queue and the
    // activity entry with name, old and new value.
    {
        CLogCapture log;
        ASSERT_TRUE(space->setSpaceMetaData(QStringLiteral("colour"), QStringLiteral("green"),
                                            CDBSpaceMetaType::Global, true, nullptr))
            << log.messages().join('\n').toStdString();
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 3")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = 3 AND Type = 16 AND Flags & 1 = 0")),
              1);
    EXPECT_TRUE(waiting(space->getTask(CTask::T_MessageBuilder)));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE SpaceID = 3 AND "
                                                 "SpaceMetaName = 'colour'"))
                  .toString(),
              QStringLiteral("green"));

    // Deleting a name that does not exist is done and announced.
    changed.clear();
    EXPECT_TRUE(space->deleteSpaceMetaData(QStringLiteral("nothing"), false, nullptr));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(space->deleteSpaceMetaData(QStringLiteral("colour"), false, nullptr));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_spacemeta WHERE SpaceID = 3 AND SpaceMetaName = 'colour'")),
              0);

    CLogCapture log;
    EXPECT_FALSE(space->setSpaceMetaData(QString(), QStringLiteral("x"), CDBSpaceMetaType::Local, false, nullptr));
    EXPECT_FALSE(space->setSpaceMetaData(QStringLiteral("x"), QString(), CDBSpaceMetaType::Local, false, nullptr));
    EXPECT_EQ(log.assertions(), 2);
}

TEST_F(CSpaceMetaDataTest, compatibilityFollowsTheHostsVersion)
{
    struct Case
    {
        const char* version;
        bool compatible;
    };
    const Case cases[] = {{"2.9.9", false}, {"3.5.3", false}, {"3.5.4", true}, {"3.6.0", true}, {"4.0.0", true}};
    quint32 id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET ServerVersion = ?"),
                                      {QString::fromLatin1(c.version)}));
        m_World->reload();
        const QSharedPointer<CSpace> space = loadOnZoda3Host(++id, 0x7FF);
        EXPECT_EQ(space->isZODa3Compatible(), c.compatible);
    }
    const QSharedPointer<CSpace> space = loadOnZoda3Host(++id, 0x7FF);
    setSetting(CSetting::EnableZoda3, QStringLiteral("false"));
    EXPECT_TRUE(space->isZODa3Compatible());
    EXPECT_FALSE(space->useZODa3());
    // Marked incompatible by the protocol code: the upload status moves to
    // the log status, once.
    QSignalSpy modified(space.data(), &CSpace::doSpaceModified);
    space->setZODa3SpaceIsCompatible(false);
    EXPECT_FALSE(space->isZODa3Compatible());
    space->setZODa3SpaceIsCompatible(false);
    EXPECT_EQ(modified.count(), 1);
}

TEST_F(CSpaceMetaDataTest, settingsFromTheServerCountOnlyFromAdministrators)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(20, 0x7FF);
    ASSERT_TRUE(m_World->addMember(20, 2011, QStringLiteral("bob"), 0x541, 2111, QStringLiteral("DEV-B")));
    ASSERT_TRUE(space->reinitFromDB());
    CHostTransferDouble server;

    // bob may read and write but is no administrator: refused, visibly, and
    // done with as far as the server's settings go.
    {
        CLogCapture log;
        QString refusal;
        EXPECT_FALSE(space->setSpaceSetting(received(CKLPv3SpaceSetting::automaticTrashCleanupEnabled(30), "bob"),
                                            false, COptional<quint64>(), &refusal));
        EXPECT_EQ(log.count(QStringLiteral("no administrator")), 1);
        EXPECT_TRUE(refusal.contains(QLatin1String("bob"))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QLatin1String("automaticTrashCleanupEnabled"))) << refusal.toStdString();
        EXPECT_EQ(log.assertions(), 0);
    }
    EXPECT_EQ(space->getTrashExpiry(), 0u);
    EXPECT_TRUE(space->settingsRetrievedFromServer());
    // An unknown author likewise.
    QString refusal;
    EXPECT_FALSE(space->setSpaceSetting(received(CKLPv3SpaceSetting::automaticTrashCleanupEnabled(30), "mallory"),
                                        false, COptional<quint64>(), &refusal));
    EXPECT_FALSE(refusal.isEmpty());
    EXPECT_EQ(space->getTrashExpiry(), 0u);

    // alice administers the Space: the interval is stored negated.
    QSignalSpy settings(space.data(), &CSpace::spaceSettingsChanged);
    ASSERT_TRUE(space->setSpaceSetting(received(CKLPv3SpaceSetting::automaticTrashCleanupEnabled(30), "alice"), false,
                                       COptional<quint64>(), &refusal));
    EXPECT_TRUE(refusal.isEmpty());
    EXPECT_EQ(column(20, QStringLiteral("TrashExpiry")).toInt(), -30);
    bool negative = false;
    EXPECT_EQ(space->getTrashExpiry(&negative), 30u);
    EXPECT_TRUE(negative);
    EXPECT_EQ(settings.count(), 1);
    // Received settings go to no server and write no event.
    EXPECT_TRUE(server.commands().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout")), 0);

    // The settings the log poller hands over are filtered likewise.
    space->setZODA3SpaceSettings(
        {{QStringLiteral("readConfirmationEnabled"),
          received(CKLPv3SpaceSetting::readConfirmationEnabled(true, 5, 0, QDateTime()), "bob")},
         {QStringLiteral("webAccessEnabled"), received(CKLPv3SpaceSetting::webAccessEnabled(2), "alice")}});
    EXPECT_FALSE(space->hasZODa3SpaceSetting(QStringLiteral("readConfirmationEnabled")));
    EXPECT_TRUE(space->getZODa3SpaceSetting(QStringLiteral("webAccessEnabled"), true));
    EXPECT_FALSE(space->hasZODa3SpaceSetting(QStringLiteral("webAccessEnabled")));
}

TEST_F(CSpaceMetaDataTest, switchingReadConfirmationOffClearsItsColumns)
{
    const QSharedPointer<CSpace> space =
        loadOnZoda3Host(21, 0x7FF,
                        {{QStringLiteral("Flags"), 0x40},
                         {QStringLiteral("ReadConfirmationMaxAge"), 5000},
                         {QStringLiteral("ReadConfirmationMode"), 1},
                         {QStringLiteral("ReadConfirmationStartTime"), 1.7e12},
                         {QStringLiteral("LastReadConfirmationRemoteID"), 9}});
    ASSERT_TRUE(space->isReadConfirmationEnabled());
    ASSERT_TRUE(space->setSpaceSetting(
        received(CKLPv3SpaceSetting::readConfirmationEnabled(false, 0, 0, QDateTime()), "alice"), false,
        COptional<quint64>()));
    EXPECT_FALSE(space->isReadConfirmationEnabled());
    for (const char* name : {"ReadConfirmationMaxAge", "ReadConfirmationMode", "ReadConfirmationStartTime",
                             "LastReadConfirmationRemoteID"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(column(21, QString::fromLatin1(name)).toDouble(), 0.0);
    }
    EXPECT_EQ(column(21, QStringLiteral("Flags")).toUInt() & 0x40u, 0u);
    EXPECT_FALSE(space->getReadConfirmationStartTime().isValid());
    // A setting without a start time carries 0 for it.
    EXPECT_EQ(CKLPv3SpaceSetting::readConfirmationEnabled(true, 1, 0, QDateTime())
                  .value()
                  .toMap()
                  .value(QStringLiteral("startTime"))
                  .toLongLong(),
              0);
}

TEST_F(CSpaceMetaDataTest, retentionIsNeverShortenedNorRetyped)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(
        22, 0x7FF, {{QStringLiteral("DataRetentionPeriod"), 24}, {QStringLiteral("DataRetentionType"), 1}});
    ASSERT_TRUE(space->setSpaceSetting(received(CKLPv3SpaceSetting::dataRetentionEnabled(1, 12, true, true), "alice"),
                                       false, COptional<quint64>()));
    EXPECT_EQ(space->getDataRetentionPeriod(), 24u);
    EXPECT_TRUE(space->isDataRetentionAutoTrashEnabled());
    EXPECT_TRUE(space->isDataRetentionDeleteGuardEnabled());
    // Another type than the Space's: nothing at all.
    ASSERT_TRUE(space->setSpaceSetting(
        received(CKLPv3SpaceSetting::dataRetentionEnabled(2, 48, false, false), "alice"), false,
        COptional<quint64>()));
    EXPECT_EQ(space->getDataRetentionPeriod(), 24u);
    EXPECT_EQ(space->getDataRetentionType(), CSpace::DR_Legal);
    EXPECT_TRUE(space->isDataRetentionAutoTrashEnabled());
}

TEST_F(CSpaceMetaDataTest, aChangeMadeHereGoesToTheServerFirst)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(23, 0x7FF);
    CHostTransferDouble server;
    const CKLPv3SpaceSetting setting = CKLPv3SpaceSetting::defaultJoinMode(2);
    {
        CLogCapture log;
        ASSERT_TRUE(space->setSpaceSetting(setting, true, COptional<quint64>())) << log.messages().join('\n').toStdString();
    }
    ASSERT_EQ(server.commands(), QStringList{QStringLiteral("putmeta")});
    const CHostTransferDouble::Call call = server.calls().first();
    EXPECT_EQ(call.id, QStringLiteral("defaultJoinMode"));
    EXPECT_EQ(call.metaType, int(CKLPv3SpaceMeta::SpaceSettings));
    // A version-2 container of crypt type 0 that the Space key opens to the
    // setting's document.
    EXPECT_EQ(quint8(call.data.at(0)), 2u);
    EXPECT_EQ(CSAESWrapper::getCryptType(call.data), CSAES::CT_Default);
    QByteArray plain;
    ASSERT_TRUE(CSAESWrapper::decryptWithKey([] { return true; }, call.data, space->getSpaceKeyBytes(), &plain));
    EXPECT_EQ(plain, setting.toXML());
    EXPECT_EQ(column(23, QStringLiteral("DefaultJoinMode")).toInt(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 23")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = 23 AND Type = 86")), 1);

    // A refused write changes nothing here.
    server.answer(QStringLiteral("putmeta"), CHostTransferDouble::failure());
    {
        CLogCapture log;
        EXPECT_FALSE(space->setSpaceSetting(CKLPv3SpaceSetting::defaultJoinMode(3), true, COptional<quint64>()));
    }
    EXPECT_EQ(column(23, QStringLiteral("DefaultJoinMode")).toInt(), 2);

    // Outside P_ACTIVE: server and columns, but no event and no entry.
    const QSharedPointer<CSpace> archived = loadOnZoda3Host(24, 0x7FF, {{QStringLiteral("Phase"), CSpace::P_ARCHIVED}});
    server.clearCalls();
    ASSERT_TRUE(archived->setSpaceSetting(CKLPv3SpaceSetting::defaultJoinMode(1), true, COptional<quint64>()));
    EXPECT_EQ(server.commands(), QStringList{QStringLiteral("putmeta")});
    EXPECT_EQ(column(24, QStringLiteral("DefaultJoinMode")).toInt(), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_eventout WHERE SpaceID = 24")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = 24")), 0);
}

TEST_F(CSpaceMetaDataTest, onlyAnAdministratorChangesASetting)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(25, 0x541);
    CHostTransferDouble server;
    CLogCapture log;
    QString refusal;
    EXPECT_FALSE(space->setSpaceSetting(CKLPv3SpaceSetting::webAccessEnabled(2), true, COptional<quint64>(), &refusal));
    EXPECT_EQ(log.assertions(QStringLiteral("CRightMap::isAdmin(getLocalUserRights())")), 1);
    EXPECT_TRUE(refusal.contains(QLatin1String("webAccessEnabled"))) << refusal.toStdString();
    EXPECT_TRUE(server.commands().isEmpty());
    EXPECT_EQ(space->getWebAccess(), CSpace::WA_Default);

    // The same member's change kept on this device alone is refused as
    // visibly: false and the reason, never a silent success.
    const CSpace::DefaultJoinMode joinMode = space->getDefaultJoinMode();
    for (const CKLPv3SpaceSetting& setting :
         {CKLPv3SpaceSetting::webAccessEnabled(2), CKLPv3SpaceSetting::defaultJoinMode(2),
          CKLPv3SpaceSetting::readConfirmationEnabled(true, 60, 0, QDateTime::currentDateTimeUtc())}) {
        SCOPED_TRACE(setting.id().toStdString());
        refusal.clear();
        EXPECT_FALSE(space->setSpaceSetting(setting, false, COptional<quint64>(), &refusal));
        EXPECT_TRUE(refusal.contains(QLatin1String("alice"))) << refusal.toStdString();
        // Without room for the reason the answer is the same.
        EXPECT_FALSE(space->setSpaceSetting(setting, false, COptional<quint64>()));
    }
    EXPECT_EQ(space->getWebAccess(), CSpace::WA_Default);
    EXPECT_EQ(space->getDefaultJoinMode(), joinMode);
    EXPECT_FALSE(space->isReadConfirmationEnabled());
    EXPECT_TRUE(server.commands().isEmpty());
}

TEST_F(CSpaceMetaDataTest, metaItemsAndTheTrashTask)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(26, 0x7FF);
    CHostTransferDouble server;
    {
        CLogCapture log;
        EXPECT_FALSE(space->deleteZODa3MetaData(QStringLiteral("x"), CKLPv3SpaceMeta::SpaceSettings));
        EXPECT_EQ(log.assertions(QStringLiteral("mType != CKLPv3SpaceMeta::SpaceSettings")), 1);
    }
    EXPECT_TRUE(space->deleteZODa3MetaData(QStringLiteral("x"), CKLPv3SpaceMeta::SoftLocks));
    EXPECT_EQ(server.commands(), QStringList{QStringLiteral("delmeta")});

    // The trash task's entry: published, the server's time becomes
    // statistic 28, the position statistic 29.
    CHostTransferDouble::Answer answer;
    ATransfer::CSpaceMetaData stored;
    stored.mModifyTime = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    answer.metas = {stored};
    server.answer(QStringLiteral("putmeta"), answer);
    const CKLPv3TaskSynchronization entry(QStringLiteral("SpaceTrashTask"), QStringLiteral("3_7"));
    ASSERT_TRUE(space->setZODA3TaskSynchronization(entry, true));
    EXPECT_EQ(space->getLastTrashTaskTime(), 1700000000000LL);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT SpaceMetaValue FROM tbl_spacemeta WHERE SpaceID = 26 AND "
                                                 "SpaceMetaName = 'com.keldarine.space-last-trash-task-log-position'"))
                  .toString(),
              QStringLiteral("3_7"));
    // The server must answer with exactly one entry.
    server.answer(QStringLiteral("putmeta"), CHostTransferDouble::success());
    CLogCapture log;
    EXPECT_FALSE(space->setZODA3TaskSynchronization(entry, true));
    EXPECT_EQ(log.assertions(QStringLiteral("result.size() == 1")), 1);
}

TEST_F(CSpaceMetaDataTest, readingSettingsKeepsTheAccessPasswordOutOfTheLog)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(
        27, 0x7FF, {{QStringLiteral("URL"), QStringLiteral("kl2s://27:s3cr3t-pw@zoda.example:443/spaces")}});
    ASSERT_TRUE(space->isZODa3Compatible());
    CHostTransferDouble server;
    // The server holds one web-access setting of alice's.
    CHostTransferDouble::Answer answer;
    ATransfer::CSpaceMetaData entry;
    entry.mType = CKLPv3SpaceMeta::SpaceSettings;
    ASSERT_TRUE(CSAESWrapper::encryptWithKey([] { return true; }, 2, CSAES::CT_Default,
                                             CKLPv3SpaceSetting::webAccessEnabled(1).toXML(), space->getSpaceKeyBytes(),
                                             &entry.mData));
    answer.metas = {entry};
    server.answer(QStringLiteral("getmeta"), answer);
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(space->checkAndUpdateSettings());
    EXPECT_EQ(server.commands(), QStringList{QStringLiteral("getmeta")});
    EXPECT_EQ(space->getWebAccess(), CSpace::WA_Disabled);
    EXPECT_TRUE(space->settingsRetrievedFromServer());
    EXPECT_FALSE(log.messages().join('\n').contains(QStringLiteral("s3cr3t-pw")));
    EXPECT_GE(log.count(QStringLiteral("reads its settings")), 1);
}

TEST_F(CSpaceMetaDataTest, aRefusedSettingOnTheServerIsNoFailureOfTheReading)
{
    const QSharedPointer<CSpace> space = loadOnZoda3Host(28, 0x7FF);
    ASSERT_TRUE(space->isZODa3Compatible());
    CHostTransferDouble server;
    // The server holds a web-access setting of someone who administers
    // nothing here: refused, and reading it again would not change that.
    CHostTransferDouble::Answer answer;
    ATransfer::CSpaceMetaData entry;
    entry.mType = CKLPv3SpaceMeta::SpaceSettings;
    ASSERT_TRUE(CSAESWrapper::encryptWithKey([] { return true; }, 2, CSAES::CT_Default,
                                             received(CKLPv3SpaceSetting::webAccessEnabled(1), "mallory").toXML(),
                                             space->getSpaceKeyBytes(), &entry.mData));
    answer.metas = {entry};
    server.answer(QStringLiteral("getmeta"), answer);
    CLogCapture log;
    EXPECT_TRUE(space->checkAndUpdateSettings());
    EXPECT_EQ(space->getWebAccess(), CSpace::WA_Default);
    EXPECT_TRUE(space->settingsRetrievedFromServer());
    EXPECT_EQ(log.count(QStringLiteral("no administrator")), 1);
}
