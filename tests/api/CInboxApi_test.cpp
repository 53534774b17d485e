// Uploads of an inbox's visitors through the real server on a real database:
// the file comes whole into the inbox folder with the comment the visitor
// stored, and every refusal (a path instead of a name, no or a huge declared
// length, a full depot, a name that is taken) comes before a byte of the body
// is stored.
//
// The test plays the synchroniser: it takes the import event, writes the
// file row the synchroniser would write, and completes the event.
#include "JsonApiTestWorld.h"

#include "api/CInboxApi.h"
#include "api/CJsonApi.h"
#include "core/CGuiItemCache.h"
#include "core/CSpaceStatistics.h"
#include "cryptography/CEncryptedFile.h"
#include "cryptography/CHashMd5.h"
#include "support/CTestSettings.h"
#include "sync/CArchiveManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace apitest;

namespace {

const QByteArray kInbox = QByteArray(32, 'I');
const QByteArray kLockedInbox = QByteArray(32, 'L');

class InboxApiTest : public JsonSpacesApiTest
{
protected:
    void SetUp() override
    {
        ApiServerTest::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        logInAsAlice();
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::InboxUrl, QStringLiteral("https://inbox.example.invalid"));
        settings->setSetting(CSetting::DataPath, m_Dir.filePath(QStringLiteral("data")) + '/');
        // The folders of this test's data path, whatever ran before.
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        m_ImportFolder = CArchiveManager::instance()->getLocalImportDataFolder(true).absolutePathAndName(false, false);
        ASSERT_FALSE(m_ImportFolder.isEmpty());
        for (const QString& name : importFolderFiles())
            QFile::remove(m_ImportFolder + '/' + name);
        CJsonApi::resetInboxLoginFailures();

        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        const QString root = m_Dir.filePath(QStringLiteral("space12"));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(m_World->addSpace(12, {{QStringLiteral("LocalUser"), 22u},
                                           {QStringLiteral("LocalDevice"), 32u},
                                           {QStringLiteral("SpaceRoot"), root}}));
        ASSERT_TRUE(m_World->addMember(12, 22, QStringLiteral("alice"), 0x7FF, 32, QStringLiteral("DEVALICE12")));
        m_World->reload();
        ASSERT_TRUE(addFile(1, 5, QStringLiteral(""), QStringLiteral("/")));
        ASSERT_TRUE(addFile(7, 5, QStringLiteral("/"), QStringLiteral("drop")));
        ASSERT_TRUE(addFile(8, 4, QStringLiteral("/drop/"), QStringLiteral("taken.txt")));
        ASSERT_TRUE(addInbox(4, kInbox, QString()));
        ASSERT_TRUE(addInbox(5, kLockedInbox, QStringLiteral("secret")));
        CGuiItemCache::instance()->invalidateSpace(12);

        // The program runs as the inbox user.
        settings->setSetting(CSetting::InboxUser, m_World->account()->getRegUserName());
        m_World->account()->m_InboxUser = true;
        setDepot(1000, 100);
        m_Session = sessionOf(post("/web/loginToInbox", "{\"id\":\"" + kInbox + "\"}"));
        ASSERT_FALSE(m_Session.isEmpty());
    }
    void TearDown() override
    {
        CJsonApi::resetInboxLoginFailures();
        m_World->account()->m_InboxUser = false;
        CRegServer::instance()->setAccountActive(false);
        CRegServer::instance()->clearRecord();
        m_World.reset();
        ApiServerTest::TearDown();
    }

    // flags: 1 folder, 4 visible.
    static bool addFile(quint32 id, quint32 flags, const QString& path, const QString& name)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                           "VALUES (?, 12, 22, ?, 1.0e12, ?, ?, ?, 0, 0, 0, 0)"),
            {id, flags, QByteArray::number(id).rightJustified(32, 'F'), path, name});
    }
    // An inbox on /drop: files up to 1000 bytes, 5000 in all, 70 used.
    static bool addInbox(quint32 id, const QByteArray& globalId, const QString& password)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_inbox (ID, SpaceID, Flags, CreatorID, DeleterID, MaxFileCount, "
                           "MaxFileCountInterval, UploadCount, LastResetDate, MaxFileSize, MaxSize, UploadSize, "
                           "CreateTime, DeleteTime, ExpiryTime, PasswordHash, GlobalID, Path, Description) "
                           "VALUES (?, 12, 0, 22, 0, 4294967295, 2, 3, ?, 1000, 5000, 70, 1.7e12, 0, 0, ?, ?, "
                           "'/drop', '')"),
            {id, QDate::currentDate().toJulianDay(),
             password.isEmpty() ? QVariant(QVariant::ByteArray) : QVariant(CHashMd5::hash(password)), globalId});
    }
    // The depot figures of Space 12; a null value removes the figure.
    void setDepot(const QVariant& limit, const QVariant& used)
    {
        CSpaceStatistics::CStatisticValues values;
        values.insert(CSpaceStatistics::DepotDiskLimit, limit);
        values.insert(CSpaceStatistics::DepotDiskUsed, used);
        m_World->space(12)->setStatisticValues(values, true);
    }
    static QByteArray sessionOf(const Reply& reply)
    {
        const QByteArray set = reply.header("set-cookie");
        return set.startsWith("InboxSessionID=") ? "Cookie: " + set.left(set.indexOf(';')) : QByteArray();
    }
    Reply post(const QByteArray& path, const QByteArray& json) const
    {
        return request("POST", path, {"Content-Type: application/json"}, json);
    }
    QByteArray storeComment(const QByteArray& text) const
    {
        return get("/web/setInboxComment?id=" + kInbox + "&comment=" + text, {m_Session}).m_Body;
    }
    // A PUT whose answer comes while the test plays the synchroniser.
    std::unique_ptr<OpenRequest> put(const QByteArray& path, const QByteArray& body) const
    {
        auto open = std::make_unique<OpenRequest>();
        OpenRequest* raw = open.get();
        QObject::connect(&raw->m_Socket, &QTcpSocket::readyRead, [raw]() { raw->m_Received += raw->m_Socket.readAll(); });
        QObject::connect(&raw->m_Socket, &QTcpSocket::disconnected, [raw]() { raw->m_Closed = true; });
        raw->m_Socket.connectToHost(QHostAddress::LocalHost, m_Port);
        EXPECT_TRUE(waitUntil([raw]() { return raw->m_Socket.state() == QAbstractSocket::ConnectedState; }));
        raw->m_Socket.write("PUT " + path + " HTTP/1.1\r\nHost: " + host() + "\r\nConnection: close\r\n" + m_Session +
                            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        return open;
    }
    QStringList importFolderFiles() const { return QDir(m_ImportFolder).entryList(QDir::Files); }
    static QByteArray readStored(const QString& path)
    {
        CEncryptedFile file{CPath(path)};
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // Takes the upload's import event, checks what it carries and answers it
    // as the synchroniser would, with a new file of that ID.
    void importAs(const QByteArray& content, const QString& name, const QString& comment, quint32 fileID)
    {
        const CEvent event = takeEvent();
        ASSERT_EQ(event.getEventType(), CEventType::ET_ImportFileVersion);
        const CImportFileVersionEvent& import = event.m_ImportFileVersionEvent;
        EXPECT_EQ(import.getInboxGlobalID(), kInbox);
        EXPECT_EQ(import.getName(), name);
        EXPECT_EQ(import.getComment(), comment);
        EXPECT_TRUE(import.getImportFileDeleteSource());
        EXPECT_EQ(readStored(import.getImportPathAndName()), content);
        ASSERT_TRUE(addFile(fileID, 4, QStringLiteral("/drop/"), name));
        CGuiItemCache::instance()->invalidateSpace(12);
        events()->complete(event, true);
        QFile::remove(import.getImportPathAndName());
    }
    // The refusal of a request of which only the head was sent; the server
    // answers and closes without waiting for the body.
    Reply refused(const QByteArray& path, const QByteArray& lengthHeader) const
    {
        return rawRequest(m_Port, "PUT " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + m_Session + "\r\n" +
                                      lengthHeader + "\r\n\r\n");
    }

    QTemporaryDir m_Dir;
    CTestSettings m_Settings;
    QString m_ImportFolder;
    QByteArray m_Session;
};

} // namespace

TEST_F(InboxApiTest, anUploadBecomesANewFileOfTheInboxFolderWithItsComment)
{
    EXPECT_EQ(storeComment("first%20look"), "1");
    struct Case
    {
        const char* what;
        QByteArray comment;
        QByteArray name;
        QByteArray body;
        QString expectedComment;
    };
    // The second upload fills the depot to its limit exactly: 100 used,
    // 900 more of 1000.
    const Case cases[] = {
        {"without comment", "-1", "report.pdf", "pdf bytes", QString()},
        {"with the stored comment", "1", "r%C3%A9sum%C3%A9.txt", QByteArray(900, 'r'), QStringLiteral("first look")},
    };
    quint32 fileID = 100;
    QVariantList expectedUploads;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QUrl::fromPercentEncoding(c.name);
        const std::unique_ptr<OpenRequest> upload = put("/inboxUpload/" + kInbox + '/' + c.comment + '/' + c.name, c.body);
        importAs(c.body, name, c.expectedComment, ++fileID);
        ASSERT_TRUE(waitUntil([&]() { return upload->m_Closed; }));
        ASSERT_EQ(upload->status(), 200) << upload->m_Received.toStdString();
        const QVariantMap file = upload->json().value(QStringLiteral("file")).toMap();
        EXPECT_EQ(upload->json().value(QStringLiteral("result")), QVariant(true));
        EXPECT_EQ(file.value(QStringLiteral("id")).toUInt(), fileID);
        EXPECT_EQ(file.value(QStringLiteral("name")).toString(), name);
        expectedUploads.append(QVariantMap{
            {QStringLiteral("comment"), c.expectedComment.isNull() ? QStringLiteral("") : c.expectedComment},
            {QStringLiteral("file"), file}});
    }
    EXPECT_TRUE(importFolderFiles().isEmpty());
    const QVariantMap info = json(get("/web/getInboxInfo?id=" + kInbox, {m_Session}));
    const QVariantList uploads = info.value(QStringLiteral("uploadedFiles")).toList();
    EXPECT_EQ(uploads, expectedUploads);

    // A comment serves one upload; a segment that is no number asks for
    // comment 0, which nobody stored.
    setDepot(1000000, 0);
    for (const QByteArray& comment : {QByteArray("1"), QByteArray("abc")}) {
        SCOPED_TRACE(comment.toStdString());
        const Reply reply = refused("/inboxUpload/" + kInbox + '/' + comment + "/again.txt", "Content-Length: 3");
        EXPECT_EQ(reply.m_Status, 400);
        EXPECT_EQ(error(reply), 3);
        EXPECT_EQ(message(reply), QStringLiteral("Unable to get file comment, unknown id %1")
                                      .arg(comment == "1" ? 1 : 0));
    }
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
}

TEST_F(InboxApiTest, refusalsComeBeforeAnyByteOfTheBody)
{
    struct Case
    {
        const char* what;
        QVariant depotLimit;
        QByteArray name;
        QByteArray lengthHeader;
        int status;
        int error;
        const char* message;
    };
    const QVariant none;
    const Case cases[] = {
        {"no depot figures", none, "a.txt", "Content-Length: 1", 400, 21, "Not enough space left in depot"},
        {"one byte beyond the depot", 1000, "a.txt", "Content-Length: 901", 400, 21, "Not enough space left in depot"},
        {"2^31 bytes", 1000, "a.txt", "Content-Length: 2147483648", 400, 21, "Not enough space left in depot"},
        {"2^32 bytes", 1000, "a.txt", "Content-Length: 4294967296", 400, 21, "Not enough space left in depot"},
        {"beyond the inbox's largest file", 1000000, "a.txt", "Content-Length: 1001", 400, 21, "File too large"},
        {"no length", 1000000, "a.txt", "X-Nothing: 1", 411, 21, "Content-Length required"},
        {"chunked", 1000000, "a.txt", "Transfer-Encoding: chunked", 411, 21, "Content-Length required"},
        {"a sub-folder path", 1000000, "sub/a.txt", "Content-Length: 1", 400, 21, "Invalid file name"},
        {"an encoded slash", 1000000, "sub%2Fa.txt", "Content-Length: 1", 400, 21, "Invalid file name"},
        {"dot dot", 1000000, "..", "Content-Length: 1", 400, 21, "Invalid file name"},
        {"encoded dot dot", 1000000, "%2E%2E", "Content-Length: 1", 400, 21, "Invalid file name"},
        {"a NUL", 1000000, "a%00b", "Content-Length: 1", 400, 21, "Invalid file name"},
        {"a line break", 1000000, "a%0Ab", "Content-Length: 1", 400, 21, "Invalid file name"},
        {"no name", 1000000, "", "Content-Length: 1", 400, 21, "Invalid file name"},
        {"a byte that is no UTF-8", 1000000, "a%FFb.txt", "Content-Length: 1", 400, 21,
         "Its name is not UTF-8 text, which is never synchronized."},
        {"a file of that name", 1000000, "taken.txt", "Content-Length: 1", 400, 3, "File already exists."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setDepot(c.depotLimit, c.depotLimit.isNull() ? none : QVariant(100));
        const Reply reply = refused("/inboxUpload/" + kInbox + "/-1/" + c.name, c.lengthHeader);
        EXPECT_TRUE(reply.m_Complete);
        EXPECT_EQ(reply.m_Status, c.status);
        EXPECT_EQ(error(reply), c.error);
        EXPECT_EQ(message(reply), QString::fromLatin1(c.message));
        EXPECT_TRUE(importFolderFiles().isEmpty());
        EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
    }

    // A name an upload is about to take counts as taken.
    setDepot(1000000, 0);
    const std::unique_ptr<OpenRequest> first = put("/inboxUpload/" + kInbox + "/-1/once.txt", "1");
    const CEvent pending = takeEvent();
    const Reply second = refused("/inboxUpload/" + kInbox + "/-1/once.txt", "Content-Length: 1");
    EXPECT_EQ(second.m_Status, 400);
    EXPECT_EQ(message(second), QStringLiteral("File already exists."));
    events()->complete(pending, false);
    QFile::remove(pending.m_ImportFileVersionEvent.getImportPathAndName());
    EXPECT_TRUE(waitUntil([&]() { return first->m_Closed; }));
    EXPECT_EQ(first->status(), 500);
}

TEST_F(InboxApiTest, theInboxAndTheMethodAreCheckedFirst)
{
    // Exactly one answer for an inbox nobody knows.
    const Reply unknown = refused("/inboxUpload/" + QByteArray(32, 'X') + "/-1/a.txt", "Content-Length: 1");
    EXPECT_EQ(unknown.m_Status, 400);
    EXPECT_EQ(error(unknown), 3);
    EXPECT_EQ(message(unknown), QStringLiteral("Invalid inbox"));
    EXPECT_EQ(unknown.m_Raw.count("HTTP/1.1 "), 1);

    const QByteArray path = "/inboxUpload/" + kInbox + "/-1/a.txt";
    const Reply byGet = get(path, {m_Session});
    EXPECT_EQ(byGet.m_Status, 405);
    EXPECT_EQ(error(byGet), 2);

    // The preflight needs no session; an upload to a locked inbox does.
    const QByteArray locked = "/inboxUpload/" + kLockedInbox + "/-1/a.txt";
    const Reply options = request("OPTIONS", locked, {});
    EXPECT_EQ(options.m_Status, 200);
    EXPECT_TRUE(options.hasHeader("access-control-allow-methods"));
    const Reply noSession = rawRequest(m_Port, "PUT " + locked + " HTTP/1.1\r\nHost: " + host() +
                                                   "\r\nConnection: close\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_EQ(noSession.m_Status, 500);
    EXPECT_EQ(error(noSession), 50);
    EXPECT_FALSE(events()->hasNext(CGuiEventManager::PS_All));
}

TEST_F(InboxApiTest, contentLengthIsReadAsAnUnsigned64BitNumber)
{
    struct Case
    {
        QByteArray text;
        bool ok;
        quint64 value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {" 2147483648 ", true, 2147483648ull},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"18446744073709551616", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1e3", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        quint64 value = 0;
        EXPECT_EQ(CInboxApi::parseContentLength(c.text, value), c.ok);
        if (c.ok)
            EXPECT_EQ(value, c.value);
    }
}
