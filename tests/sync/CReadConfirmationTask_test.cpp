// The read-confirmation task against the scripted host server: what a
// switched-off or restarted setting wipes, how confirmations are fetched
// page by page, which entries are stored, skipped or logged, what is sent
// for the local user, and what is stored in the Space afterwards.
#include "CFSDBOperationsWorld.h"
#include "CReadConfirmationParts.h"

#include "core/CNetworkState.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBReadConfirmation.h"
#include "support/CHostTransferDouble.h"
#include "support/CLogCapture.h"
#include "support/CTaskRunOnce.h"
#include "sync/CReadConfirmationTask.h"

#include <QCryptographicHash>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

const QString kSetting = QStringLiteral("readConfirmationEnabled");

using CRecordingReadConfirmationTask = CRecordingTask<CReadConfirmationTask>;

class ReadConfirmationTask : public ::testing::Test, protected CReadConfirmationParts<CRecordingReadConfirmationTask>
{
protected:
    ReadConfirmationTask()
        : m_World({{QStringLiteral("URL"), QStringLiteral("kl2s://3@zoda.example:443/spaces")}})
    {
    }

    void SetUp() override
    {
        setUpSpace(m_World, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.2"));
    }
    void TearDown() override { tearDownSpace(); }

    CSpace* space() { return m_World.space(); }

    // Enables read confirmation in the Space itself (as a stored setting
    // would), with a start time and a maximum age in seconds.
    void enableInSpace(const QDateTime& start, qint64 maxAge = 3600 * 24)
    {
        ASSERT_TRUE(space()->setSpaceSetting(
            CKLPv3SpaceSetting::readConfirmationEnabled(true, maxAge, 0, start), false, COptional<quint64>(0)));
        ASSERT_TRUE(space()->isReadConfirmationEnabled());
    }
    void pend(bool enabled, const QDateTime& start, qint64 maxAge = 3600 * 24)
    {
        space()->setZODa3SpaceSetting(CKLPv3SpaceSetting::readConfirmationEnabled(enabled, maxAge, 0, start), true,
                                      false);
    }
    ATransfer::CSpaceMetaData entry(qint64 id, const QByteArray& plain, const QDateTime& created)
    {
        ATransfer::CSpaceMetaData meta;
        meta.mId = id;
        meta.mGlobalId = CReadConfirmationTask::entryID(plain);
        meta.mCreateTime = created;
        meta.mModifyTime = created;
        meta.mType = CKLPv3SpaceMeta::ReadConfirmations;
        EXPECT_TRUE(CSAESWrapper::encryptWithKey(&CTask::isApplicationRunning, 2, CSAES::CT_Default, plain,
                                                 space()->getSpaceKeyBytes(), &meta.mData));
        return meta;
    }
    static CHostTransferDouble::Answer page(const QList<ATransfer::CSpaceMetaData>& metas)
    {
        CHostTransferDouble::Answer answer;
        answer.metas = metas;
        return answer;
    }
    static int rows(const QString& where = QStringLiteral("1"), const QVariantList& values = QVariantList())
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_readconfirmation WHERE %1").arg(where),
                                   values)
            .toInt();
    }
    static bool addConfirmation(unsigned int versionID, const QByteArray& globalID, unsigned int userID,
                                const QString& name, unsigned int remoteID, const QDateTime& time)
    {
        CDBReadConfirmation row;
        row.setSpaceID(CFSDBWorld::kSpaceID);
        row.setFileID(0);
        row.setVersionID(versionID);
        row.setVersionGlobalID(globalID);
        row.setUserID(userID);
        row.setUserName(name);
        row.setRemoteID(remoteID);
        row.setConfirmationTimeDouble(double(time.toMSecsSinceEpoch()));
        return row.commitDB();
    }

    CFSDBWorld m_World;
    CHostTransferDouble m_Host;
};

TEST(ReadConfirmationEntry, idIsTheUpperCaseHexMd5OfGlobalIDAndName)
{
    const QByteArray text = CReadConfirmationTask::entryText(kVersionA, QStringLiteral("alice"));
    EXPECT_EQ(text, kVersionA + " alice");
    EXPECT_EQ(CReadConfirmationTask::entryID(text),
              QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex().toUpper()));
}

TEST_F(ReadConfirmationTask, switchingOffWipesEverythingAndStoresItWithoutASignal)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    enableInSpace(now.addDays(-1));
    ASSERT_TRUE(addConfirmation(m_VersionA, kVersionA, 11, QStringLiteral("bob"), 5, now.addSecs(-60)));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET OpenTime = ?"),
                                  {double(now.addSecs(-30).toMSecsSinceEpoch())}));
    pend(false, QDateTime());
    QSignalSpy signal(m_Task.get(), &CReadConfirmationTask::readConfirmationsChanged);

    m_Task->run();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_version WHERE OpenTime != 0")).toInt(), 0);
    EXPECT_FALSE(space()->isReadConfirmationEnabled());
    EXPECT_TRUE(m_Host.calls().isEmpty());
    EXPECT_EQ(signal.count(), 0);
    // Off and without a pending setting the task is not runnable.
    EXPECT_TRUE(m_Task->schedules.isEmpty());
}

TEST_F(ReadConfirmationTask, firstSwitchingOnFetchesAndStoresTheSetting)
{
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    pend(true, start, 7200);
    m_Host.answer(QStringLiteral("getmeta"),
                  page({entry(41, kVersionA + " bob", QDateTime::currentDateTimeUtc().addSecs(-10))}));
    m_Task->run();
    ASSERT_EQ(m_Host.calls(QStringLiteral("getmeta")).size(), 1);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 41 AND UserRegName = 'bob'")), 1);
    EXPECT_TRUE(space()->isReadConfirmationEnabled());
    EXPECT_EQ(space()->getReadConfirmationMaxAge(), 7200);
    EXPECT_EQ(space()->getReadConfirmationStartTime().toMSecsSinceEpoch(), start.toMSecsSinceEpoch());
    EXPECT_EQ(space()->getLastReadConfirmationRemoteID(), 41u);
    EXPECT_EQ(m_Task->schedules, QList<qint64>{300000});
    EXPECT_FALSE(space()->hasZODa3SpaceSetting(kSetting));
}

TEST_F(ReadConfirmationTask, aNewStartTimeWipesFirstAndThenFetches)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    enableInSpace(now.addDays(-2));
    ASSERT_TRUE(addConfirmation(m_VersionA, kVersionA, 11, QStringLiteral("bob"), 5, now.addSecs(-60)));
    pend(true, now.addSecs(-5));
    m_Host.answer(QStringLiteral("getmeta"), page({entry(42, kVersionB + " bob", now.addSecs(-1))}));
    m_Task->run();
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 5")), 0);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 42")), 1);
    const QList<CHostTransferDouble::Call> calls = m_Host.calls(QStringLiteral("getmeta"));
    ASSERT_EQ(calls.size(), 1);
    // The server is asked from the start again.
    EXPECT_EQ(calls.first().second.value(), 0);
}

TEST_F(ReadConfirmationTask, offlineNoRequestIsMadeButOldEntriesAreForgottenAndTheSettingStored)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    enableInSpace(now.addDays(-10), 3600);
    ASSERT_TRUE(addConfirmation(m_VersionA, kVersionA, 11, QStringLiteral("bob"), 5, now.addSecs(-7200)));
    ASSERT_TRUE(addConfirmation(m_VersionB, kVersionB, 11, QStringLiteral("bob"), 6, now.addSecs(-60)));
    CKernel::sNetworkState()->setSyncState(CNetworkState::SS_Off);
    pend(true, now.addDays(-10), 3600);
    m_Task->run();
    EXPECT_TRUE(m_Host.calls().isEmpty());
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 5")), 0);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 6")), 1);
    EXPECT_FALSE(space()->hasZODa3SpaceSetting(kSetting));
    EXPECT_TRUE(space()->isReadConfirmationEnabled());
}

TEST_F(ReadConfirmationTask, aFullPageAsksAgainFromTheLastIDAndAShortPageEnds)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    enableInSpace(now.addDays(-1));
    // The same confirmation again and again: one row, each page of the
    // right length. The second page is one short.
    QList<ATransfer::CSpaceMetaData> first;
    QList<ATransfer::CSpaceMetaData> second;
    const ATransfer::CSpaceMetaData sample = entry(1, kVersionA + " bob", now.addSecs(-10));
    for (int i = 1; i <= 1000; ++i) {
        ATransfer::CSpaceMetaData meta = sample;
        meta.mId = i;
        first.append(meta);
    }
    for (int i = 1001; i <= 1999; ++i) {
        ATransfer::CSpaceMetaData meta = sample;
        meta.mId = i;
        second.append(meta);
    }
    m_Host.answer(QStringLiteral("getmeta"), page(first));
    m_Host.answer(QStringLiteral("getmeta"), page(second));
    m_Task->run();
    const QList<CHostTransferDouble::Call> calls = m_Host.calls(QStringLiteral("getmeta"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.at(0).first.value(), 1000);
    EXPECT_EQ(calls.at(1).second.value(), 1000);
    EXPECT_EQ(calls.at(0).metaType, int(CKLPv3SpaceMeta::ReadConfirmations));
    EXPECT_EQ(space()->getLastReadConfirmationRemoteID(), 1999u);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 1999")), 1);
}

TEST_F(ReadConfirmationTask, aKnownEntryChangesNothingAndANewRemoteIDUpdatesTheRow)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime read = QDateTime::fromMSecsSinceEpoch(now.addSecs(-100).toMSecsSinceEpoch(), Qt::UTC);
    enableInSpace(now.addDays(-1));
    ASSERT_TRUE(addConfirmation(m_VersionA, kVersionA, 11, QStringLiteral("bob"), 7, read));
    QSignalSpy signal(m_Task.get(), &CReadConfirmationTask::readConfirmationsChanged);

    m_Host.answer(QStringLiteral("getmeta"), page({entry(7, kVersionA + " bob", read)}));
    m_Task->run();
    EXPECT_EQ(signal.count(), 0);
    EXPECT_EQ(rows(), 1);

    m_Host.answer(QStringLiteral("getmeta"), page({entry(9, kVersionA + " bob", read)}));
    m_Task->run();
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 9")), 1);
    EXPECT_EQ(signal.count(), 1);
}

TEST_F(ReadConfirmationTask, unreadableAndForeignEntriesAreSkippedAndThePositionMovesOn)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    enableInSpace(now.addDays(-1));
    ATransfer::CSpaceMetaData garbled = entry(50, kVersionA + " bob", now.addSecs(-5));
    garbled.mData = QByteArray::fromHex("00112233445566778899aabbccddeeff0011223344556677");
    const ATransfer::CSpaceMetaData stranger = entry(51, kVersionA + " mallory", now.addSecs(-5));
    const ATransfer::CSpaceMetaData member = entry(52, kVersionB + " bob", now.addSecs(-5));
    m_Host.answer(QStringLiteral("getmeta"), page({garbled, stranger, member}));

    CLogCapture log;
    m_Task->run();
    const QList<CCapturedRecord> unreadable = log.containing(QStringLiteral("Unable to decrypt meta data"));
    ASSERT_EQ(unreadable.size(), 1);
    const QString line = unreadable.first().message;
    EXPECT_TRUE(line.contains(QStringLiteral("size: 24"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("00112233445566778899aabbccddeeff00112233"))) << line.toStdString();
    EXPECT_FALSE(line.contains(QStringLiteral("0011223344556677\""))) << line.toStdString();
    EXPECT_TRUE(line.contains(now.addSecs(-5).toString(Qt::ISODate))) << line.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("names no member of the Space")), 1);
    EXPECT_EQ(rows(QStringLiteral("UserRegName = 'mallory'")), 0);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 52")), 1);
    EXPECT_EQ(space()->getLastReadConfirmationRemoteID(), 52u);
}

TEST_F(ReadConfirmationTask, theLocalUsersReadingIsSentOnceUnderItsID)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    enableInSpace(now.addDays(-1));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET OpenTime = ? WHERE ID = ?"),
                                  {double(now.addSecs(-30).toMSecsSinceEpoch()), m_VersionA}));
    CHostTransferDouble::Answer added;
    ATransfer::CSpaceMetaData answer;
    answer.mId = 77;
    answer.mCreateTime = now.addSecs(-2);
    added.metas = {answer};
    m_Host.answer(QStringLiteral("addmeta"), added);

    m_Task->run();
    const QList<CHostTransferDouble::Call> adds = m_Host.calls(QStringLiteral("addmeta"));
    ASSERT_EQ(adds.size(), 1);
    const QByteArray text = kVersionA + " alice";
    EXPECT_EQ(adds.first().id, CReadConfirmationTask::entryID(text));
    QByteArray plain;
    ASSERT_TRUE(CSAESWrapper::decryptWithKey(&CTask::isApplicationRunning, adds.first().data,
                                             space()->getSpaceKeyBytes(), &plain));
    EXPECT_EQ(plain, text);
    EXPECT_EQ(rows(QStringLiteral("RemoteID = 77 AND UserID = 10 AND VersionID = ?"), {m_VersionA}), 1);

    // Sent once: the next run finds the confirmation row.
    m_Task->run();
    EXPECT_EQ(m_Host.calls(QStringLiteral("addmeta")).size(), 1);
}

} // namespace
