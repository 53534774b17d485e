// The soft-lock list of a Space on its own: ids, setting and marking locks,
// merging the server's list and the soft-locking task's pass over it.
#include "core/CSoftLocks.h"

#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"

#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class CSoftLocksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Account = std::make_shared<CTestLoginAccount>();
        ALoginAccount::install(m_Account);
    }
    void TearDown() override { ALoginAccount::install(nullptr); }

    // A lock as the server's list holds it: its document read into a new
    // lock, which holds the local account.
    static CSoftLock serverLock(const QByteArray& fileGlobalID, const QString& user, quint64 device,
                                qint64 lockTime = 1700000000000LL)
    {
        const QByteArray xml = "<?xml version=\"1.0\"?><softlock><type>1</type><id>" + fileGlobalID +
                               "xFileLock</id><fileGlobalID>" + fileGlobalID +
                               "</fileGlobalID><versionGlobalID>v1</versionGlobalID><loct>" +
                               QByteArray::number(lockTime) + "</loct><user>" + user.toUtf8() + "</user><displayname>" +
                               user.toUtf8() + "</displayname><dev>" + QByteArray::number(device) +
                               "</dev></softlock>";
        CSoftLock read;
        EXPECT_TRUE(read.fromXML(xml));
        return read;
    }

    bool set(CSoftLocks& list, const QByteArray& id, const QString& user = QStringLiteral("alice"),
             quint64 device = 4711)
    {
        bool isNew = false;
        return list.setLock(CSoftLock::FileLock, id, "v1", user, user, device, isNew);
    }

    std::shared_ptr<CTestLoginAccount> m_Account;
};

} // namespace

TEST_F(CSoftLocksTest, lockIdsNameTheTypeAfterTheUniqueId)
{
    EXPECT_EQ(CSoftLocks::softLockID(CSoftLock::FileLock, "FILEGID"), QStringLiteral("FILEGIDxFileLock"));
    EXPECT_EQ(CSoftLocks::softLockID(CSoftLock::TaskLock, "SpaceTrashTask"), QStringLiteral("SpaceTrashTaskxTaskLock"));
    // The unique id ends at a zero byte.
    EXPECT_EQ(CSoftLocks::softLockID(CSoftLock::FileLock, QByteArray("AB\0CD", 5)), QStringLiteral("ABxFileLock"));
    CLogCapture log;
    EXPECT_TRUE(CSoftLocks::softLockID(CSoftLock::FileLock, QByteArray()).isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("!uniqueID.isEmpty()")), 1);
}

TEST_F(CSoftLocksTest, settingALockTwiceAndAnotherMembersLock)
{
    CSoftLocks list(nullptr);
    QSignalSpy set(&list, &CSoftLocks::softLockSet);
    bool isNew = false;
    EXPECT_TRUE(list.setLock(CSoftLock::FileLock, "F1", "V1", "alice", "Alice", 4711, isNew));
    EXPECT_TRUE(isNew);
    EXPECT_EQ(set.count(), 1);
    const CSoftLock lock = list.getLock(QByteArray("F1"));
    EXPECT_TRUE(lock.isOwn());
    EXPECT_FALSE(lock.isSynced());
    EXPECT_EQ(lock.versionGlobalId(), QByteArray("V1"));

    // The same lock again: nothing new, no signal, the answer is "own".
    EXPECT_TRUE(list.setLock(CSoftLock::FileLock, "F1", "V2", "alice", "Alice", 4711, isNew));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(set.count(), 1);

    // Another member's lock, as merged from the server, cannot be taken over.
    bool changed = false;
    list.updateLocks({{CSoftLocks::softLockID(CSoftLock::FileLock, "F2"), serverLock("F2", "bob", 9)}}, changed);
    EXPECT_TRUE(changed);
    EXPECT_FALSE(list.setLock(CSoftLock::FileLock, "F2", "V1", "alice", "Alice", 4711, isNew));
    EXPECT_FALSE(isNew);
    EXPECT_EQ(list.getLock(QByteArray("F2")).userName(), QStringLiteral("bob"));

    // Refused arguments.
    CLogCapture log;
    EXPECT_FALSE(list.setLock(CSoftLock::Invalid, "F3", "", "alice", "Alice", 4711, isNew));
    EXPECT_FALSE(list.setLock(CSoftLock::FileLock, "", "", "alice", "Alice", 4711, isNew));
    EXPECT_FALSE(list.setLock(CSoftLock::TaskLock, "T", "V", "alice", "Alice", 4711, isNew));
    EXPECT_EQ(log.assertions(), 3);
}

TEST_F(CSoftLocksTest, markingLocksForDeletion)
{
    CSoftLocks list(nullptr);
    ASSERT_TRUE(set(list, "F1"));
    ASSERT_TRUE(set(list, "F2", QStringLiteral("bob"), 9));
    // Another version than the lock's.
    EXPECT_FALSE(list.deleteLock(CSoftLock::FileLock, "F1", "v2"));
    EXPECT_FALSE(list.getLock(QByteArray("F1")).isDeleted());
    // No version names any.
    EXPECT_TRUE(list.deleteLock(CSoftLock::FileLock, "F1", QByteArray()));
    EXPECT_TRUE(list.getLock(QByteArray("F1")).isDeleted());
    // Marked, it still counts as locked until removed.
    EXPECT_TRUE(list.isLocked(CSoftLock::FileLock, "F1", nullptr));
    EXPECT_FALSE(list.deleteLock(CSoftLock::FileLock, "F9", QByteArray()));

    EXPECT_FALSE(list.deleteAllLocks(quint64(77)));
    EXPECT_TRUE(list.deleteAllLocks(quint64(9)));
    EXPECT_TRUE(list.getLock(QByteArray("F2")).isDeleted());
    EXPECT_TRUE(list.deleteAllLocks(QStringLiteral("alice")));
    EXPECT_FALSE(list.deleteAllLocks(QStringLiteral("carol")));
    EXPECT_FALSE(list.deleteLocks({QByteArray("F7")}));
    EXPECT_TRUE(list.deleteLocks({QByteArray("F1"), QByteArray("F7")}));

    QSignalSpy removed(&list, &CSoftLocks::softLockRemoved);
    list.removeLock(CSoftLocks::softLockID(CSoftLock::FileLock, "F1"));
    EXPECT_FALSE(list.isLocked(CSoftLock::FileLock, "F1", nullptr));
    // An id that is not there is announced with an empty lock.
    list.removeLock(QStringLiteral("nothing"));
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed.at(0).at(1).value<CSoftLock>().fileGlobalId(), QByteArray("F1"));
    EXPECT_TRUE(removed.at(1).at(1).value<CSoftLock>().isEmpty());
}

TEST_F(CSoftLocksTest, mergingTheServersList)
{
    CSoftLocks list(nullptr);
    ASSERT_TRUE(set(list, "LOCAL"));
    bool changed = false;
    const QString serverID = CSoftLocks::softLockID(CSoftLock::FileLock, "SRV");
    QSignalSpy set(&list, &CSoftLocks::softLockSet);
    QSignalSpy removed(&list, &CSoftLocks::softLockRemoved);

    // A new server lock comes in.
    list.updateLocks({{serverID, serverLock("SRV", "bob", 9)}}, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(set.count(), 1);
    EXPECT_TRUE(list.getLock(serverID).isSynced());

    // The same again replaces the local entry silently.
    list.updateLocks({{serverID, serverLock("SRV", "bob", 9)}}, changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(set.count(), 1);
    EXPECT_EQ(removed.count(), 0);

    // An empty server list drops every synced lock, the published own one
    // too, one signal each, and keeps the unpublished.
    ASSERT_TRUE(this->set(list, "PUBLISHED"));
    list.setSynced(CSoftLocks::softLockID(CSoftLock::FileLock, "PUBLISHED"), QDateTime::currentDateTimeUtc());
    list.updateLocks({}, changed);
    EXPECT_FALSE(changed);
    ASSERT_EQ(removed.count(), 2);
    EXPECT_EQ(removed.at(0).at(1).value<CSoftLock>().fileGlobalId(), QByteArray("PUBLISHED"));
    EXPECT_EQ(removed.at(1).at(1).value<CSoftLock>().fileGlobalId(), QByteArray("SRV"));
    EXPECT_TRUE(list.getLock(serverID).isEmpty());
    EXPECT_TRUE(list.getLock(QByteArray("PUBLISHED")).isEmpty());
    EXPECT_FALSE(list.getLock(QByteArray("LOCAL")).isEmpty());
    EXPECT_EQ(set.count(), 2); // the server's and the own published lock
}

// A lock released here while the server still lists it (its delete has not
// reached the server yet) must not come back with the next merge: it would
// be renewed on the server for as long as the client runs.
TEST_F(CSoftLocksTest, aReleasedLockStaysReleasedAcrossMerges)
{
    CSoftLocks list(nullptr);
    ASSERT_TRUE(set(list, "F1", m_Account->m_UserName, m_Account->m_DeviceID));
    const QString id = CSoftLocks::softLockID(CSoftLock::FileLock, "F1");
    // Published half an hour ago, then released by the user.
    list.setSynced(id, QDateTime::currentDateTimeUtc().addSecs(-1800));
    CSoftLock onServer;
    ASSERT_TRUE(onServer.fromXML(list.getLock(id).toXML()));
    ASSERT_TRUE(onServer.isOwn());
    ASSERT_TRUE(list.deleteLock(CSoftLock::FileLock, "F1", QByteArray()));

    QSignalSpy set(&list, &CSoftLocks::softLockSet);
    QSignalSpy removed(&list, &CSoftLocks::softLockRemoved);
    bool changed = true;
    for (int merge = 0; merge < 2; ++merge) {
        SCOPED_TRACE(merge);
        ASSERT_TRUE(list.updateLocks({{id, onServer}}, changed));
        EXPECT_FALSE(changed);
        const CSoftLock lock = list.getLock(id);
        EXPECT_TRUE(lock.isDeleted());
        EXPECT_TRUE(lock.isSynced());
        QSet<QString> toDelete;
        QSet<QString> toPublish;
        QMap<QString, QByteArray> fsLocks;
        ASSERT_TRUE(list.checkLocks(toDelete, toPublish, fsLocks, [] { return true; }));
        EXPECT_EQ(toDelete, QSet<QString>{id});
        EXPECT_TRUE(toPublish.isEmpty());
    }
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(removed.count(), 0);

    // Once the server has forgotten it, the merge removes it.
    ASSERT_TRUE(list.updateLocks({}, changed));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(list.isLocked(CSoftLock::FileLock, "F1", nullptr));
}

TEST_F(CSoftLocksTest, anOwnLockTakenAgainAfterItsReleaseIsLive)
{
    CSoftLocks list(nullptr);
    const QString user = m_Account->m_UserName;
    const quint64 device = m_Account->m_DeviceID;
    const QString file = CSoftLocks::softLockID(CSoftLock::FileLock, "F1");
    const QString task = CSoftLocks::softLockID(CSoftLock::TaskLock, "SpaceTrashTask");
    bool isNew = false;
    ASSERT_TRUE(list.setLock(CSoftLock::FileLock, "F1", "V1", user, user, device, isNew));
    ASSERT_TRUE(list.setLock(CSoftLock::TaskLock, "SpaceTrashTask", QByteArray(), user, user, device, isNew));
    const QDateTime synced = QDateTime::currentDateTimeUtc().addSecs(-60);
    list.setSynced(file, synced);
    list.setSynced(task, synced);
    ASSERT_TRUE(list.deleteLock(CSoftLock::FileLock, "F1", QByteArray()));
    ASSERT_TRUE(list.deleteLock(CSoftLock::TaskLock, "SpaceTrashTask", QByteArray()));

    QSignalSpy set(&list, &CSoftLocks::softLockSet);
    ASSERT_TRUE(list.setLock(CSoftLock::FileLock, "F1", "V2", user, QStringLiteral("Alice"), device, isNew));
    EXPECT_TRUE(isNew);
    const CSoftLock fileLock = list.getLock(file);
    EXPECT_FALSE(fileLock.isDeleted());
    EXPECT_FALSE(fileLock.isSynced()) << "the new version is still to be published";
    EXPECT_EQ(fileLock.versionGlobalId(), QByteArray("V2"));
    EXPECT_EQ(fileLock.displayName(), QStringLiteral("Alice"));
    // The server keeps this device's task lock; "newmeta" would be refused.
    ASSERT_TRUE(list.setLock(CSoftLock::TaskLock, "SpaceTrashTask", QByteArray(), user, user, device, isNew));
    EXPECT_TRUE(isNew);
    EXPECT_FALSE(list.getLock(task).isDeleted());
    EXPECT_TRUE(list.getLock(task).isSynced());
    EXPECT_EQ(set.count(), 2);

    QSet<QString> toDelete;
    QSet<QString> toPublish;
    QMap<QString, QByteArray> fsLocks;
    ASSERT_TRUE(list.checkLocks(toDelete, toPublish, fsLocks, [] { return true; }));
    EXPECT_TRUE(toDelete.isEmpty());
    EXPECT_EQ(toPublish, QSet<QString>{file});

    // The task's delete of a lock taken again meanwhile leaves it, to be
    // published anew; a lock still released goes.
    ASSERT_TRUE(list.deleteLock(CSoftLock::TaskLock, "SpaceTrashTask", QByteArray()));
    QSignalSpy removed(&list, &CSoftLocks::softLockRemoved);
    EXPECT_FALSE(list.removeDeletedLock(file));
    EXPECT_TRUE(list.removeDeletedLock(task));
    EXPECT_EQ(list.getLock(file).versionGlobalId(), QByteArray("V2"));
    EXPECT_FALSE(list.getLock(file).isSynced());
    EXPECT_TRUE(list.getLock(task).isEmpty());
    EXPECT_EQ(removed.count(), 1);

    // Another member's released lock is not taken over.
    bool changed = false;
    const QString other = CSoftLocks::softLockID(CSoftLock::FileLock, "F2");
    ASSERT_TRUE(list.updateLocks({{other, serverLock("F2", "bob", 9)}}, changed));
    ASSERT_TRUE(list.deleteAllLocks(QStringLiteral("bob")));
    EXPECT_FALSE(list.setLock(CSoftLock::FileLock, "F2", "V1", user, user, device, isNew));
    EXPECT_FALSE(isNew);
    EXPECT_TRUE(list.getLock(other).isDeleted());
}

TEST_F(CSoftLocksTest, aReleaseMarkDoesNotCarryOverToSomeoneElsesNewLock)
{
    CSoftLocks list(nullptr);
    const QString id = CSoftLocks::softLockID(CSoftLock::FileLock, "F1");
    bool changed = false;
    ASSERT_TRUE(list.updateLocks({{id, serverLock("F1", "bob", 9)}}, changed));
    // Bob leaves the Space: his locks are released here.
    ASSERT_TRUE(list.deleteAllLocks(QStringLiteral("bob")));
    // Meanwhile the server lists Carol's lock on that file under the same id.
    ASSERT_TRUE(list.updateLocks({{id, serverLock("F1", "carol", 12, 1700000099000LL)}}, changed));
    const CSoftLock lock = list.getLock(id);
    EXPECT_EQ(lock.userName(), QStringLiteral("carol"));
    EXPECT_FALSE(lock.isDeleted());

    // Bob's own lock, listed again as it was, keeps the mark.
    ASSERT_TRUE(list.updateLocks({{id, serverLock("F1", "bob", 9)}}, changed));
    ASSERT_TRUE(list.deleteAllLocks(quint64(9)));
    ASSERT_TRUE(list.updateLocks({{id, serverLock("F1", "bob", 9)}}, changed));
    EXPECT_TRUE(list.getLock(id).isDeleted());
}

// Consumers hear of locks through the switchboard, on their own thread and
// only once their event loop runs.
TEST_F(CSoftLocksTest, setAndRemovedLocksReachTheSwitchboardQueued)
{
    // Announcements earlier tests left queued.
    QCoreApplication::sendPostedEvents();
    CSoftLocks list(nullptr);
    QSignalSpy boardSet(CSwitchBoard::instance(), &CSwitchBoard::softLockSet);
    QSignalSpy boardRemoved(CSwitchBoard::instance(), &CSwitchBoard::softLockRemoved);
    ASSERT_TRUE(set(list, "F1"));
    list.removeLock(CSoftLocks::softLockID(CSoftLock::FileLock, "F1"));
    EXPECT_EQ(boardSet.count(), 0);
    EXPECT_EQ(boardRemoved.count(), 0);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(boardSet.count(), 1);
    ASSERT_EQ(boardRemoved.count(), 1);
    const CSoftLock delivered = boardSet.at(0).at(1).value<CSoftLock>();
    EXPECT_EQ(delivered.id(), QStringLiteral("F1xFileLock"));
    EXPECT_EQ(delivered.versionGlobalId(), QByteArray("v1"));
    EXPECT_EQ(boardRemoved.at(0).at(1).value<CSoftLock>().fileGlobalId(), QByteArray("F1"));
}

TEST_F(CSoftLocksTest, theTaskPassPublishesDeletesAndKeepsAThousand)
{
    CSoftLocks list(nullptr);
    ASSERT_TRUE(set(list, "OWN"));
    const QString own = CSoftLocks::softLockID(CSoftLock::FileLock, "OWN");
    QSet<QString> toDelete;
    QSet<QString> toPublish;
    QMap<QString, QByteArray> fsLocks;
    ASSERT_TRUE(list.checkLocks(toDelete, toPublish, fsLocks, [] { return true; }));
    EXPECT_EQ(toPublish, QSet<QString>{own});

    // Synced 1799 s ago: not yet; 1800 s: renewed.
    list.setSynced(own, QDateTime::currentDateTimeUtc().addSecs(-1799));
    toPublish.clear();
    ASSERT_TRUE(list.checkLocks(toDelete, toPublish, fsLocks, [] { return true; }));
    EXPECT_TRUE(toPublish.isEmpty());
    list.setSynced(own, QDateTime::currentDateTimeUtc().addSecs(-1800));
    ASSERT_TRUE(list.checkLocks(toDelete, toPublish, fsLocks, [] { return true; }));
    EXPECT_EQ(toPublish, QSet<QString>{own});
    EXPECT_TRUE(toDelete.isEmpty());

    // A stop ends the pass with false.
    EXPECT_FALSE(list.checkLocks(toDelete, toPublish, fsLocks, [] { return false; }));

    // 1001 synced locks of another member: the newest goes.
    struct Case
    {
        int locks;
        int deleted;
    };
    for (const Case c : {Case{1000, 0}, Case{1001, 1}}) {
        SCOPED_TRACE(c.locks);
        CSoftLocks big(nullptr);
        QMap<QString, CSoftLock> server;
        for (int i = 0; i < c.locks; ++i) {
            const CSoftLock lock = serverLock(QByteArray("G") + QByteArray::number(i), QStringLiteral("bob"), 9,
                                              1700000000000LL + i);
            server.insert(lock.id(), lock);
        }
        bool changed = false;
        big.updateLocks(server, changed);
        QSet<QString> del;
        QSet<QString> pub;
        ASSERT_TRUE(big.checkLocks(del, pub, fsLocks, [] { return true; }));
        EXPECT_EQ(del.size(), c.deleted);
        if (c.deleted) {
            EXPECT_TRUE(del.contains(QStringLiteral("G1000xFileLock")));
            EXPECT_TRUE(big.getLock(QStringLiteral("G1000xFileLock")).isDeleted());
        }
        EXPECT_FALSE(big.getLock(QStringLiteral("G999xFileLock")).isDeleted());
        EXPECT_TRUE(pub.isEmpty());
    }
}

TEST_F(CSoftLocksTest, documentsAndTheOwnFlag)
{
    CSoftLocks list(nullptr);
    ASSERT_TRUE(set(list, "F1", m_Account->m_UserName, m_Account->m_DeviceID));
    const QByteArray xml = list.getLock(QByteArray("F1")).toXML();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?><softlock><type>1</type><id>F1xFileLock</id>"
                               "<fileGlobalID>F1</fileGlobalID><versionGlobalID>v1</versionGlobalID><loct>"));
    CSoftLock read;
    ASSERT_TRUE(read.fromXML(xml));
    EXPECT_TRUE(read.isOwn());
    EXPECT_TRUE(read.isSynced());

    // Without type and lock time: a file lock with no time.
    CSoftLock bare;
    ASSERT_TRUE(bare.fromXML("<softlock><id>X</id><user>bob</user><dev>9</dev></softlock>"));
    EXPECT_EQ(bare.type(), CSoftLock::FileLock);
    EXPECT_FALSE(bare.timeStamp().isValid());
    EXPECT_FALSE(bare.isOwn());

    CLogCapture log;
    CSoftLock broken;
    EXPECT_FALSE(broken.fromXML("<softlock>"));
    EXPECT_EQ(log.count(QStringLiteral("Invalid Soft Lock XML")), 1);
}

// File-system locks are taken only on other members' live locks. On Linux
// the file-system lock itself is a no-op, so none counts as held.
TEST_F(CSoftLocksTest, fileSystemLocksOnlyForOtherMembersLiveLocks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const CPath file(folder.filePath(QStringLiteral("report.txt")));
    CSoftLocks list(nullptr);
    ASSERT_TRUE(set(list, "OWN"));
    bool changed = false;
    ASSERT_TRUE(list.updateLocks({{CSoftLocks::softLockID(CSoftLock::FileLock, "BOB"), serverLock("BOB", "bob", 9)}},
                                 changed));

    EXPECT_TRUE(list.aquireFsLock(QByteArray("BOB"), file));
    EXPECT_FALSE(list.aquireFsLock(QByteArray("OWN"), file));
    // Nothing to lock for a file nobody locked.
    EXPECT_TRUE(list.aquireFsLock(QByteArray("NOBODY"), file));
    bool held = true;
    EXPECT_TRUE(list.isLocked(CSoftLock::FileLock, "BOB", &held));
    EXPECT_FALSE(held);

    ASSERT_TRUE(list.deleteLock(CSoftLock::FileLock, "BOB", QByteArray()));
    EXPECT_FALSE(list.aquireFsLock(QByteArray("BOB"), file));

    CLogCapture log;
    EXPECT_FALSE(list.aquireFsLock(QByteArray("BOB"), CPath()));
    EXPECT_FALSE(list.aquireFsLock(QString(), file));
    EXPECT_EQ(log.assertions(QStringLiteral("!filePathAndName.isEmpty()")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("!lockID.isEmpty()")), 1);
}
