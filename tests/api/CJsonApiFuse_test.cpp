// The mounted file system's requests, sent as its process sends them: a
// python client posting JSON with Basic authorization to the real server, on
// Spaces in a real database with real Space folders. What a file operation
// queues is read from the Space's GUI event manager; nothing runs it.
#include "ApiTestWorld.h"

#include "RegServerCom/CRegServer.h"
#include "api/CJsonApi.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "platform/json/CJson.h"
#include "support/CTestSpaces.h"
#include "sync/CGuiEventManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace apitest;

namespace {

struct SMountReply
{
    int m_Status = 0;
    QByteArray m_Body;
    QVariantMap json() const { return CJson::parse(m_Body).toMap(); }
};

class FuseApiTest : public ApiServerTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        logInAsAlice();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        // 12 and 13: alice may change files; 14: she may only look.
        for (const quint32 space : {12u, 13u, 14u}) {
            const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(space));
            ASSERT_TRUE(QDir().mkpath(root));
            ASSERT_TRUE(m_World->addSpace(space, {{QStringLiteral("LocalUser"), 10},
                                                  {QStringLiteral("LocalDevice"), 20},
                                                  {QStringLiteral("SpaceRoot"), root}}));
            ASSERT_TRUE(m_World->addMember(space, 10, QStringLiteral("alice"), space == 14 ? 0x001 : 0x7FF, 20,
                                          QStringLiteral("DEVALICE%1").arg(space)));
            addEntry(space, QString(), QStringLiteral("/"), CDBFileFlag::Directory);
        }
        m_World->reload();
        for (const quint32 space : {12u, 13u, 14u})
            CGuiItemCache::instance()->invalidateSpace(space);

        m_Docs = addEntry(12, QStringLiteral("/"), QStringLiteral("docs"), CDBFileFlag::Directory);
        m_A = addFile(12, QStringLiteral("/docs/"), QStringLiteral("a.txt"), CDBFileFlag::Virtual);
        m_B = addFile(12, QStringLiteral("/docs/"), QStringLiteral("b.txt"), CDBFileFlag::Virtual);
        m_C = addFile(12, QStringLiteral("/docs/"), QStringLiteral("c.txt"), CDBFileFlag::Virtual);
        m_Real = addFile(12, QStringLiteral("/"), QStringLiteral("real.txt"), CDBFileFlag::None);
        m_Other = addFile(13, QStringLiteral("/"), QStringLiteral("other.txt"), CDBFileFlag::Virtual);
        m_ReadOnly = addFile(14, QStringLiteral("/"), QStringLiteral("ro.txt"), CDBFileFlag::Virtual);
        ASSERT_TRUE(writeFile(root(12) + QStringLiteral("/real.txt"), "local copy"));
        // Beside the Space folders, a folder the mount must never reach, and
        // a link to it inside Space 12.
        ASSERT_TRUE(QDir().mkpath(outside()));
        ASSERT_TRUE(writeFile(outside() + QStringLiteral("/secret.txt"), "secret"));
        ASSERT_TRUE(QFile::link(outside(), root(12) + QStringLiteral("/link")));
        CGuiItemCache::instance()->invalidateSpace(12);
    }
    void TearDown() override
    {
        for (const quint32 space : {12u, 13u, 14u}) {
            if (QSharedPointer<CSpace> s = m_World->space(space))
                s->getGuiEventManager()->removeAll();
        }
        CRegServer* account = CRegServer::instance();
        account->setAccountActive(false);
        account->setRegServerDeviceID(0);
        account->setRegUserName(QString());
        m_World.reset();
        ApiServerTest::TearDown();
    }

    QString root(quint32 space) const { return m_Dir.filePath(QStringLiteral("space%1").arg(space)); }
    QString outside() const { return m_Dir.filePath(QStringLiteral("outside")); }
    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    CDBFile addEntry(quint32 space, const QString& path, const QString& name, quint32 flags)
    {
        CDBFile file;
        file.setSpaceID(space);
        file.setPath(path);
        file.setName(name);
        file.setGlobalID(QByteArray::number(++m_GlobalIDs).rightJustified(32, 'f'));
        file.setCreatorID(10);
        file.setCreateTime(QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC));
        file.setFlags(CDBFileFlag::Flags(int(flags)) | CDBFileFlag::Visible);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        EXPECT_TRUE(file.commitDB(CDBFile::CM_Insert));
        return file;
    }
    CDBFile addFile(quint32 space, const QString& path, const QString& name, quint32 flags)
    {
        CDBFile file = addEntry(space, path, name, flags);
        CDBVersion version;
        version.setSpaceID(space);
        version.setFileID(file.getID());
        version.setGlobalID(QByteArray::number(++m_GlobalIDs).rightJustified(32, 'v'));
        version.setCreatorID(20);
        version.setCreateTime(QDateTime::fromMSecsSinceEpoch(1600000001000LL, Qt::UTC));
        version.setSize(1234567890123LL);
        version.setVersionNo(1);
        EXPECT_TRUE(version.commitDB(CDBVersion::CM_Insert));
        file.setCurrentVersionID(version.getID());
        file.setCurrentVersionIDInFS(version.getID());
        EXPECT_TRUE(file.commitDB(CDBFile::CM_Update));
        return file;
    }

    // The requests, in order, through the mount client.
    QList<SMountReply> mount(const QVariantList& requests)
    {
        const QString script = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/mount_client.py");
        const ProcessResult run =
            runProcess(QStringLiteral("python3"), {script, QString::number(m_Port), QStringLiteral("alice:pw")}, 60000,
                       CJson::serialize(requests));
        EXPECT_EQ(run.m_ExitCode, 0) << run.m_Errors.toStdString();
        QList<SMountReply> replies;
        for (const QVariant& entry : CJson::parse(run.m_Output).toList()) {
            SMountReply reply;
            reply.m_Status = entry.toMap().value(QStringLiteral("status")).toInt();
            reply.m_Body = entry.toMap().value(QStringLiteral("body")).toString().toUtf8();
            replies.append(reply);
        }
        EXPECT_EQ(replies.size(), requests.size());
        while (replies.size() < requests.size())
            replies.append(SMountReply());
        return replies;
    }
    static QVariant action(const QVariantMap& parameters) { return QVariantList{QStringLiteral("fuseFileSystemAction"), parameters}; }
    SMountReply one(const QVariantMap& parameters) { return mount({action(parameters)}).value(0); }

    // The events queued in the Space since the last call, which are dropped.
    int takeQueued(quint32 space)
    {
        CGuiEventManager* events = m_World->space(space)->getGuiEventManager();
        const int count = events->getOpenEvents().size();
        events->removeAll();
        return count;
    }
    QStringList outsideContent() const
    {
        QStringList content = QDir(outside()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        QFile secret(outside() + QStringLiteral("/secret.txt"));
        content.append(secret.open(QIODevice::ReadOnly) ? QString::fromUtf8(secret.readAll()) : QString());
        return content;
    }

    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    int m_GlobalIDs = 0;
    CDBFile m_Docs, m_A, m_B, m_C, m_Real, m_Other, m_ReadOnly;
};

QByteArray fuseErrnoBody(int number, const QString& message)
{
    return "{ \"errno\" : " + QByteArray::number(number) + ", \"error_message\" : " +
           CJson::serialize(message) + ", \"internalError\" : " + (number == -1 ? "true" : "false") +
           ", \"result\" : true }";
}

} // namespace

// Requests that need no Space, then the order in which the others are
// refused: Space, path, action. A wiped-out device is refused everything.
TEST_F(FuseApiTest, answersSettingsAndRefusesIncompleteRequestsInOrder)
{
    CSettings* settings = CSettings::instance();
    settings->setSetting(CSetting::FuseFilesystemAutoDelete, 99);
    QSignalSpy started(CSwitchBoard::instance(), &CSwitchBoard::fuseStarted);
    struct SCase
    {
        QVariantMap parameters;
        QByteArray body;
    };
    const QString p = QStringLiteral("filePath");
    const QString s = QStringLiteral("spaceId");
    const QString a = QStringLiteral("action");
    const SCase cases[] = {
        {{{a, QStringLiteral("getSettings")}},
         "{ \"autoDelete\" : 0, \"downloadTimeout\" : 4, \"loggingLevel\" : 0, \"result\" : true }"},
        {{{a, QStringLiteral("fuseStarted")}}, "{ \"result\" : true }"},
        {{{s, 12}, {p, QStringLiteral("/docs")}}, fuseErrnoBody(-1, QStringLiteral("Missing action identifier"))},
        {{{a, QStringLiteral("ping")}}, fuseErrnoBody(-1, QStringLiteral("Missing Space id"))},
        {{{a, QStringLiteral("ping")}, {s, 0}, {p, QStringLiteral("/docs")}}, fuseErrnoBody(-1, QStringLiteral("Missing Space id"))},
        {{{a, QStringLiteral("ping")}, {s, 99}, {p, QStringLiteral("/docs")}}, fuseErrnoBody(-1, QStringLiteral("Unknown Space: 99"))},
        {{{a, QStringLiteral("ping")}, {s, 12}}, fuseErrnoBody(-1, QStringLiteral("Missing filePath"))},
        {{{a, QStringLiteral("ping")}, {s, 12}, {p, QString()}}, fuseErrnoBody(-1, QStringLiteral("Missing filePath"))},
        {{{a, QStringLiteral("ping")}, {s, 12}, {p, QStringLiteral("/docs")}}, "{ \"result\" : true }"},
        {{{a, QStringLiteral("chmod")}, {s, 12}, {p, QStringLiteral("/docs")}},
         fuseErrnoBody(-1, QStringLiteral("Unknown fuseFileSystem action: chmod"))},
    };
    QVariantList requests;
    for (const SCase& c : cases)
        requests.append(action(c.parameters));
    const QList<SMountReply> replies = mount(requests);
    for (int i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(cases[i].body.toStdString());
        EXPECT_EQ(replies.at(i).m_Status, 200);
        EXPECT_EQ(replies.at(i).m_Body, cases[i].body);
    }
    // The start notice reaches the event stream through the switchboard.
    EXPECT_TRUE(started.count() == 1 || started.wait(5000));

    settings->setSetting(CSetting::FuseFilesystemAutoDeleteEnabled, true);
    EXPECT_EQ(one({{a, QStringLiteral("getSettings")}}).json().value(QStringLiteral("autoDelete")).toUInt(), 99u);
    settings->setSetting(CSetting::FuseFilesystemAutoDeleteEnabled, false);

    m_World->account()->m_DeviceWipedOut = true;
    EXPECT_EQ(one({{a, QStringLiteral("getSettings")}}).m_Body, fuseErrnoBody(1, QStringLiteral("Operation not permitted")));
    m_World->account()->m_DeviceWipedOut = false;
    m_World->account()->m_UserDisabled = true;
    EXPECT_EQ(one({{a, QStringLiteral("ping")}, {s, 12}, {p, QStringLiteral("/docs")}}).m_Body,
              fuseErrnoBody(1, QStringLiteral("Operation not permitted")));
    m_World->account()->m_UserDisabled = false;

    // Only outside the web root, and only with a login.
    EXPECT_EQ(CJson::parse(get("/api/fuseFileSystemAction?action=getSettings").m_Body).toMap().value(QStringLiteral("error")).toInt(), 50);
    EXPECT_EQ(CJson::parse(get("/web/fuseFileSystemAction?action=getSettings",
                               {"Authorization: Basic " + QByteArray("alice:pw").toBase64()})
                               .m_Body)
                  .toMap()
                  .value(QStringLiteral("error_message"))
                  .toString(),
              QStringLiteral("Unknown function"));
}

// Remove and rename queue their move only for an entry the mount shows
// without a local copy, with the rights for it, into a folder that exists,
// under a name the folder does not hold yet.
TEST_F(FuseApiTest, removeAndRenameQueueMovesOfVirtualEntries)
{
    const QString a = QStringLiteral("action");
    const QString s = QStringLiteral("spaceId");
    const QString p = QStringLiteral("filePath");
    const QString n = QStringLiteral("newfilePath");
    const QString ns = QStringLiteral("newSpaceId");
    const QString realPath = QFileInfo(root(12) + QStringLiteral("/real.txt")).absoluteFilePath();
    const QString rename = QStringLiteral("rename");
    const QString remove = QStringLiteral("remove");
    struct SCase
    {
        const char* what;
        QVariantMap parameters;
        QByteArray body;
    };
    const SCase cases[] = {
        {"a local file is not the mount's", {{a, remove}, {s, 12}, {p, QStringLiteral("/real.txt")}},
         fuseErrnoBody(-1, QStringLiteral("File exists in file systyem: ") + realPath)},
        {"nothing at the path", {{a, remove}, {s, 12}, {p, QStringLiteral("/docs/none.txt")}}, "{ \"result\" : true }"},
        {"a virtual file", {{a, remove}, {s, 12}, {p, QStringLiteral("/docs/a.txt")}}, "{ \"result\" : true }"},
        {"without the right", {{a, remove}, {s, 14}, {p, QStringLiteral("/ro.txt")}},
         fuseErrnoBody(13, QStringLiteral("Permission denied"))},
        {"another Space's file id", {{a, remove}, {s, 12}, {p, QStringLiteral("/docs/b.txt")}, {QStringLiteral("fileId"), m_Other.getID()}},
         fuseErrnoBody(-1, QStringLiteral("Unknown file"))},
        {"by its id", {{a, remove}, {s, 12}, {p, QStringLiteral("/docs/whatever")}, {QStringLiteral("fileId"), m_C.getID()}},
         "{ \"result\" : true }"},
        {"no new path", {{a, rename}, {s, 12}, {p, QStringLiteral("/docs/b.txt")}, {ns, 12}},
         fuseErrnoBody(-1, QStringLiteral("Missing new filePath"))},
        {"no new Space", {{a, rename}, {s, 12}, {p, QStringLiteral("/docs/b.txt")}, {n, QStringLiteral("/x.txt")}},
         fuseErrnoBody(-1, QStringLiteral("Missing New Space id"))},
        {"to another Space", {{a, rename}, {s, 12}, {p, QStringLiteral("/docs/b.txt")}, {n, QStringLiteral("/x.txt")}, {ns, 13}},
         fuseErrnoBody(-1, QStringLiteral("Moving files/folders between Spaces is not supported yet."))},
        {"nothing to rename", {{a, rename}, {s, 12}, {p, QStringLiteral("/docs/none.txt")}, {n, QStringLiteral("/x.txt")}, {ns, 12}},
         fuseErrnoBody(-1, QStringLiteral("Rename failed: missing file id"))},
        {"a local file", {{a, rename}, {s, 12}, {p, QStringLiteral("/real.txt")}, {n, QStringLiteral("/x.txt")}, {ns, 12}},
         fuseErrnoBody(-1, QStringLiteral("File exists in file systyem: ") + realPath)},
        {"into a missing folder", {{a, rename}, {s, 12}, {p, QStringLiteral("/docs/b.txt")}, {n, QStringLiteral("/none/x.txt")}, {ns, 12}},
         fuseErrnoBody(-1, QStringLiteral("No such target path"))},
        {"onto a name the folder holds", {{a, rename}, {s, 12}, {p, QStringLiteral("/docs/b.txt")}, {n, QStringLiteral("/real.txt")}, {ns, 12}},
         fuseErrnoBody(-1, QStringLiteral("File already exists."))},
        {"another Space's id", {{a, rename}, {s, 12}, {p, QStringLiteral("/docs/b.txt")}, {n, QStringLiteral("/x.txt")}, {ns, 12}, {QStringLiteral("fileId"), m_Other.getID()}},
         fuseErrnoBody(-1, QStringLiteral("Unknown file"))},
        {"into the root", {{a, rename}, {s, 12}, {p, QStringLiteral("/docs/b.txt")}, {n, QStringLiteral("/moved.txt")}, {ns, 12}},
         "{ \"result\" : true }"},
    };
    QVariantList requests;
    for (const SCase& c : cases)
        requests.append(action(c.parameters));
    const QList<SMountReply> replies = mount(requests);
    for (int i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(replies.at(i).m_Body, cases[i].body);
    }
    // Three moves, each of its own entry: two into the trash, one renamed.
    QMap<QByteArray, QString> moved;
    for (const CEvent& event : m_World->space(12)->getGuiEventManager()->getOpenEvents())
        moved.insert(event.m_MoveFileEvent.getFileGlobalID(), event.m_MoveFileEvent.isTargetTrashed()
                                                                  ? QStringLiteral("trash")
                                                                  : event.m_MoveFileEvent.getNewName());
    EXPECT_EQ(moved, (QMap<QByteArray, QString>{{m_A.getGlobalID(), QStringLiteral("trash")},
                                                {m_C.getGlobalID(), QStringLiteral("trash")},
                                                {m_B.getGlobalID(), QStringLiteral("moved.txt")}}));
    EXPECT_EQ(takeQueued(13), 0);
    EXPECT_EQ(takeQueued(14), 0);
    // The local file stays where it is.
    EXPECT_TRUE(QFile::exists(realPath));
}

// "download" makes the entry offline-available once, and the event stream
// hears of it through the switchboard; again, or for nothing, it answers
// false and tells nobody.
TEST_F(FuseApiTest, downloadMakesAnEntryOfflineAvailableOnce)
{
    QSignalSpy told(CSwitchBoard::instance(), &CSwitchBoard::menuAction);
    const QString a = QStringLiteral("action");
    const QString s = QStringLiteral("spaceId");
    const QString p = QStringLiteral("filePath");
    const QString download = QStringLiteral("download");
    const QList<SMountReply> replies = mount({
        action({{a, download}, {s, 12}, {p, QStringLiteral("/docs/a.txt")}}),
        action({{a, download}, {s, 12}, {p, QStringLiteral("/docs/a.txt")}}),
        action({{a, download}, {s, 12}, {p, QStringLiteral("/docs/none.txt")}}),
    });
    EXPECT_EQ(replies.at(0).m_Body, "{ \"result\" : true }");
    EXPECT_EQ(replies.at(1).m_Body, "{ \"result\" : false }");
    EXPECT_EQ(replies.at(2).m_Body, "{ \"result\" : false }");
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT Flags & 128 FROM tbl_file WHERE ID = ?"), {m_A.getID()}).toInt(),
              128);
    ASSERT_TRUE(told.count() == 1 || told.wait(5000));
    EXPECT_FALSE(told.wait(200));
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told.at(0).value(0).toUInt(), 12u);
    EXPECT_EQ(told.at(0).value(1).toUInt(), m_A.getID());
    EXPECT_EQ(told.at(0).value(2).toString(), QStringLiteral("Download"));
}

// Hostile paths are refused before anything looks at the disk or queues an
// event, and nothing outside the Space changes: "..", ".", empty components,
// NUL, a path not from the root, a component CPath would read otherwise, and
// a link inside the Space to a folder outside.
TEST_F(FuseApiTest, hostilePathsReachNeitherTheDiskNorTheSpace)
{
    const QStringList before = outsideContent();
    const QString nul = QStringLiteral("/docs/a.txt") + QChar(0) + QStringLiteral("/x");
    const QStringList hostile = {
        QStringLiteral("/../outside/secret.txt"), QStringLiteral("/docs/../../outside/secret.txt"),
        QStringLiteral("/link/secret.txt"),       QStringLiteral("/link"),
        QStringLiteral("//docs/a.txt"),           QStringLiteral("/docs/./a.txt"),
        QStringLiteral("/docs/"),                 QStringLiteral("/docs/.."),
        nul,
        QStringLiteral("docs/a.txt"),
        QStringLiteral("/") + QChar(0xFEFF) + QStringLiteral("../outside/secret.txt"),
    };
    const QString a = QStringLiteral("action");
    const QString s = QStringLiteral("spaceId");
    const QString p = QStringLiteral("filePath");
    QVariantList requests;
    for (const QString& path : hostile) {
        for (const char* verb : {"remove", "rename", "isInFileSystem", "download"})
            requests.append(action({{a, QString::fromLatin1(verb)}, {s, 12}, {p, path},
                                    {QStringLiteral("newfilePath"), QStringLiteral("/docs/z.txt")},
                                    {QStringLiteral("newSpaceId"), 12}}));
        // The same texts as the new name of a virtual file.
        requests.append(action({{a, QStringLiteral("rename")}, {s, 12}, {p, QStringLiteral("/docs/b.txt")},
                                {QStringLiteral("newfilePath"), path}, {QStringLiteral("newSpaceId"), 12}}));
    }
    const QList<SMountReply> replies = mount(requests);
    for (int i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(CJson::serialize(requests.at(i)).toStdString());
        const bool newPath = i % 5 == 4;
        EXPECT_EQ(replies.at(i).m_Body,
                  fuseErrnoBody(-1, newPath ? QStringLiteral("Invalid Parameter: 'newfilePath'")
                                        : QStringLiteral("Invalid Parameter: 'filePath'")));
    }
    EXPECT_EQ(takeQueued(12), 0);
    EXPECT_EQ(outsideContent(), before);
    EXPECT_TRUE(QFileInfo(root(12) + QStringLiteral("/link")).isSymLink());
}

// Stat objects: mode bits of owner, group and others only; sizes and times
// of the recent version; a folder never cached and of size 0; the entries
// of a folder in name order.
TEST_F(FuseApiTest, statAndLoadDescribeEntriesAsTheMountShowsThem)
{
    struct SModeCase
    {
        QFileDevice::Permissions permissions;
        unsigned int mode;
    };
    const SModeCase modes[] = {
        {QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, 0700},
        {QFileDevice::ReadUser | QFileDevice::WriteUser, 0600},
        {QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::WriteOther, 052},
        {QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::WriteGroup, 025},
    };
    for (const SModeCase& c : modes)
        EXPECT_EQ(permissionsToMode(c.permissions), c.mode) << c.mode;

    // Only the "user" flags stored: the mount sees no permission at all.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Permissions = ? WHERE ID = ?"),
                                  {int(QFileDevice::ReadUser | QFileDevice::WriteUser), m_B.getID()}));
    // No readable version; kept offline.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionID = 0, CurrentVersionIDInFS = 0, "
                                                 "Flags = Flags | 128 WHERE ID = ?"),
                                  {m_C.getID()}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_version WHERE FileID = ?"), {m_C.getID()}));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = Flags | 128 WHERE ID = ?"), {m_Docs.getID()}));
    CGuiItemCache::instance()->invalidateSpace(12);

    const QString st = QStringLiteral("fuseFileSystemStat");
    const QString s = QStringLiteral("spaceId");
    const QString p = QStringLiteral("filePath");
    const QList<SMountReply> replies = mount({
        QVariantList{st, QVariantMap{{s, 12}, {p, QStringLiteral("/docs/a.txt")}}},
        QVariantList{st, QVariantMap{{s, 12}, {p, QStringLiteral("/docs/b.txt")}}},
        QVariantList{st, QVariantMap{{s, 12}, {p, QStringLiteral("/docs/c.txt")}}},
        QVariantList{st, QVariantMap{{s, 12}, {p, QStringLiteral("/docs")}}},
        QVariantList{st, QVariantMap{{s, 12}, {p, QStringLiteral("/docs/none.txt")}}},
        QVariantList{QStringLiteral("fuseFileSystemLoad"), QVariantMap{{s, 12}, {p, QStringLiteral("/docs")}}},
        QVariantList{st, QVariantMap{{s, 99}, {p, QStringLiteral("/docs")}}},
    });
    const QVariantMap a = replies.at(0).json();
    EXPECT_EQ(a.value(QStringLiteral("permissions")).toUInt(), 0640u);
    EXPECT_EQ(a.value(QStringLiteral("size")).toLongLong(), 1234567890123LL);
    EXPECT_EQ(a.value(QStringLiteral("creationDate")).toDouble(), 1600000001000.0);
    EXPECT_TRUE(a.value(QStringLiteral("isVirtual")).toBool());
    EXPECT_TRUE(a.value(QStringLiteral("isVisible")).toBool());
    EXPECT_FALSE(a.value(QStringLiteral("isCached")).toBool());
    EXPECT_EQ(a.value(QStringLiteral("path")).toString(), QStringLiteral("/docs/"));
    EXPECT_EQ(a.value(QStringLiteral("fileId")).toUInt(), m_A.getID());
    EXPECT_EQ(a.size(), 12);

    EXPECT_EQ(replies.at(1).json().value(QStringLiteral("permissions")).toUInt(), 0u);

    const QVariantMap c = replies.at(2).json();
    EXPECT_FALSE(c.contains(QStringLiteral("size")));
    EXPECT_FALSE(c.contains(QStringLiteral("creationDate")));
    EXPECT_TRUE(c.value(QStringLiteral("isCached")).toBool());

    const QVariantMap docs = replies.at(3).json();
    EXPECT_EQ(CJson::serialize(docs.value(QStringLiteral("size"))), "0");
    EXPECT_FALSE(docs.value(QStringLiteral("isCached")).toBool());
    EXPECT_EQ(docs.value(QStringLiteral("creationDate")).toDouble(), 1600000000000.0);
    EXPECT_TRUE(docs.value(QStringLiteral("isDir")).toBool());

    EXPECT_EQ(replies.at(4).m_Body, "{  }");

    QList<quint32> listed;
    for (const QVariant& entry : CJson::parse(replies.at(5).m_Body).toList())
        listed.append(entry.toMap().value(QStringLiteral("fileId")).toUInt());
    EXPECT_EQ(listed, (QList<quint32>{m_A.getID(), m_B.getID(), m_C.getID()}));

    EXPECT_EQ(replies.at(6).m_Status, 404);
    EXPECT_EQ(replies.at(6).json().value(QStringLiteral("error")).toInt(), 40);
}
