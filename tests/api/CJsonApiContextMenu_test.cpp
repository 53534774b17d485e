// The shell extension's context menu through the real server: which items a
// path, a Space folder, the Spaces folder or a selection offers, and what
// each action does. Spaces live on the host stand-in (a v3 host, so soft
// locks and encrypted publications exist); the GUI's side is the signal
// hub, watched with QSignalSpy; the test plays the synchroniser where an
// action waits for its events.
#include "JsonApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CHttpApiSignals.h"
#include "api/CJsonApi.h"
#include "api/CShellMenuItem.h"
#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSoftLocks.h"
#include "core/CTask.h"
#include "cryptography/CLocalCrypter.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/json/CJson.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "support/TestHelperProcess.h"
#include "sync/CGuiEventManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <iostream>
#include <memory>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

using A = CJsonApi;

QList<int> contextMenuIds(const QVariantList& items)
{
    QList<int> ids;
    for (const QVariant& item : items)
        ids.append(item.toMap().value(QStringLiteral("id")).toInt());
    return ids;
}

QList<int> contextMenuIds(const QList<A::ContextMenuAction>& actions)
{
    QList<int> ids;
    for (A::ContextMenuAction action : actions)
        ids.append(int(action));
    return ids;
}

class JsonContextMenuApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::SpacesPath, spacesFolder());
        ASSERT_TRUE(QDir().mkpath(spacesFolder()));

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        CHostStandIn::COptions options;
        options.version = QStringLiteral("3.7.1");
        ASSERT_TRUE(m_Host.start(options)) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.1")));
        // 16: alice may do everything, and the Space confirms reading;
        // 14: she may only look.
        for (const auto& s : {std::make_pair(16u, 0x7FFu), std::make_pair(14u, 0x001u)}) {
            ASSERT_TRUE(QDir().mkpath(spaceRoot(s.first)));
            ASSERT_TRUE(m_World->addSpace(
                s.first, {{QStringLiteral("LocalUser"), 10 + s.first},
                          {QStringLiteral("LocalDevice"), 20 + s.first},
                          {QStringLiteral("SpaceRoot"), spaceRoot(s.first)},
                          {QStringLiteral("GlobalID"), s.first == 16 ? QByteArray("abc") : QByteArray("space-14")},
                          {QStringLiteral("Flags"), s.first == 16 ? 0x40 : 0},
                          {QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())}}));
            ASSERT_TRUE(m_World->addMember(s.first, 10 + s.first, QStringLiteral("alice"), s.second, 20 + s.first,
                                          QStringLiteral("DEVALICE%1").arg(s.first)));
        }
        m_World->reload();
        ASSERT_TRUE(m_World->space(16)->isZODa3Compatible());
        // Space 16: a.txt (versions 48 to 50, 50 on disk), b.txt, c.txt, the
        // folder "Team Docs" with an inbox and a file with an invalid name;
        // Space 14: d.txt.
        ASSERT_TRUE(addFile(5, 16, QStringLiteral("/"), QStringLiteral("a.txt"), 50, 4));
        ASSERT_TRUE(addVersion(48, 16, 5));
        ASSERT_TRUE(addVersion(49, 16, 5));
        ASSERT_TRUE(addFile(6, 16, QStringLiteral("/"), QStringLiteral("b.txt"), 60, 4));
        ASSERT_TRUE(addFile(8, 16, QStringLiteral("/Team Docs/"), QStringLiteral("c.txt"), 80, 4));
        ASSERT_TRUE(addFile(7, 16, QStringLiteral("/"), QStringLiteral("Team Docs"), 0, 4 | 1));
        ASSERT_TRUE(addFile(9, 16, QStringLiteral("/"), QStringLiteral("bad?.txt"), 90, 4 | 64));
        ASSERT_TRUE(addVersion(91, 16, 9));
        ASSERT_TRUE(addFile(20, 14, QStringLiteral("/"), QStringLiteral("d.txt"), 200, 4));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_inbox (ID, SpaceID, Flags, CreatorID, DeleterID, MaxFileCount, "
                           "MaxFileCountInterval, UploadCount, LastResetDate, MaxFileSize, MaxSize, UploadSize, "
                           "CreateTime, DeleteTime, ExpiryTime, GlobalID, Path, Description) "
                           "VALUES (3, 16, 0, 26, 0, 10, 2, 0, 2460000, 1000, 5000, 0, 1.7e12, 0, 0, 'def', "
                           "'/Team Docs/', '')")));
        settings->setSetting(CSetting::InboxUrl, QStringLiteral("https://example.invalid"));
        refresh();
    }
    void TearDown() override
    {
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::InboxUser, QString());
        settings->setSetting(CSetting::InboxUrl, QString());
        CRegServer::instance()->setDeviceWipedOut(false);
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    QString spacesFolder() const { return m_Dir.filePath(QStringLiteral("Spaces")); }
    QString spaceRoot(quint32 space) const { return m_Dir.filePath(QStringLiteral("space%1").arg(space)); }
    QString inSpace(quint32 space, const QString& path) const { return spaceRoot(space) + QLatin1Char('/') + path; }

    // Flags 4 is "visible", 1 a folder, 64 an invalid path or name.
    static bool addFile(quint32 id, quint32 space, const QString& path, const QString& name, quint32 version,
                        quint32 flags)
    {
        return CTestSpaces::exec(
                   QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, "
                                  "Name, CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                                  "VALUES (?, ?, 22, ?, 1.0e12, ?, ?, ?, ?, ?, 0, 0)"),
                   {id, space, flags, globalId(id), path, name, version, version}) &&
               (version == 0 || addVersion(version, space, id));
    }
    static bool addVersion(quint32 id, quint32 space, quint32 file)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID, OpenTime) "
                           "VALUES (?, ?, ?, 22, ?, 5, 1, 0, ?, ?, ?, 0)"),
            {id, space, file, 1000.0 + id, QByteArray(16, 'f'), QByteArray::number(id).rightJustified(32, 'V'),
             QByteArray("RES") + QByteArray::number(id)});
    }
    static QByteArray globalId(quint32 file) { return QByteArray::number(file).rightJustified(32, 'F'); }

    // A publication as the synchroniser stores it once applied; flags 2:
    // encrypted.
    void published(quint32 file, quint32 version, int flags = 0)
    {
        CLocalCrypter crypter(m_World->account()->getRegUserName());
        QByteArray storedKey;
        ASSERT_TRUE(crypter.encrypt(CTask::isApplicationRunning, QByteArray(16, 'k'), storedKey));
        ASSERT_TRUE(CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_publishedversion (SpaceID, FileID, VersionID, PublisherID, PublishFlags, "
                           "PublishTime, ExpiryTime, DeleteTime, Key, ShortUrlPath, PublishName) "
                           "VALUES (16, ?, ?, 36, ?, 1.0e12, 0, 0, ?, '', 'pub.txt')"),
            {file, version, flags, storedKey}));
        refresh();
    }
    static void refresh()
    {
        CGuiItemCache::instance()->invalidateSpace(16);
        CGuiItemCache::instance()->invalidateSpace(14);
        CGuiVersionStatusCache::instance()->refreshPublishedAndCommentedInfos({14, 16});
    }
    // Another member's lock on the file, as the server lists it.
    void lockedByBob(quint32 file)
    {
        const QString lockID = CSoftLocks::softLockID(CSoftLock::FileLock, globalId(file));
        CSoftLock foreign;
        ASSERT_TRUE(foreign.fromXML(QStringLiteral("<?xml version=\"1.0\"?><softlock><type>1</type><id>%1</id>"
                                                   "<fileGlobalID>%2</fileGlobalID><versionGlobalID/><loct>%3</loct>"
                                                   "<user>bob</user><displayname>Bob</displayname><dev>99</dev>"
                                                   "</softlock>")
                                        .arg(lockID, QString::fromLatin1(globalId(file)))
                                        .arg(QDateTime::currentMSecsSinceEpoch())
                                        .toUtf8()));
        m_World->space(16)->updateSoftLocks({{lockID, foreign}});
    }
    bool lockedByMe(quint32 file) const
    {
        const CSoftLock lock = m_World->space(16)->getFileLock(globalId(file));
        return lock.fileGlobalId() == globalId(file) && lock.isOwn() && !lock.isDeleted();
    }

    static QByteArray query(const QList<QPair<QString, QString>>& items)
    {
        QUrlQuery q;
        for (const auto& item : items)
            q.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
        return q.toString(QUrl::FullyEncoded).toLatin1();
    }
    Reply items(const QString& path) { return call("/api/contextMenuItems?" + query({{"path", path}})); }
    QList<int> itemIds(const QString& path) { return contextMenuIds(CJson::parse(items(path).m_Body).toList()); }
    Reply action(int id, const QString& path)
    {
        return call("/api/contextMenuAction?" + query({{"id", QString::number(id)}, {"path", path}}));
    }
    static bool result(const Reply& reply) { return json(reply).value(QStringLiteral("result")).toBool(); }

    // Runs the request while completing each of its events with the result.
    QList<CEvent> answerWithEvents(OpenRequest& open, bool outcome)
    {
        QList<CEvent> seen;
        CGuiEventManager* manager = events(16);
        EXPECT_TRUE(waitUntil([&]() {
            while (manager->hasNext(CGuiEventManager::PS_All)) {
                seen.append(manager->getNext());
                manager->complete(seen.last(), outcome);
            }
            return open.m_Closed;
        }));
        return seen;
    }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
    CHostStandIn m_Host;
};

} // namespace

// ---- Items

TEST(ShellMenuItemTest, itemJsonAndTheSetOfferedForSelections)
{
    const QVariantList items = CShellMenuItem::toVariant({A::CMA_CommitLocalChanges, A::CMA_UnpublishCurrentVersion});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(CJson::serialize(items.at(0)), QByteArray("{ \"id\" : 17, \"text\" : \"Commit local changes\" }"));
    EXPECT_EQ(items.at(1).toMap().value(QStringLiteral("submenu")), QVariant(QStringLiteral("Unpublish")));
    EXPECT_EQ(items.at(1).toMap().value(QStringLiteral("text")), QVariant(QStringLiteral("Current Version")));
    const QSet<A::ContextMenuAction> expected = {A::CMA_Publish,     A::CMA_UnpublishCurrentVersion,
                                                 A::CMA_UnpublishAllVersions, A::CMA_LockFile,
                                                 A::CMA_DownloadCurrentVersion, A::CMA_RemoveLocally,
                                                 A::CMA_UnlockFile,  A::CMA_ConfirmRead};
    EXPECT_EQ(CShellMenuItem::nonInteractiveMenuItems(), expected);
    const QString mailto = A::contextMenuMailtoUrl(QStringLiteral("Inbox: Team Docs"),
                                                   QStringLiteral("https://example.invalid/inbox/abc/def"));
    EXPECT_EQ(mailto, QStringLiteral("mailto:?subject=Inbox%3A%20Team%20Docs&body=https%3A%2F%2Fexample.invalid%2F"
                                     "inbox%2Fabc%2Fdef"));
}

// The program's mode is set once per process: each mode runs in a helper of
// its own, which prints the ids it keeps of all 27.
KL_TEST_HELPER(shellMenuItemsInMode)
{
    if (argc < 2)
        return 2;
    QCoreApplication app(argc, argv);
    const QByteArray mode(argv[1]);
    if (mode == "web")
        CSettings::instance()->setIsWebGuiClient();
    else if (mode == "daemon")
        CSettings::instance()->setIsDaemon();
    QList<A::ContextMenuAction> all;
    for (int id = 0; id <= A::CMA_Last; ++id)
        all.append(A::ContextMenuAction(id));
    QStringList ids;
    for (int id : contextMenuIds(CShellMenuItem::toVariant(all)))
        ids.append(QString::number(id));
    std::cout << ids.join(QLatin1Char(',')).toStdString() << std::endl;
    return 0;
}

TEST(ShellMenuItemTest, eachModeHidesTheScreensItLacks)
{
    const struct
    {
        const char* mode;
        const char* kept;
    } cases[] = {
        {"desktop", "0,1,2,3,4,5,6,7,8,9,10,11,12,14,15,16,17,18,19,20,21,22,23,24,25,26"},
        {"web", "0,1,2,3,4,7,9,10,11,12,13,15,17,18,19,20,21,24,25,26"},
        {"daemon", "9,10,11,12,17,18,19,20,21,24,25,26"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        QProcess process;
        startTestHelper(process, QStringLiteral("shellMenuItemsInMode"), {QString::fromLatin1(c.mode)});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_EQ(process.readAllStandardOutput().trimmed(), QByteArray(c.kept));
    }
}

// The rules before the mode hides anything, and what the desktop answers.
TEST_F(JsonContextMenuApiTest, itemsFollowThePathAndTheRights)
{
    published(5, 48);
    published(5, 49);
    published(5, 50);
    published(6, 60);
    published(9, 91);
    lockedByBob(6);
    const struct
    {
        const char* what;
        QString path;
        QList<int> rules;
        QList<int> answered;
    } cases[] = {
        // No invite right, and no commit in a Space that may not change.
        {"Space root", spaceRoot(14), {4, 13, 14}, {4, 14}},
        {"published file", inSpace(16, "a.txt"), {3, 5, 6, 7, 11, 12, 9, 10, 18, 26}, {3, 5, 6, 7, 11, 12, 9, 10, 18, 26}},
        {"file locked by another", inSpace(16, "b.txt"), {3, 5, 6, 7, 11, 12, 9, 21, 26}, {3, 5, 6, 7, 11, 12, 9, 21, 26}},
        {"invalid name, older version published", inSpace(16, "bad?.txt"), {3, 5, 6, 7, 18, 26}, {3, 5, 6, 7, 18, 26}},
        {"inbox folder, inboxes not configured", inSpace(16, "Team Docs"), {3, 24, 25}, {3, 24, 25}},
        {"file of a Space where alice only looks", inSpace(14, "d.txt"), {3, 5, 6, 7}, {3, 5, 6, 7}},
        {"no such entry in a Space", inSpace(16, "nothing.txt"), {}, {}},
        {"vanished path outside Spaces", m_Dir.filePath(QStringLiteral("gone")), {}, {}},
        {"the Spaces folder", spacesFolder(), {0, 15, 13}, {0, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(contextMenuIds(A::contextMenuItemsByPath(CPath(c.path), false)), c.rules);
        const Reply reply = items(QDir::toNativeSeparators(c.path));
        EXPECT_EQ(reply.m_Status, 200);
        EXPECT_EQ(contextMenuIds(CJson::parse(reply.m_Body).toList()), c.answered);
    }
    EXPECT_EQ(items(spaceRoot(14)).m_Body.left(1), QByteArray("["));
    EXPECT_EQ(CJson::parse(items(m_Dir.filePath(QStringLiteral("gone"))).m_Body), QVariant(QVariantList()));

    // With inboxes configured, the inbox folder can be updated.
    CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
    EXPECT_EQ(contextMenuIds(A::contextMenuItemsByPath(CPath(inSpace(16, "Team Docs")), false)),
              (QList<int>{3, 23, 24, 25}));
    // A selected folder may become a Space instead.
    const QString plain = m_Dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(plain));
    EXPECT_EQ(contextMenuIds(A::contextMenuItemsByPath(CPath(plain), true)), (QList<int>{1}));
    // No items at all for a device that was wiped out.
    CRegServer::instance()->setDeviceWipedOut(true);
    const Reply wiped = items(inSpace(16, "a.txt"));
    EXPECT_EQ(wiped.m_Status, 500);
    EXPECT_EQ(message(wiped), QStringLiteral("ResultVariant Null"));
}

TEST_F(JsonContextMenuApiTest, aSelectionOffersOnlyCommonActionsThatNeedNoScreen)
{
    published(5, 50);
    const QByteArray both = "{\"selection\":[" + CJson::serialize(QVariant(inSpace(16, "a.txt"))) + "," +
                            CJson::serialize(QVariant(inSpace(16, "b.txt"))) + "]}";
    // a.txt: 9 and 18, 26; b.txt: 8, 18, 26.
    EXPECT_EQ(contextMenuIds(CJson::parse(post("/api/contextMenuItems", both).m_Body).toList()), (QList<int>{18, 26}));
    const QByteArray one = "{\"selection\":[" + CJson::serialize(QVariant(inSpace(16, "a.txt"))) + "]}";
    EXPECT_EQ(contextMenuIds(CJson::parse(post("/api/contextMenuItems", one).m_Body).toList()),
              (QList<int>{3, 5, 6, 7, 11, 12, 9, 18, 26}));
    for (const QByteArray& nothing : {QByteArray("{\"selection\":[]}"), QByteArray("{\"selected\":true}")}) {
        const Reply reply = post("/api/contextMenuItems", nothing);
        EXPECT_EQ(reply.m_Status, 500) << nothing.constData();
        EXPECT_EQ(error(reply), 1);
    }
    // Not offered to the web GUI, and only after the login.
    EXPECT_EQ(message(get("/web/contextMenuItems?path=/x", {authorization()})), QStringLiteral("Unknown function"));
    EXPECT_EQ(error(get("/api/contextMenuItems?path=/x")), 50);
}

// ---- Actions

TEST_F(JsonContextMenuApiTest, withoutIdTheActionCreatesASpaceFromTheFolder)
{
    QSignalSpy created(CHttpApiSignals::instance(), &CHttpApiSignals::createSpace);
    const QString folder = m_Dir.filePath(QStringLiteral("new"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const Reply reply = call("/api/contextMenuAction?" + query({{"path", folder}}));
    EXPECT_EQ(CJson::serialize(CJson::parse(reply.m_Body)), QByteArray("{ \"result\" : true }"));
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.at(0).at(0).toString(), CPath(folder).absolutePathAndName());
    EXPECT_EQ(created.at(0).at(1).toBool(), false);

    // A Space folder cannot hold another Space.
    const Reply refused = action(0, spaceRoot(16));
    EXPECT_EQ(error(refused), 21);
    EXPECT_EQ(message(refused), QStringLiteral("Invalid Spaces path"));
    EXPECT_EQ(created.size(), 1);
}

// The second path's failure is the answer: the first path's lock stays, the
// third is never touched. Another member's lock is not reported as set.
TEST_F(JsonContextMenuApiTest, aSelectionStopsAtItsFirstFailure)
{
    lockedByBob(6);
    const QByteArray selection = "{\"id\":18,\"selection\":[" + CJson::serialize(QVariant(inSpace(16, "a.txt"))) +
                                 "," + CJson::serialize(QVariant(inSpace(16, "b.txt"))) + "," +
                                 CJson::serialize(QVariant(inSpace(16, "Team Docs/c.txt"))) + "]}";
    CLogCapture log(CLog::LL_Debug);
    const Reply reply = post("/api/contextMenuAction", selection);
    EXPECT_EQ(reply.m_Status, 200);
    EXPECT_EQ(CJson::serialize(CJson::parse(reply.m_Body)), QByteArray("{ \"result\" : false }"));
    EXPECT_TRUE(lockedByMe(5));
    EXPECT_FALSE(lockedByMe(6));
    EXPECT_TRUE(m_World->space(16)->getFileLock(globalId(8)).id().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("contextMenuAction() Failed: Lock file Path: ") + inSpace(16, "b.txt")), 1);

    // The own lock again is no failure; unlocking a file without a lock
    // changes nothing.
    EXPECT_TRUE(result(action(18, inSpace(16, "a.txt"))));
    EXPECT_TRUE(result(action(21, inSpace(16, "Team Docs/c.txt"))));
    EXPECT_TRUE(result(action(21, inSpace(16, "a.txt"))));
    EXPECT_FALSE(lockedByMe(5));

    // Nothing selected: nothing done.
    EXPECT_EQ(CJson::serialize(CJson::parse(post("/api/contextMenuAction", "{\"id\":18,\"selection\":[]}").m_Body)),
              QByteArray("{ \"result\" : true }"));
}

// Each screen action sends exactly its one signal, with the Space and the
// entry it was asked about, and answers at once.
TEST_F(JsonContextMenuApiTest, screenActionsOnlySignalTheGui)
{
    CSettings::instance()->setSetting(CSetting::InboxUser, QStringLiteral("inbox"));
    const struct
    {
        int id;
        QString path;
        const char* signal;
        QVariantList leading; // the signal's first arguments
    } cases[] = {
        // Any path at all, also one outside every Space.
        {13, QStringLiteral("/nowhere"), SIGNAL(showActivities()), {}},
        {15, QStringLiteral("/nowhere"), SIGNAL(showInvitations()), {}},
        {2, spaceRoot(16), SIGNAL(inviteMember(quint32)), {16u}},
        {4, spaceRoot(16), SIGNAL(showSpaceInfo(quint32, bool, bool)), {16u, false, false}},
        {14, spaceRoot(16), SIGNAL(showSpaceActivities(quint32, QString, QDateTime)), {16u, QStringLiteral("space16")}},
        {16, inSpace(16, "Team Docs"), SIGNAL(showSpaceTrash(quint32, bool)), {16u, false}},
        {3, inSpace(16, "Team Docs/c.txt"), SIGNAL(showFileInfo(quint32, bool, bool, quint32, QVariantList)),
         {16u, false, false, 8u}},
        {5, inSpace(16, "a.txt"), SIGNAL(showFileVersions(quint32, bool, bool, quint32, QVariantList)),
         {16u, false, false, 5u}},
        {6, inSpace(16, "Team Docs/c.txt"),
         SIGNAL(showFileActivities(quint32, QString, QDateTime, quint32, QString, QString)),
         {16u, QStringLiteral("space16")}},
        {7, inSpace(16, "a.txt"),
         SIGNAL(showFileVersionComment(quint32, bool, bool, quint32, quint32, quint32, QVariantList)),
         {16u, false, false, 5u, 50u, 0u}},
        {8, inSpace(16, "b.txt"), SIGNAL(publishRecentFileVersion(quint32, bool, bool, quint32, QVariantList)),
         {16u, false, false, 6u}},
        // An inbox folder: "Update Inbox" opens the screen, "Create Inbox"
        // has nothing to open.
        {23, inSpace(16, "Team Docs"), SIGNAL(showFolderInboxInformation(quint32, bool, quint32, QVariantList)),
         {16u, false, 7u}},
    };
    QSignalSpy inbox(CHttpApiSignals::instance(), &CHttpApiSignals::showFolderInboxInformation);
    EXPECT_TRUE(result(action(22, inSpace(16, "Team Docs"))));
    EXPECT_EQ(inbox.size(), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.path.toStdString());
        QSignalSpy spy(CHttpApiSignals::instance(), c.signal);
        ASSERT_TRUE(spy.isValid());
        EXPECT_EQ(CJson::serialize(CJson::parse(action(c.id, c.path).m_Body)), QByteArray("{ \"result\" : true }"));
        ASSERT_EQ(spy.size(), 1);
        for (int i = 0; i < c.leading.size(); ++i)
            EXPECT_EQ(spy.at(0).at(i).toString(), c.leading.at(i).toString()) << "argument " << i;
    }

    // The GUI finds the entry by its path: the root folder first, the entry
    // last.
    QSignalSpy info(CHttpApiSignals::instance(), &CHttpApiSignals::showFileInfo);
    EXPECT_TRUE(result(action(3, inSpace(16, "Team Docs/c.txt"))));
    ASSERT_EQ(info.size(), 1);
    const QVariantList components = info.at(0).at(4).toList();
    ASSERT_GE(components.size(), 2);
    EXPECT_EQ(components.last().toMap().value(QStringLiteral("FileID")).toUInt(), 8u);
    EXPECT_EQ(components.at(components.size() - 2).toMap().value(QStringLiteral("FileID")).toUInt(), 7u);
}

// A link in the Spaces folder to a Space stands for the entry it leads to.
TEST_F(JsonContextMenuApiTest, aLinkInTheSpacesFolderActsOnItsTarget)
{
    QFile real(inSpace(16, "a.txt"));
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.close();
    const QString link = spacesFolder() + QStringLiteral("/linked");
    ASSERT_TRUE(QFile::link(spaceRoot(16), link));
    EXPECT_EQ(itemIds(link + QStringLiteral("/a.txt")), itemIds(inSpace(16, "a.txt")));
    EXPECT_FALSE(itemIds(link + QStringLiteral("/a.txt")).isEmpty());
    QSignalSpy versions(CHttpApiSignals::instance(), &CHttpApiSignals::showFileVersions);
    EXPECT_TRUE(result(action(5, link + QStringLiteral("/a.txt"))));
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions.at(0).at(3).toUInt(), 5u);
}

// Offline availability changes only when it has to.
TEST_F(JsonContextMenuApiTest, offlineActionsWithNothingToDoSucceedQuietly)
{
    QSignalSpy relayed(CSwitchBoard::instance(), &CSwitchBoard::menuAction);
    EXPECT_TRUE(result(action(20, inSpace(16, "a.txt"))));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = Flags | 128 WHERE ID = 5")));
    refresh();
    EXPECT_TRUE(result(action(19, inSpace(16, "a.txt"))));
    waitUntil([]() { return false; }, 50);
    EXPECT_EQ(relayed.size(), 0);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags & 128 FROM tbl_file WHERE ID = 5")).toInt(), 128);
}

TEST_F(JsonContextMenuApiTest, refusedActionsChangeNothing)
{
    QSignalSpy invite(CHttpApiSignals::instance(), &CHttpApiSignals::inviteMember);
    const struct
    {
        int id;
        QString path;
        int status;
        int error;
        const char* message;
    } cases[] = {
        {3, m_Dir.filePath(QStringLiteral("outside")), 400, 21, "Unknown Space: 0"},
        {14, m_Dir.filePath(QStringLiteral("outside")), 400, 21, "Unknown Space: 0"},
        {3, inSpace(16, "nothing.txt"), 404, 43, "File not found"},
        {27, inSpace(16, "a.txt"), 500, 1, "Invalid action"},
        {18, inSpace(16, "Team Docs"), 500, 1, "Invalid action"},
        {26, inSpace(16, "Team Docs"), 500, 1, "Invalid action"},
        {22, inSpace(16, "a.txt"), 500, 1, "Invalid action"},
        {18, inSpace(14, "d.txt"), 400, 21, "Invalid action"},
        {9, inSpace(14, "d.txt"), 400, 21, "Invalid action"},
        {2, spaceRoot(14), 400, 30, "Insufficient rights"},
        {11, inSpace(16, "b.txt"), 500, 1, "Invalid target for action"},
        {24, inSpace(16, "a.txt"), 500, 1, "Invalid target for action"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + c.path.toStdString());
        const Reply reply = action(c.id, c.path);
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
    }
    EXPECT_EQ(invite.size(), 0);
    EXPECT_TRUE(m_World->space(14)->getFileLock(globalId(20)).id().isEmpty());
    EXPECT_FALSE(events(16)->hasNext(CGuiEventManager::PS_All));
}

TEST_F(JsonContextMenuApiTest, urlActionsAnswerLinksThatTheLogNeverShowsWithTheirKey)
{
    const Reply inbox = action(25, inSpace(16, "Team Docs"));
    ASSERT_EQ(inbox.m_Status, 200);
    const QVariantMap mail = json(inbox);
    EXPECT_EQ(mail.value(QStringLiteral("action")), QVariant(QStringLiteral("emailUrl")));
    EXPECT_EQ(mail.value(QStringLiteral("publicUrl")), QVariant(QStringLiteral("https://example.invalid/inbox/abc/def")));
    EXPECT_EQ(mail.value(QStringLiteral("emailSubject")), QVariant(QStringLiteral("Inbox: Team Docs")));
    EXPECT_EQ(mail.value(QStringLiteral("emailMailtoURL")),
              QVariant(QStringLiteral("mailto:?subject=Inbox%3A%20Team%20Docs&body=https%3A%2F%2Fexample.invalid%2F"
                                      "inbox%2Fabc%2Fdef")));

    published(5, 50, 2);
    CLogCapture log(CLog::LL_Debug);
    const QVariantMap copy = json(action(11, inSpace(16, "a.txt")));
    EXPECT_EQ(copy.value(QStringLiteral("action")), QVariant(QStringLiteral("copyUrl")));
    EXPECT_FALSE(copy.contains(QStringLiteral("emailSubject")));
    const QUrl link(copy.value(QStringLiteral("publicUrl")).toString());
    ASSERT_TRUE(link.isValid());
    EXPECT_FALSE(link.host().isEmpty());
    const QString key = QUrlQuery(link).queryItemValue(QStringLiteral("k"));
    EXPECT_EQ(key, QString::fromLatin1(QByteArray(16, 'k').toBase64(QByteArray::Base64UrlEncoding |
                                                                      QByteArray::OmitTrailingEquals)));
    const QVariantMap email = json(action(12, inSpace(16, "a.txt")));
    EXPECT_EQ(email.value(QStringLiteral("emailSubject")), QVariant(QStringLiteral("Published file: pub.txt")));
    EXPECT_TRUE(email.value(QStringLiteral("emailMailtoURL")).toString().contains(QStringLiteral("k%3D") + key));
    EXPECT_EQ(log.count(key), 0);

    // A publication of an older version gives no link for the file.
    ASSERT_TRUE(addVersion(51, 16, 5));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = 51, CurrentVersionIDInFS = 51 WHERE ID = 5")));
    refresh();
    const QVariantMap older = json(action(12, inSpace(16, "a.txt")));
    EXPECT_TRUE(older.value(QStringLiteral("result")).toBool());
    EXPECT_EQ(older.value(QStringLiteral("publicUrl")), QVariant(QString()));
    EXPECT_EQ(older.value(QStringLiteral("emailMailtoURL")), QVariant(QString()));
}

TEST_F(JsonContextMenuApiTest, unpublishingWaitsForItsGroupAndAnswersItsOutcome)
{
    published(5, 49);
    published(5, 50);
    const QByteArray current = "{\"id\":9,\"path\":" + CJson::serialize(QVariant(inSpace(16, "a.txt"))) + "}";
    const std::unique_ptr<OpenRequest> one = postOpen("/api/contextMenuAction", current);
    QList<CEvent> seen = answerWithEvents(*one, true);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen.first().m_SetPublishDataEvent.isUnPublished());
    EXPECT_EQ(seen.first().m_SetPublishDataEvent.getVersionGlobalID(), QByteArray::number(50).rightJustified(32, 'V'));
    EXPECT_EQ(one->status(), 200);
    EXPECT_TRUE(one->json().value(QStringLiteral("result")).toBool());

    // A group the synchroniser refused is an error, not a success.
    const QByteArray all = "{\"id\":10,\"path\":" + CJson::serialize(QVariant(inSpace(16, "a.txt"))) + "}";
    const std::unique_ptr<OpenRequest> refused = postOpen("/api/contextMenuAction", all);
    seen = answerWithEvents(*refused, false);
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(refused->status(), 500);
    EXPECT_EQ(refused->json().value(QStringLiteral("error")).toInt(), 1);

    // Nothing published: nothing to do.
    EXPECT_TRUE(result(action(10, inSpace(16, "b.txt"))));
    EXPECT_FALSE(events(16)->hasNext(CGuiEventManager::PS_All));
}

TEST_F(JsonContextMenuApiTest, confirmReadOnlyOnce)
{
    EXPECT_EQ(itemIds(inSpace(16, "b.txt")).contains(26), true);
    EXPECT_TRUE(result(action(26, inSpace(16, "b.txt"))));
    EXPECT_NE(CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 60")).toDouble(), 0.0);
    EXPECT_FALSE(itemIds(inSpace(16, "b.txt")).contains(26));
    EXPECT_EQ(CJson::serialize(CJson::parse(action(26, inSpace(16, "b.txt")).m_Body)), QByteArray("{ \"result\" : false }"));
    // A Space that does not confirm reading.
    EXPECT_FALSE(result(action(26, inSpace(14, "d.txt"))));
}

// A state-changing action stays reachable by GET for local tools, which
// send no Origin; a page of another site reaches none of it.
TEST_F(JsonContextMenuApiTest, aPageOfAnotherSiteCannotTriggerAnAction)
{
    const QString target =
        url(QStringLiteral("/api/contextMenuAction?")) + QString::fromLatin1(query({{"id", "18"}, {"path", inSpace(16, "a.txt")}}));
    for (const QString& header : {QStringLiteral("Origin: http://evil.example"), QStringLiteral("Sec-Fetch-Site: cross-site")}) {
        SCOPED_TRACE(header.toStdString());
        const ProcessResult refused =
            curl({QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("alice:pw"), QStringLiteral("-H"), header,
                  QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), target});
        EXPECT_TRUE(refused.m_Output.endsWith("\n403")) << refused.m_Output.constData();
        EXPECT_FALSE(lockedByMe(5));
    }
    const ProcessResult local = curl({QStringLiteral("-s"), QStringLiteral("-u"), QStringLiteral("alice:pw"), target});
    EXPECT_EQ(CJson::serialize(CJson::parse(local.m_Output)), QByteArray("{ \"result\" : true }"));
    EXPECT_TRUE(lockedByMe(5));
}
