// The comment list: the rows of a file's or a Space's comments from a real
// database through the real caches and FETCH thread, who may remove which
// comment, and the list's actions as the events they queue.
//
// Space 3: alice is this installation's member (user 10, device 5010, and
// a second device 5020 of hers), bob another member (user 11, device 5011).
// File 20 has versions 200 (number 1) and 201 (number 2); file 21 has
// version 210 and no comment.
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "events/CEvent.h"
#include "kernel/CSwitchBoard.h"
#include "models/CFileCommentListModel.h"
#include "models/CFileCommentModelDataFetcher.h"
#include "models/CommentKey.h"
#include "sync/CGuiEventManager.h"

#include "support/CLogCapture.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "support/CTestStatementTrace.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using CR = CFileCommentListModel;

constexpr quint32 kCommentSpace = 3;
constexpr quint32 kCommentAliceDevice = 5010;
constexpr quint32 kCommentAlicePhone = 5020;
constexpr quint32 kCommentBobDevice = 5011;
constexpr quint32 kCommentFileChange = 0x400;
constexpr quint32 kCommentAllRights = 0x7FF;

class CommentListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CNetworkState::instance();
        ASSERT_TRUE(m_Dir.isValid());
    }
    void TearDown() override
    {
        m_Contract.reset();
        m_Model.reset();
        drainFetch(10000);
        if (m_World && m_World->space(kCommentSpace))
            m_World->space(kCommentSpace)->getGuiEventManager()->removeAll();
        m_World.reset();
    }

    // The world with alice holding these rights, the Space in this phase.
    void makeWorld(quint32 aliceRights, quint32 phase = CSpace::P_ACTIVE)
    {
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        const QString root = m_Dir.filePath(QStringLiteral("space"));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(m_World->addSpace(kCommentSpace, {{QStringLiteral("SpaceRoot"), root},
                                                      {QStringLiteral("Phase"), phase}}));
        ASSERT_TRUE(m_World->addLocalMember(kCommentSpace, 10, QStringLiteral("alice"), aliceRights));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_device (ID, DeviceUserID, DeviceGlobalID, DeviceStatus, RegServerDeviceID, "
                           "DeviceCatagory, DeviceName) VALUES (?, 10, 'ALICEPHONE', 0, 8, 3, 'phone')"),
            {kCommentAlicePhone}));
        ASSERT_TRUE(m_World->addMember(kCommentSpace, 11, QStringLiteral("bob"), kCommentAllRights, kCommentBobDevice,
                                       QStringLiteral("BOBDEVICE")));
        ASSERT_TRUE(addFile(1, 5, QStringLiteral(""), QStringLiteral("/"), 0));
        ASSERT_TRUE(addFile(20, 4, QStringLiteral("/"), QStringLiteral("plan.txt"), 201));
        ASSERT_TRUE(addVersion(200, 20, 1));
        ASSERT_TRUE(addVersion(201, 20, 2));
        ASSERT_TRUE(addFile(21, 4, QStringLiteral("/"), QStringLiteral("quiet.txt"), 210));
        ASSERT_TRUE(addVersion(210, 21, 1));
        // Bob on version 1, alice from her phone on version 2, a removed one,
        // one without a time; one read; one comment on the Space itself.
        ASSERT_TRUE(addComment(1, 20, 200, kCommentBobDevice, 1.7e12, 0, 0.0, "bob on one", 1));
        ASSERT_TRUE(addComment(2, 20, 201, kCommentAlicePhone, 1.7e12 + 5000, 0, 0.0, "alice on two", 0));
        ASSERT_TRUE(addComment(3, 20, 201, kCommentAliceDevice, 1.7e12 + 9000, kCommentBobDevice, 1.71e12, "secret words", 0));
        ASSERT_TRUE(addComment(4, 20, 200, kCommentAliceDevice, 0.0, 0, 0.0, "no time", 0));
        ASSERT_TRUE(addComment(5, 0, 0, kCommentBobDevice, 1.7e12 + 1000, 0, 0.0, "for the Space", 0));
        m_World->reload();
        ASSERT_TRUE(m_World->space(kCommentSpace));
        CGuiItemCache::instance()->invalidateSpace(kCommentSpace);
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({kCommentSpace});
        m_Model = std::make_unique<CFileCommentListModel>(CAbstractListModel::SSID_None, QStringLiteral("comment"));
        m_Contract = std::make_unique<CModelContract>(m_Model.get());
    }

    static bool addFile(quint32 id, quint32 flags, const QString& path, const QString& name, quint32 version)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                           "VALUES (?, ?, 5010, ?, 1.0e12, ?, ?, ?, ?, 0, 0, 0)"),
            {id, kCommentSpace, flags, QByteArray::number(id).rightJustified(32, 'F'), path, name, version});
    }
    static bool addVersion(quint32 id, quint32 file, quint32 number)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 5010, ?, 5, ?, 0, ?, ?, ?)"),
            {id, kCommentSpace, file, 1000.0 + id, number, QByteArray(16, 'f'),
             QByteArray::number(id).rightJustified(32, 'V'), QByteArray("RES") + QByteArray::number(id)});
    }
    static bool addComment(quint32 id, quint32 file, quint32 version, quint32 creator, double created,
                           quint32 deleter, double deleted, const char* text, quint32 flags)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_comment (ID, SpaceID, FileID, VersionID, CreatorID, DeleterID, CreateTime, "
                           "DeleteTime, Flags, GlobalID, Comment) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {id, kCommentSpace, file, version, creator, deleter, created, deleted, flags,
             QByteArray::number(id).rightJustified(32, 'C'), QString::fromLatin1(text)});
    }

    // Points the list at the data set and waits for its rows (the list
    // reports once for being emptied, once for the rows).
    void show(quint32 spaceID, quint32 fileID)
    {
        QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
        m_Model->setSpaceAndFileID(spaceID, fileID);
        ASSERT_TRUE(modelsWaitUntil([&] { return fetched.size() >= 2; }, 10000));
        drainFetch(10000);
    }
    CModelData row(quint32 commentID) const { return m_Model->getModelDataByIDRole(commentID); }
    QList<CEvent> openEvents() const
    {
        return m_World->space(kCommentSpace)->getGuiEventManager()->getOpenEvents().values();
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::unique_ptr<CFileCommentListModel> m_Model;
    std::unique_ptr<CModelContract> m_Contract;
};

} // namespace

// A file's list holds the comments of all its versions, newest first, a
// removed one only as "(Deleted)", and removable only where the rule says.
TEST_F(CommentListTest, fileRowsCarryVersionsTimesAndTheRemovalRule)
{
    ASSERT_NO_FATAL_FAILURE(makeWorld(0x001 | kCommentFileChange));
    ASSERT_NO_FATAL_FAILURE(show(kCommentSpace, 20));
    ASSERT_EQ(m_Model->rowCount(), 4);
    EXPECT_EQ(m_Model->getModelData(0).value(CR::CommentID).toUInt(), 3u);

    struct Case
    {
        quint32 id;
        unsigned int versionNumber;
        const char* displayNumber;
        const char* text;
        bool deleted;
        bool removable;
        bool read;
        bool hasCreateTime;
    };
    const Case cases[] = {
        // Bob's comment: alice is no administrator.
        {1, 1, "1", "bob on one", false, false, true, true},
        // Her own, written on her phone: she has the file-change right.
        {2, 2, "2", "alice on two", false, true, false, true},
        // Removed: its text never reaches the row.
        {3, 2, "2", "(Deleted)", true, false, false, true},
        {4, 1, "1", "no time", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CModelData r = row(c.id);
        ASSERT_FALSE(r.isEmpty());
        EXPECT_EQ(r.value(CR::FileID).toUInt(), 20u);
        EXPECT_EQ(r.value(CR::VersionNumber).toUInt(), c.versionNumber);
        EXPECT_EQ(r.value(CR::VersionDisplayNumber).toString(), QString::fromLatin1(c.displayNumber));
        EXPECT_EQ(r.value(CR::Comment).toString(), QString::fromLatin1(c.text));
        EXPECT_EQ(r.value(CR::IsDeleted).toBool(), c.deleted);
        EXPECT_EQ(r.value(CR::CanRemoveComment).toBool(), c.removable);
        EXPECT_EQ(r.value(CR::HasBeenRead).toBool(), c.read);
        EXPECT_EQ(r.value(CR::CreateTime).toDateTime().isValid(), c.hasCreateTime);
        EXPECT_EQ(r.value(CR::DeleteTime).toDateTime().isValid(), c.deleted);
    }
    EXPECT_EQ(row(1).value(CR::CreateTime).toDateTime(), QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    EXPECT_EQ(row(3).value(CR::DeleterID).toUInt(), kCommentBobDevice);
    for (int i = 0; i < m_Model->rowCount(); ++i)
        EXPECT_NE(m_Model->getModelData(i).value(CR::Comment).toString(), QStringLiteral("secret words"));
}

// Who may remove a comment: its author with the file-change right, an
// administrator anybody's; nobody a removed one, nobody in a Space that is
// not active (a point-in-time preview).
TEST_F(CommentListTest, removalRightsFollowAuthorRightsAndPhase)
{
    struct Case
    {
        const char* what;
        quint32 rights;
        quint32 phase;
        bool bobs;
        bool ownFromPhone;
        bool removed;
    };
    const Case cases[] = {
        {"author without the file-change right", 0x001, CSpace::P_ACTIVE, false, false, false},
        {"author with the file-change right", 0x001 | kCommentFileChange, CSpace::P_ACTIVE, false, true, false},
        {"administrator", kCommentAllRights, CSpace::P_ACTIVE, true, true, false},
        {"administrator during an import from the folder", kCommentAllRights, CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, true,
         true, false},
        {"administrator in a point-in-time preview", kCommentAllRights, CSpace::P_PIT_RECOVERED, false, false, false},
    };
    ASSERT_NO_FATAL_FAILURE(makeWorld(0x001));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_user SET UserRights = ? WHERE ID = 10"), {c.rights}));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Phase = ? WHERE ID = ?"),
                                      {c.phase, kCommentSpace}));
        m_World->reload();
        EXPECT_EQ(CFileCommentModelDataFetcher::canRemoveComment(kCommentSpace, kCommentBobDevice, 0), c.bobs);
        EXPECT_EQ(CFileCommentModelDataFetcher::canRemoveComment(kCommentSpace, kCommentAlicePhone, 0), c.ownFromPhone);
        EXPECT_EQ(CFileCommentModelDataFetcher::canRemoveComment(kCommentSpace, kCommentAliceDevice, kCommentBobDevice), c.removed);
    }
    CLogCapture log;
    EXPECT_FALSE(CFileCommentModelDataFetcher::canRemoveComment(kCommentSpace, 777, 0));
    EXPECT_FALSE(CFileCommentModelDataFetcher::canRemoveComment(99, kCommentAliceDevice, 0));
    EXPECT_EQ(log.assertions(QStringLiteral("creator")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("space")), 1);
}

// Removing asks the same rule on FETCH before any event: a refused removal
// queues nothing and leaves one warning; an allowed one queues the
// uncomment event.
TEST_F(CommentListTest, removeCommentChecksTheRuleBeforeGenerating)
{
    ASSERT_NO_FATAL_FAILURE(makeWorld(0x001 | kCommentFileChange));
    ASSERT_NO_FATAL_FAILURE(show(kCommentSpace, 20));
    CLogCapture log;
    m_Model->removeComment(1);
    drainFetch(10000);
    EXPECT_TRUE(openEvents().isEmpty());
    EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), 1);

    m_Model->removeComment(2);
    ASSERT_TRUE(modelsWaitUntil([&] { return openEvents().size() == 1; }, 10000));
    const CEvent removed = openEvents().first();
    EXPECT_TRUE(removed.m_SetCommentDataEvent.isUnCommented());
    EXPECT_EQ(removed.m_SetCommentDataEvent.getCommentGlobalID(), QByteArray::number(2).rightJustified(32, 'C'));
}

// A new comment goes to the file's newest version, or to the Space; with
// neither chosen, nowhere.
TEST_F(CommentListTest, newCommentGoesToTheNewestVersionOrTheSpace)
{
    ASSERT_NO_FATAL_FAILURE(makeWorld(kCommentAllRights));
    m_Model->newComment(QStringLiteral("nobody hears this"));
    drainFetch(10000);
    EXPECT_TRUE(openEvents().isEmpty());

    ASSERT_NO_FATAL_FAILURE(show(kCommentSpace, 20));
    m_Model->newComment(QStringLiteral("on the newest"));
    ASSERT_TRUE(modelsWaitUntil([&] { return openEvents().size() == 1; }, 10000));
    const CEvent onFile = openEvents().last();
    EXPECT_EQ(onFile.m_SetCommentDataEvent.getVersionGlobalID(), QByteArray::number(201).rightJustified(32, 'V'));
    EXPECT_EQ(onFile.m_SetCommentDataEvent.getComment(), QStringLiteral("on the newest"));

    ASSERT_NO_FATAL_FAILURE(show(kCommentSpace, 0));
    m_Model->newComment(QStringLiteral("on the Space"));
    ASSERT_TRUE(modelsWaitUntil([&] { return openEvents().size() == 2; }, 10000));
    const CEvent onSpace = openEvents().last();
    EXPECT_TRUE(onSpace.m_SetCommentDataEvent.getVersionGlobalID().isEmpty());
}

// Choosing the data set again signals both IDs, empties the list at once,
// fetches once and reads canComment false until FETCH has answered.
TEST_F(CommentListTest, choosingTheSameSetAgainClearsAndFetchesOnce)
{
    ASSERT_NO_FATAL_FAILURE(makeWorld(kCommentAllRights));
    ASSERT_NO_FATAL_FAILURE(show(kCommentSpace, 20));
    ASSERT_TRUE(m_Model->canComment());
    QSignalSpy spaceChanged(m_Model.get(), &CR::spaceIDChanged);
    QSignalSpy fileChanged(m_Model.get(), &CR::fileIDChanged);
    QSignalSpy canCommentChanged(m_Model.get(), &CR::canCommentChanged);
    QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
    m_Model->setSpaceAndFileID(kCommentSpace, 20);
    EXPECT_EQ(spaceChanged.size(), 1);
    EXPECT_EQ(fileChanged.size(), 1);
    EXPECT_EQ(m_Model->rowCount(), 0);
    EXPECT_EQ(fetched.size(), 1);
    EXPECT_FALSE(m_Model->canComment());
    ASSERT_TRUE(modelsWaitUntil([&] { return fetched.size() >= 2 && !canCommentChanged.isEmpty(); }, 10000));
    drainFetch(10000);
    QCoreApplication::processEvents();
    // Emptied once, filled once.
    EXPECT_EQ(fetched.size(), 2);
    EXPECT_TRUE(m_Model->canComment());
    EXPECT_EQ(m_Model->rowCount(), 4);
}

// A Space's list shows only its own comments and ignores file comments of
// its files; its own changes refetch it.
TEST_F(CommentListTest, spaceListShowsOnlySpaceCommentsAndFollowsThem)
{
    ASSERT_NO_FATAL_FAILURE(makeWorld(kCommentAllRights));
    ASSERT_NO_FATAL_FAILURE(show(kCommentSpace, 0));
    ASSERT_EQ(m_Model->rowCount(), 1);
    const CModelData r = row(5);
    EXPECT_EQ(r.value(CR::VersionNumber), QVariant(0));
    EXPECT_TRUE(r.value(CR::VersionDisplayNumber).toString().isEmpty());
    EXPECT_TRUE(r.value(CR::CanRemoveComment).toBool());

    QSignalSpy fetched(m_Model.get(), &CAbstractListModel::dataFetched);
    emit CSwitchBoard::instance()->fileVersionCommented(kCommentSpace, 20, 201, 2);
    emit CSwitchBoard::instance()->spaceCommented(kCommentSpace + 1, 9);
    drainFetch(10000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fetched.isEmpty());

    ASSERT_TRUE(addComment(6, 0, 0, kCommentAliceDevice, 1.7e12 + 2000, 0, 0.0, "another", 0));
    emit CSwitchBoard::instance()->spaceCommented(kCommentSpace, 6);
    ASSERT_TRUE(modelsWaitUntil([&] { return !fetched.isEmpty(); }, 10000));
    EXPECT_EQ(m_Model->rowCount(), 2);

    // A refresh whose read fails keeps the rows shown.
    CLogCapture log;
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_comment RENAME TO tbl_comment_away")));
    emit CSwitchBoard::instance()->spaceUncommented(kCommentSpace, 6);
    const bool readFailed = modelsWaitUntil([&] { return log.count(QStringLiteral("tbl_comment")) > 0; }, 10000);
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_comment_away RENAME TO tbl_comment")));
    ASSERT_TRUE(readFailed);
    drainFetch(10000);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Model->rowCount(), 2);
}

// What the fetcher answers for keys and reads that give nothing to show:
// no comment query for a file without comments, the rows kept (an invalid
// result) for a bad key or a failed read.
TEST_F(CommentListTest, fetcherAnswersBadKeysAndFailedReadsWithoutRows)
{
    ASSERT_NO_FATAL_FAILURE(makeWorld(kCommentAllRights));
    CFileCommentModelDataFetcher fetcher;
    const auto fetch = [&fetcher](const QVariant& key) {
        CFetchRequest request(CFetchInfo::FullFetch);
        request.setKey(key);
        return fetcher.fetch(request);
    };
    {
        CTestStatementTrace trace;
        ASSERT_TRUE(trace.isValid());
        const CFetchResult quiet = fetch(QVariant::fromValue(CommentKey(CommentKey::FileComments, 21)));
        EXPECT_EQ(quiet.fetchType(), CFetchInfo::FullFetch);
        EXPECT_TRUE(quiet.fullFetchResult().isEmpty());
        EXPECT_TRUE(trace.statements().filter(QStringLiteral("tbl_comment")).isEmpty()) << trace.statements().join('\n').toStdString();
    }
    CLogCapture log;
    EXPECT_EQ(fetch(QVariant::fromValue(CommentKey(CommentKey::FileComments, 0))).fetchType(), CFetchInfo::Invalid);
    EXPECT_EQ(fetch(QVariant(QStringLiteral("no key"))).fetchType(), CFetchInfo::Invalid);
    EXPECT_EQ(log.assertions(QStringLiteral("fileID")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("key.canConvert<CommentKey>()")), 1);

    // A read that fails says nothing about the comments.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_comment RENAME TO tbl_comment_away")));
    const CFetchResult failed = fetch(QVariant::fromValue(CommentKey(CommentKey::SpaceComments, kCommentSpace)));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("ALTER TABLE tbl_comment_away RENAME TO tbl_comment")));
    EXPECT_EQ(failed.fetchType(), CFetchInfo::Invalid);
}

// Marking a Space's comments read marks its files' comments too.
TEST_F(CommentListTest, markingTheSpaceReadMarksItsFilesComments)
{
    ASSERT_NO_FATAL_FAILURE(makeWorld(kCommentAllRights));
    const QString unread =
        QStringLiteral("SELECT COUNT(*) FROM tbl_comment WHERE SpaceID = ? AND (Flags & 1) = 0");
    ASSERT_EQ(CTestSpaces::scalar(unread, {kCommentSpace}).toInt(), 4);
    m_Model->markFileCommentsAsRead(20);
    drainFetch(10000);
    EXPECT_EQ(CTestSpaces::scalar(unread, {kCommentSpace}).toInt(), 1);
    m_Model->markCommentsAsRead(kCommentSpace);
    drainFetch(10000);
    EXPECT_EQ(CTestSpaces::scalar(unread, {kCommentSpace}).toInt(), 0);
}

TEST(CommentKeyType, equalKeysCompareEqualInAVariant)
{
    CFileCommentListModel::registerMetaTypes();
    const QVariant a = QVariant::fromValue(CommentKey(CommentKey::FileComments, 20));
    EXPECT_EQ(a, QVariant::fromValue(CommentKey(CommentKey::FileComments, 20)));
    EXPECT_NE(a, QVariant::fromValue(CommentKey(CommentKey::SpaceComments, 20)));
    EXPECT_TRUE(CommentKey(CommentKey::SpaceComments, 99) < CommentKey(CommentKey::FileComments, 1));
    EXPECT_EQ(QMetaType::type("CommentKey"), qMetaTypeId<CommentKey>());
}
