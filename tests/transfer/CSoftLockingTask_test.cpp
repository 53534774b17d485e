// The soft-locking pass: which requests it makes for the lock list's answer,
// in which creation mode, and when it asks to run again. The Space is a
// recording target; the clock is the database clock, fixed and stepped by
// the target while a request "lasts". Last, a real Space against the host
// stand-in: a lock taken again right after its release.
#include "transfer/CSoftLockingTask.h"

#include "core/CSpace.h"
#include "cryptography/CKeyAES.h"
#include "db/CDBAPI.h"
#include "support/CHostStandIn.h"
#include "support/CTestSpaces.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace {

qint64 s_LockingClockMs = 1700000000000;

qint64 lockingClock()
{
    return s_LockingClockMs;
}

// Records the waits the pass asks for instead of queueing the task.
class CRecordingSoftLockingTask : public CSoftLockingTask
{
public:
    explicit CRecordingSoftLockingTask(quint32 spaceID)
        : CSoftLockingTask(spaceID)
    {
    }
    void schedule(quint64 ms) override { m_Waits.append(ms); }

    QList<quint64> m_Waits;
};

class CFakeTarget : public ASoftLockingTarget
{
public:
    bool checkSoftLocks(QSet<QString>& toDelete, QSet<QString>& toPublish, QMap<QString, QByteArray>&,
                        std::function<bool()>) override
    {
        toDelete = m_ToDelete;
        toPublish = m_ToPublish;
        return m_CheckOk;
    }
    bool deleteServerLock(const QString& id) override
    {
        m_Requests << QStringLiteral("delmeta ") + id;
        s_LockingClockMs += m_RequestMs;
        return !m_FailingIds.contains(id);
    }
    void removeSoftLock(const QString& id) override { m_Removed << id; }
    CLockToPublish getSoftLock(const QString& id) override { return m_Locks.value(id); }
    bool writeServerLock(const QString& id, const QByteArray& xml, CKLPv3SpaceMeta::CreationMode mode,
                         std::function<bool()>) override
    {
        m_Requests << (mode == CKLPv3SpaceMeta::NewMeta ? QStringLiteral("newmeta ") : QStringLiteral("putmeta ")) + id;
        EXPECT_EQ(xml, m_Locks.value(id).xml);
        s_LockingClockMs += m_RequestMs;
        if (m_FailingIds.contains(id))
            return false;
        return true;
    }
    void setSoftLockSynced(const QString& id, const QDateTime& time) override
    {
        m_Synced << id;
        m_SyncTimes << time;
        m_Locks[id].synced = true;
    }

    void addLock(const QString& id, CSoftLock::Type type, bool synced)
    {
        m_Locks.insert(id, {id, type, synced, "<lock>" + id.toUtf8() + "</lock>"});
        m_ToPublish.insert(id);
    }

    bool m_CheckOk = true;
    QSet<QString> m_ToDelete;
    QSet<QString> m_ToPublish;
    QMap<QString, CLockToPublish> m_Locks;
    QSet<QString> m_FailingIds;
    qint64 m_RequestMs = 100;
    QStringList m_Requests;
    QStringList m_Removed;
    QStringList m_Synced;
    QList<QDateTime> m_SyncTimes;
};

class SoftLockingPass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s_LockingClockMs = 1700000000000;
        m_PreviousClock = CDBAPI::setClock(&lockingClock);
        m_Task = CTask::create<CRecordingSoftLockingTask>(42u);
    }
    void TearDown() override
    {
        delete m_Task;
        CDBAPI::setClock(m_PreviousClock);
    }
    void run(const std::function<bool()>& runnable = [] { return true; })
    {
        m_Task->runPass(m_Target, runnable);
    }

    CDBAPI::Clock m_PreviousClock = nullptr;
    CRecordingSoftLockingTask* m_Task = nullptr;
    CFakeTarget m_Target;
};

} // namespace

TEST_F(SoftLockingPass, theTaskIsMadeAsTheQueuesExpectIt)
{
    EXPECT_EQ(m_Task->getTaskType(), CTask::T_SoftLocking);
    EXPECT_EQ(m_Task->getTaskName(), QStringLiteral("CSoftLockingTask-42"));
    EXPECT_EQ(m_Task->getExpiry(), 10000);
    EXPECT_TRUE(m_Task->getDescription().isEmpty());
}

TEST_F(SoftLockingPass, nothingToDoWaitsTenMinutes)
{
    run();
    EXPECT_TRUE(m_Target.m_Requests.isEmpty());
    EXPECT_EQ(m_Task->m_Waits, QList<quint64>{600000});
}

TEST_F(SoftLockingPass, aFailedDeletionWaitsTwiceItsDurationAndAtLeastTwentySeconds)
{
    const struct
    {
        qint64 requestMs;
        quint64 wait;
    } cases[] = {{3000, 20000}, {10000, 20000}, {15000, 30000}, {0, 20000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestMs);
        m_Task->m_Waits.clear();
        m_Target = CFakeTarget();
        m_Target.m_ToDelete = {QStringLiteral("a")};
        m_Target.addLock(QStringLiteral("p"), CSoftLock::FileLock, false);
        m_Target.m_FailingIds = {QStringLiteral("a")};
        m_Target.m_RequestMs = c.requestMs;
        run();
        EXPECT_EQ(m_Task->m_Waits, QList<quint64>{c.wait});
        // The lock stays in the list and nothing is published in this pass.
        EXPECT_TRUE(m_Target.m_Removed.isEmpty());
        EXPECT_EQ(m_Target.m_Requests, QStringList{QStringLiteral("delmeta a")});
    }
}

TEST_F(SoftLockingPass, deletedLocksLeaveTheListAndLocksArePublishedInTheirMode)
{
    m_Target.m_ToDelete = {QStringLiteral("gone")};
    m_Target.addLock(QStringLiteral("file"), CSoftLock::FileLock, false);
    m_Target.addLock(QStringLiteral("syncedfile"), CSoftLock::FileLock, true);
    m_Target.addLock(QStringLiteral("task"), CSoftLock::TaskLock, false);
    m_Target.addLock(QStringLiteral("syncedtask"), CSoftLock::TaskLock, true);
    // Asked for but no longer in the list: skipped without a request.
    m_Target.m_ToPublish.insert(QStringLiteral("vanished"));
    run();

    EXPECT_EQ(m_Target.m_Removed, QStringList{QStringLiteral("gone")});
    QStringList requests = m_Target.m_Requests;
    EXPECT_EQ(requests.takeFirst(), QStringLiteral("delmeta gone"));
    requests.sort();
    EXPECT_EQ(requests, (QStringList{QStringLiteral("newmeta task"), QStringLiteral("putmeta file"),
                                     QStringLiteral("putmeta syncedfile"), QStringLiteral("putmeta syncedtask")}));
    EXPECT_EQ(m_Target.m_Synced.size(), 4);
    // One time of synchronisation for the whole pass, taken before the first write.
    for (const QDateTime& time : qAsConst(m_Target.m_SyncTimes))
        EXPECT_EQ(time.toMSecsSinceEpoch(), 1700000000100);
    EXPECT_EQ(m_Task->m_Waits, QList<quint64>{600000});

    // Once synced the task lock is refreshed with "putmeta".
    m_Target.m_Requests.clear();
    m_Target.m_ToDelete.clear();
    m_Target.m_ToPublish = {QStringLiteral("task")};
    run();
    EXPECT_EQ(m_Target.m_Requests, QStringList{QStringLiteral("putmeta task")});
}

TEST_F(SoftLockingPass, aFailedNewTaskLockStaysUnsyncedAndIsCreatedAgain)
{
    m_Target.addLock(QStringLiteral("task"), CSoftLock::TaskLock, false);
    m_Target.m_FailingIds = {QStringLiteral("task")};
    m_Target.m_RequestMs = 12000;
    run();
    EXPECT_EQ(m_Task->m_Waits, QList<quint64>{24000});
    EXPECT_TRUE(m_Target.m_Synced.isEmpty());

    m_Target.m_FailingIds.clear();
    m_Target.m_Requests.clear();
    run();
    EXPECT_EQ(m_Target.m_Requests, QStringList{QStringLiteral("newmeta task")});
    EXPECT_EQ(m_Target.m_Synced, QStringList{QStringLiteral("task")});
}

TEST_F(SoftLockingPass, aRefusedCheckOrALostRunGateEndsThePassUnscheduled)
{
    m_Target.m_CheckOk = false;
    m_Target.m_ToDelete = {QStringLiteral("a")};
    m_Target.addLock(QStringLiteral("p"), CSoftLock::FileLock, false);
    run();
    EXPECT_TRUE(m_Target.m_Requests.isEmpty());
    EXPECT_TRUE(m_Task->m_Waits.isEmpty());

    m_Target.m_CheckOk = true;
    run([] { return false; });
    EXPECT_TRUE(m_Target.m_Requests.isEmpty());
    EXPECT_TRUE(m_Task->m_Waits.isEmpty());

    // The gate closing after the deletions stops before the first write.
    int asked = 0;
    run([&asked] { return ++asked <= 1; });
    EXPECT_EQ(m_Target.m_Requests, QStringList{QStringLiteral("delmeta a")});
    EXPECT_TRUE(m_Task->m_Waits.isEmpty());
}

namespace {

const QByteArray kSpaceKey("0123456789abcdef0123456789abcdef");

// A real ZODa3 Space of the account's user on the host stand-in, its lock
// list and its pass through the target performTask() uses.
class SoftLockingOnAHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World.addSpace(
            1, {{QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())},
                {QStringLiteral("SpaceKey"), QString::fromLatin1(kSpaceKey.toBase64())}}));
        ASSERT_TRUE(m_World.addMember(1, 1, m_World.account()->m_UserName, 0xFFFF, 1, QStringLiteral("DEV-1")));
        ASSERT_TRUE(m_World.addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()),
                                    QStringLiteral("3.7.5")));
        m_World.reload();
        m_Space = m_World.space(1);
        ASSERT_FALSE(m_Space.isNull());
        ASSERT_TRUE(m_Space->isZODa3Compatible());
        m_Task = CTask::create<CRecordingSoftLockingTask>(99u);
    }
    void TearDown() override { delete m_Task; }

    void pass(ASoftLockingTarget& target)
    {
        m_Task->runPass(target, [] { return true; });
    }
    // The soft locks the server holds, read as a member reads them.
    QMap<QString, CSoftLock> serverLocks() const
    {
        QMap<QString, CSoftLock> locks;
        const QJsonObject dump = m_Host.control("GET", QStringLiteral("dump"));
        const QJsonArray items = dump.value("spaces").toObject().value("42").toObject().value("meta").toArray();
        for (const QJsonValue& value : items) {
            const QJsonObject item = value.toObject();
            if (item.value("mtyp").toInt() != CKLPv3SpaceMeta::SoftLocks)
                continue;
            ATransfer::CSpaceMetaData entry;
            entry.mData = QByteArray::fromBase64(item.value("data").toString().toLatin1());
            CSoftLock lock;
            EXPECT_TRUE(lock.fromEncryptedTransferData(
                entry, CKeyAES::fromBase64(QString::fromLatin1(kSpaceKey.toBase64())), [] { return true; }));
            locks.insert(item.value("gid").toString(), lock);
        }
        return locks;
    }

    CTestSpaces m_World;
    CHostStandIn m_Host;
    QSharedPointer<CSpace> m_Space;
    CRecordingSoftLockingTask* m_Task = nullptr;
};

// The user acts while the pass deletes the released lock on the server.
class CActingTarget : public CSpaceSoftLockingTarget
{
public:
    CActingTarget(CSpace& space, std::function<void()> act)
        : CSpaceSoftLockingTarget(space)
        , m_Act(std::move(act))
    {
    }
    bool deleteServerLock(const QString& id) override
    {
        if (m_Act)
            m_Act();
        return CSpaceSoftLockingTarget::deleteServerLock(id);
    }

private:
    std::function<void()> m_Act;
};

} // namespace

TEST_F(SoftLockingOnAHost, aLockTakenRightAfterItsReleaseStaysActiveHereAndOnTheServer)
{
    const QByteArray file("F1");
    const QString id = CSoftLocks::softLockID(CSoftLock::FileLock, file);
    CSpaceSoftLockingTarget target(*m_Space);
    // The archiver's automatic lock, published.
    ASSERT_TRUE(m_Space->setFileLock(file, "V1"));
    pass(target);
    ASSERT_EQ(serverLocks().keys(), QStringList{id});
    ASSERT_TRUE(m_Space->getFileLock(file).isSynced());

    // Released, and at once taken by hand on a newer version.
    ASSERT_TRUE(m_Space->deleteFileLock(file, QByteArray()));
    ASSERT_TRUE(m_Space->setFileLock(file, "V2"));
    CSoftLock lock = m_Space->getFileLock(file);
    EXPECT_FALSE(lock.isDeleted());
    EXPECT_TRUE(lock.isOwn());
    EXPECT_EQ(lock.versionGlobalId(), QByteArray("V2"));

    // A merge of the server's list before the pass keeps the newer lock.
    m_Space->updateSoftLocks(serverLocks());
    EXPECT_EQ(m_Space->getFileLock(file).versionGlobalId(), QByteArray("V2"));
    EXPECT_FALSE(m_Space->getFileLock(file).isDeleted());

    pass(target);
    lock = m_Space->getFileLock(file);
    EXPECT_FALSE(lock.isDeleted());
    EXPECT_TRUE(lock.isSynced());
    const QMap<QString, CSoftLock> onServer = serverLocks();
    ASSERT_EQ(onServer.keys(), QStringList{id});
    EXPECT_EQ(onServer.value(id).versionGlobalId(), QByteArray("V2"));
    EXPECT_TRUE(onServer.value(id).isOwn());

    // What the other members see comes back unchanged.
    m_Space->updateSoftLocks(onServer);
    EXPECT_FALSE(m_Space->getFileLock(file).isDeleted());
    EXPECT_EQ(m_Space->getFileLock(file).versionGlobalId(), QByteArray("V2"));
}

TEST_F(SoftLockingOnAHost, aLockTakenWhileTheServerDeletesItsPredecessorIsPublishedAgain)
{
    const QByteArray file("F2");
    const QString id = CSoftLocks::softLockID(CSoftLock::FileLock, file);
    CSpaceSoftLockingTarget target(*m_Space);
    ASSERT_TRUE(m_Space->setFileLock(file, "V1"));
    pass(target);
    ASSERT_TRUE(m_Space->deleteFileLock(file, QByteArray()));

    CActingTarget acting(*m_Space, [&] { EXPECT_TRUE(m_Space->setFileLock(file, "V3")); });
    pass(acting);
    CSoftLock lock = m_Space->getFileLock(file);
    ASSERT_EQ(lock.id(), id) << "the lock taken meanwhile left the list";
    EXPECT_FALSE(lock.isDeleted());
    EXPECT_FALSE(lock.isSynced()) << "its server copy is gone";
    EXPECT_TRUE(serverLocks().isEmpty());

    pass(target);
    lock = m_Space->getFileLock(file);
    EXPECT_TRUE(lock.isSynced());
    ASSERT_EQ(serverLocks().keys(), QStringList{id});
    EXPECT_EQ(serverLocks().value(id).versionGlobalId(), QByteArray("V3"));
}
