// The WebDAV storage against a real apache2 with mod_dav on 127.0.0.1: the
// request sequences read back from its access log, the log kept whole by
// four concurrent writers, blobs, Spaces, and names from other members that
// must not become paths.
#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBLogType.h"
#include "db/CDBSpaceMeta.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "support/CApacheDav.h"
#include "support/CDavPortalProxy.h"
#include "support/CDavServers.h"
#include "support/CLogCapture.h"
#include "support/CScriptedResponder.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "support/CWebDavStandIn.h"
#include "transfer/CDAV2.h"
#include "transfer/CDAVLayout.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CLogPoller.h"
#include "transfer/CMessageFormat.h"
#include "transfer/CWebDAV2.h"
#include "CMemberEventMessages.h"
#include "CTransferTestValues.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

QByteArray globalID(int n)
{
    return QByteArray::number(n).rightJustified(32, 'G');
}

// Runs one operation and waits for its one result.
ATransfer run(CDAV2& protocol, const std::function<void()>& operation, int* emissions = nullptr)
{
    QSignalSpy spy(&protocol, &ATransferProtocol::doRequestFinished);
    operation();
    if (spy.isEmpty())
        spy.wait(120000);
    // A second emission would be a fault: give it a moment to show.
    QTimer::singleShot(0, [] {});
    QCoreApplication::processEvents();
    if (emissions)
        *emissions = spy.size();
    if (spy.isEmpty())
        return ATransfer::makeProtocolError(false, ATransfer::eNoJob, ATransfer::eProtocolNoData, CHTTPImpl::CStatus());
    return spy.first().first().value<ATransfer>();
}

// One message of the global ID n, put at the start of a page of ten.
ATransfer putMessage(CDAV2& protocol, int n, const CTransferUrl& space)
{
    return run(protocol, [&] {
        protocol.putLog(globalID(n), "x", space, QSharedPointer<CDAV2::CDAVLogPos>::create(0, 10),
                        CTransferTypes::DB_TRANSFERIN_MESSAGE);
    });
}

QStringList sequence(const QList<CApacheDav::CRequest>& requests)
{
    QStringList result;
    for (const CApacheDav::CRequest& request : requests)
        result << QStringLiteral("%1 %2").arg(QString::fromLatin1(request.method)).arg(request.status);
    return result;
}

class WebDAVOnApache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        if (!CApacheDav::isInstalled())
            GTEST_SKIP() << "apache2 is not installed (package apache2)";
        ASSERT_TRUE(m_Apache.start("alice", "s3cret pw")) << m_Apache.error().toStdString();
    }

    CTransferUrl serverUrl() const { return CTransferUrl(m_Apache.url(), CTransferUrl::eDAV); }
    CTransferUrl spaceUrl(const QString& name = QStringLiteral("S")) const
    {
        return CTransferUrl(m_Apache.url(name + QLatin1Char('/')), CTransferUrl::eDAV);
    }
    static QSharedPointer<ATransferProtocol::CLogPos> at(qint64 n, qint64 pageSize)
    {
        return QSharedPointer<CDAV2::CDAVLogPos>::create(n, pageSize);
    }

    bool createSpace(const QString& name = QStringLiteral("S"))
    {
        CDAV2 protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.createSpace(0, serverUrl(), 0, QString(), name, 0, QString(), QString(), QString(), QString(), 0,
                                 false);
        });
        return !result.hasError();
    }

    ATransfer putLog(const QByteArray& id, const QByteArray& data, qint64 from, qint64 pageSize,
                     CTransferTypes::Type type = CTransferTypes::DB_TRANSFERIN_MESSAGE,
                     const QString& space = QStringLiteral("S"))
    {
        CDAV2 protocol;
        return run(protocol, [&] { protocol.putLog(id, data, spaceUrl(space), at(from, pageSize), type); });
    }

    // The requests since the last mark, without the authentication
    // challenges (401) that a new client meets first.
    QList<CApacheDav::CRequest> sent() const
    {
        QList<CApacheDav::CRequest> result;
        for (const CApacheDav::CRequest& request : m_Apache.requests()) {
            if (request.status != 401)
                result.append(request);
        }
        return result;
    }

    QByteArray serverFile(const QString& below) const
    {
        QFile file(m_Apache.root() + QLatin1Char('/') + below);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    CTestSettings m_Settings;
    CApacheDav m_Apache;
};

} // namespace

TEST_F(WebDAVOnApache, theFirstMessageOfANewSpaceMakesItsPage)
{
    ASSERT_TRUE(createSpace());
    const QList<CApacheDav::CRequest> made = sent();
    ASSERT_EQ(sequence(made), (QStringList{"MKCOL 201", "MKCOL 201", "MKCOL 201"}));
    EXPECT_EQ(made.at(0).path, QStringLiteral("/dav/S/"));
    EXPECT_EQ(made.at(1).path, QStringLiteral("/dav/S/log/"));
    EXPECT_EQ(made.at(2).path, QStringLiteral("/dav/S/data/"));

    m_Apache.markLog();
    const QByteArray data(80, 'd');
    const ATransfer result = putLog(globalID(1), data, 0, 10);
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    const QList<CApacheDav::CRequest> requests = sent();
    EXPECT_EQ(sequence(requests), (QStringList{"PUT 409", "PROPFIND 404", "MKCOL 201", "PUT 201", "PROPFIND 404",
                                               "LOCK 200", "MOVE 201", "GET 206", "PROPFIND 207", "PROPFIND 404",
                                               "UNLOCK 204"}));
    ASSERT_EQ(requests.size(), 11);
    EXPECT_EQ(requests.at(1).path, QStringLiteral("/dav/S/log/0L/"));
    EXPECT_EQ(requests.at(1).headers.value("Depth"), QByteArray("0"));
    EXPECT_EQ(requests.at(2).path, QStringLiteral("/dav/S/log/0L/"));
    EXPECT_EQ(requests.at(3).path, QStringLiteral("/dav/S/log/0L/") + QString::fromLatin1(globalID(1)));
    EXPECT_EQ(requests.at(3).headers.value("Overwrite"), QByteArray("T"));
    // The look behind the target: nothing there, so the target is no hole.
    EXPECT_EQ(requests.at(4).path, QStringLiteral("/dav/S/log/0L/1M"));
    EXPECT_EQ(requests.at(4).headers.value("Depth"), QByteArray("0"));
    EXPECT_EQ(requests.at(5).path, QStringLiteral("/dav/S/log/0L/"));
    const CApacheDav::CRequest& move = requests.at(6);
    EXPECT_EQ(move.headers.value("Overwrite"), QByteArray("F"));
    EXPECT_EQ(move.headers.value("Destination"),
              QStringLiteral("http://127.0.0.1:%1/dav/S/log/0L/0M").arg(m_Apache.port()).toUtf8());
    EXPECT_TRUE(move.headers.value("If").contains("opaquelocktoken:"));
    EXPECT_EQ(requests.at(7).headers.value("Range"), QByteArray("bytes=0-49"));
    // Under the lock, the page's names tell whether the slot was a hole.
    EXPECT_EQ(requests.at(8).path, QStringLiteral("/dav/S/log/0L/"));
    EXPECT_EQ(requests.at(8).headers.value("Depth"), QByteArray("1"));
    // It names nothing behind the target: the next page's names would tell
    // of a log going on there (this page's last slots deleted).
    EXPECT_EQ(requests.at(9).path, QStringLiteral("/dav/S/log/1L/"));
    EXPECT_EQ(requests.at(9).headers.value("Depth"), QByteArray("1"));
    EXPECT_EQ(serverFile(QStringLiteral("S/log/0L/0M")), QByteArray("1.0,XX,") + globalID(1) + ';' + data);
    EXPECT_FALSE(QFile::exists(m_Apache.root() + QStringLiteral("/S/log/0L/") + QString::fromLatin1(globalID(1))));

    // The next message, right behind the writer's own within the window,
    // costs no listing: a hole there would take another writer's two slots
    // and a deletion in that time.
    m_Apache.markLog();
    ASSERT_FALSE(putLog(globalID(2), data, 0, 10).hasError());
    EXPECT_EQ(sequence(sent()),
              (QStringList{"PUT 201", "PROPFIND 404", "LOCK 200", "MOVE 201", "GET 206", "UNLOCK 204"}));
    EXPECT_FALSE(serverFile(QStringLiteral("S/log/0L/1M")).isEmpty());
}

TEST_F(WebDAVOnApache, theFirstSnapshotMessageMakesTheSnapshotLog)
{
    ASSERT_TRUE(createSpace());
    m_Apache.markLog();
    const QByteArray data(30, 's');
    EXPECT_FALSE(putLog(globalID(2), data, 0, 10, CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE).hasError());
    const QList<CApacheDav::CRequest> requests = sent();
    EXPECT_EQ(sequence(requests), (QStringList{"PUT 409", "PROPFIND 404", "MKCOL 409", "MKCOL 201", "MKCOL 201",
                                               "PUT 201", "PROPFIND 404", "LOCK 200", "MOVE 201", "GET 206",
                                               "PROPFIND 207", "PROPFIND 404", "UNLOCK 204"}));
    ASSERT_GE(requests.size(), 10);
    EXPECT_EQ(requests.at(3).path, QStringLiteral("/dav/S/snapshot/"));
    EXPECT_EQ(requests.at(9).headers.value("Range"), QByteArray("bytes=0-49"));
    EXPECT_FALSE(serverFile(QStringLiteral("S/snapshot/0L/0M")).isEmpty());
}

TEST_F(WebDAVOnApache, aTakenSlotSendsTheMessageToTheNextFreeOneAndAFullPageOnward)
{
    ASSERT_TRUE(createSpace());
    ASSERT_FALSE(putLog(globalID(1), "one", 0, 2).hasError());
    // As another program's writer would: nothing known of where the log ends.
    CDavSlotAges::forget();
    m_Apache.markLog();
    ASSERT_FALSE(putLog(globalID(2), "two", 0, 2).hasError());
    const QList<CApacheDav::CRequest> requests = sent();
    // The free slot found is the page's last: the next page is listed
    // (missing here) before the MOVE goes there.
    EXPECT_EQ(sequence(requests), (QStringList{"PUT 201", "PROPFIND 404", "LOCK 200", "MOVE 412", "UNLOCK 204",
                                               "PROPFIND 207", "PROPFIND 404", "LOCK 200", "MOVE 201", "GET 206",
                                               "PROPFIND 207", "PROPFIND 404", "UNLOCK 204"}));
    ASSERT_GE(requests.size(), 6);
    EXPECT_EQ(requests.at(5).headers.value("Depth"), QByteArray("1"));
    EXPECT_TRUE(serverFile(QStringLiteral("S/log/0L/1M")).endsWith(";two"));

    // Page 0 is full: the third goes to the first slot of page 1, whose
    // folder is made on the way.
    ASSERT_FALSE(putLog(globalID(3), "three", 0, 2).hasError());
    EXPECT_TRUE(serverFile(QStringLiteral("S/log/1L/0M")).endsWith(";three"));
    EXPECT_TRUE(QDir(m_Apache.root() + QStringLiteral("/S/log/0L")).entryList(QDir::Files).size() == 2);
}

TEST_F(WebDAVOnApache, blobsGoUpUnderATemporaryNameAndComeBackWhole)
{
    ASSERT_TRUE(createSpace());
    QTemporaryDir local;
    QByteArray content;
    for (int i = 0; i < 5000; ++i)
        content += QByteArray::number(i * 7919);
    {
        QFile file(local.filePath(QStringLiteral("up")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    m_Apache.markLog();
    CDAV2 protocol;
    ATransfer result = run(protocol, [&] {
        protocol.putBlob(CPath(local.filePath(QStringLiteral("up"))), spaceUrl(), QStringLiteral("R1"), QByteArray(),
                         ATransferProtocol::eDataBlob, 0);
    });
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    const QList<CApacheDav::CRequest> up = sent();
    EXPECT_EQ(sequence(up), (QStringList{"PROPFIND 207", "DELETE 404", "DELETE 404", "PUT 201", "MOVE 201",
                                         "GET 206"}));
    ASSERT_EQ(up.size(), 6);
    EXPECT_EQ(up.at(0).path, QStringLiteral("/dav/S/data/"));
    EXPECT_EQ(up.at(1).path, QStringLiteral("/dav/S/data/R1_part"));
    EXPECT_EQ(up.at(2).path, QStringLiteral("/dav/S/data/R1"));
    EXPECT_EQ(serverFile(QStringLiteral("S/data/R1")), content);

    result = run(protocol, [&] { protocol.getBlob(spaceUrl(), QStringLiteral("R1"), CPath(local.path()), 0); });
    EXPECT_FALSE(result.hasError());
    QFile down(local.filePath(QStringLiteral("R1")));
    ASSERT_TRUE(down.open(QIODevice::ReadOnly));
    EXPECT_EQ(down.readAll(), content);

    m_Apache.markLog();
    result = run(protocol, [&] { protocol.deleteBlob(spaceUrl(), QStringLiteral("R1"), ATransferProtocol::eDataBlob, 0); });
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(sequence(sent()), (QStringList{"DELETE 204", "PROPFIND 404"}));
    // Deleting what is gone is no error.
    result = run(protocol, [&] { protocol.deleteBlob(spaceUrl(), QStringLiteral("R1"), ATransferProtocol::eDataBlob, 0); });
    EXPECT_FALSE(result.hasError());

    // A small file is checked by its whole length.
    {
        QFile file(local.filePath(QStringLiteral("small")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(30, 'z'));
    }
    m_Apache.markLog();
    result = run(protocol, [&] {
        protocol.putBlob(CPath(local.filePath(QStringLiteral("small"))), spaceUrl(), QStringLiteral("R2"),
                         QByteArray(), ATransferProtocol::eDataBlob, 0);
    });
    EXPECT_FALSE(result.hasError());
    const QList<CApacheDav::CRequest> small = sent();
    ASSERT_FALSE(small.isEmpty());
    EXPECT_EQ(small.last().headers.value("Range"), QByteArray("bytes=0-29"));
}

// The cases read what went to the server since a mark: a request whose
// answer came before the mark is never among it, however close the two are.
TEST_F(WebDAVOnApache, aRequestAnsweredBeforeTheMarkIsNeverListedAfterIt)
{
    ASSERT_TRUE(createSpace());
    CDAV2 protocol;
    for (int i = 0; i < 40; ++i) {
        const ATransfer result =
            run(protocol, [&] { protocol.deleteBlob(spaceUrl(), QStringLiteral("R9"), ATransferProtocol::eDataBlob, 0); });
        ASSERT_FALSE(result.hasError()) << i;
        m_Apache.markLog();
        EXPECT_TRUE(sent().isEmpty()) << "round " << i << ": " << sequence(sent()).join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(WebDAVOnApache, namesFromOtherMembersNeverBecomePaths)
{
    ASSERT_TRUE(createSpace());
    QTemporaryDir parent;
    const QString folder = parent.filePath(QStringLiteral("in"));
    QDir().mkpath(folder);
    QFile source(parent.filePath(QStringLiteral("src")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("x");
    source.close();
    m_Apache.markLog();
    CLogCapture log(CLog::LL_Debug);
    for (const QString& name : {QStringLiteral("../x"), QStringLiteral(".."), QString(), QStringLiteral("a/b"),
                                QStringLiteral("a\\b"), QStringLiteral("a\tb")}) {
        CDAV2 protocol;
        int emissions = 0;
        ATransfer result = run(protocol, [&] { protocol.getBlob(spaceUrl(), name, CPath(folder), 0); }, &emissions);
        EXPECT_EQ(result.getProtocolError(), ATransfer::eProtocolWritingDestination);
        EXPECT_EQ(emissions, 1);
        result = run(protocol, [&] {
            protocol.putBlob(CPath(source.fileName()), spaceUrl(), name, QByteArray(), ATransferProtocol::eDataBlob, 0);
        });
        EXPECT_EQ(result.getProtocolError(), ATransfer::eProtocolReadingSource);
        result = run(protocol, [&] { protocol.deleteBlob(spaceUrl(), name, ATransferProtocol::eDataBlob, 0); });
        EXPECT_EQ(result.getProtocolError(), ATransfer::eProtocolReadingSource);
    }
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"in", "src"}));
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(WebDAVOnApache, unwritableMessagesAndMissingFilesSendNothing)
{
    ASSERT_TRUE(createSpace());
    m_Apache.markLog();
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(putLog(globalID(1), QByteArray(), 0, 10).getProtocolError(), ATransfer::eProtocolReadingSource);
    EXPECT_EQ(putLog(globalID(1).left(29), "x", 0, 10).getProtocolError(), ATransfer::eProtocolReadingSource);
    CDAV2 protocol;
    EXPECT_EQ(run(protocol, [&] { protocol.putLog(globalID(1), "x", spaceUrl(), {}, CTransferTypes::DB_TRANSFERIN_MESSAGE); })
                  .getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(run(protocol, [&] {
                  protocol.putBlob(CPath(QStringLiteral("/nonexistent/file")), spaceUrl(), QStringLiteral("R"),
                                   QByteArray(), ATransferProtocol::eDataBlob, 0);
              }).getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(WebDAVOnApache, spacesAreMadeOnceAndDeletedWithoutOverwriting)
{
    ASSERT_TRUE(createSpace(QStringLiteral("Projects")));
    m_Apache.markLog();
    EXPECT_FALSE(createSpace(QStringLiteral("Projects")));
    EXPECT_EQ(sequence(sent()), (QStringList{"MKCOL 405"}));

    CDAV2 protocol;
    m_Apache.markLog();
    ATransfer result = run(protocol, [&] { protocol.deleteSpace(spaceUrl(QStringLiteral("Projects"))); });
    EXPECT_FALSE(result.hasError());
    QList<CApacheDav::CRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0).method, QByteArray("MOVE"));
    EXPECT_EQ(requests.at(0).headers.value("Overwrite"), QByteArray("F"));
    EXPECT_TRUE(requests.at(0).headers.value("Destination").endsWith("/dav/Projects_deleted/"));
    EXPECT_TRUE(QDir(m_Apache.root() + QStringLiteral("/Projects_deleted/log")).exists());

    ASSERT_TRUE(createSpace(QStringLiteral("Projects")));
    m_Apache.markLog();
    result = run(protocol, [&] { protocol.deleteSpace(spaceUrl(QStringLiteral("Projects"))); });
    EXPECT_EQ(sequence(sent()), (QStringList{"MOVE 412"}));
    EXPECT_EQ(result.getStatus().m_StatusCode, 412);
    EXPECT_TRUE(QDir(m_Apache.root() + QStringLiteral("/Projects/log")).exists());
}

TEST_F(WebDAVOnApache, logsNeverShowThePassword)
{
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(createSpace());
    putLog(globalID(1), "x", 0, 10);
    CDAV2 protocol;
    run(protocol, [&] { protocol.getBlob(spaceUrl(), QStringLiteral("missing"), CPath(QDir::tempPath() + "/kl"), 0); });
    EXPECT_EQ(log.count(QStringLiteral("s3cret")), 0);
}

namespace {

class WebDAVLogOnApache : public WebDAVOnApache
{
protected:
    void SetUp() override
    {
        WebDAVOnApache::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                                                {QStringLiteral("LogPosition"), QStringLiteral("0")},
                                                {QStringLiteral("LogPageSize"), 20},
                                                {QStringLiteral("URL"), spaceUrl().toString()}}));
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
        ASSERT_TRUE(createSpace());
    }
    void TearDown() override
    {
        m_Space.clear();
        m_World.reset();
    }

    // An encrypted message of one event, as the pipeline takes it.
    static QByteArray message(const QString& folder)
    {
        CEvent event(CEventType::ET_CreateDirectory);
        event.setUserGlobalID("DEV-BOB");
        event.setUserName(QStringLiteral("bob"));
        event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
        event.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
        event.m_CreateDirectoryEvent.setName(folder);
        const QByteArray plain = event.storeForWeb();
        QByteArray container;
        EXPECT_TRUE(CSAESWrapper::encryptWithKey([] { return true; }, 1, CSAES::CryptType(0), plain,
                                                 CKeyAES::fromBase64(QString::fromLatin1(kKeyBytes.toBase64())),
                                                 &container));
        return le32(CMessageFormat::encodeVersion(1)) + container;
    }
    void writeServerFile(const QString& below, const QByteArray& bytes)
    {
        const QString path = m_Apache.root() + QLatin1Char('/') + below;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        m_Apache.own(m_Apache.root());
    }
    // Gives a file on the server a modification time that many seconds ago:
    // left there long before, not being written now.
    void ageServerFile(const QString& below, int seconds = 600)
    {
        QFile file(m_Apache.root() + QLatin1Char('/') + below);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds),
                                     QFileDevice::FileModificationTime));
    }
    // A Space of its own (page size 20 unless given) whose folder is name on
    // the server, reached through url, with its stored position at start.
    void addSpaceAt(quint32 id, const QString& name, const QUrl& url, qint64 start, int pageSize = 20)
    {
        ASSERT_TRUE(createSpace(name));
        ASSERT_NO_FATAL_FAILURE(addMemberAt(id, url, start, pageSize));
        m_Space = m_World->space(id);
        ASSERT_TRUE(m_Space);
        ASSERT_EQ(position(), QString::number(start));
    }
    // Another member's Space (its row `id`) of a Space folder already on
    // the server, reached through url, with its stored position at start.
    void addMemberAt(quint32 id, const QUrl& url, qint64 start, int pageSize = 20)
    {
        ASSERT_TRUE(m_World->addSpace(
            id, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                 {QStringLiteral("LogPosition"), QString::number(start)},
                 {QStringLiteral("LogPageSize"), pageSize},
                 {QStringLiteral("URL"),
                  CTransferUrl(url, CTransferUrl::eDAV).toLogicalProtocolString(CTransferUrl::AllComponents)}}));
        ASSERT_TRUE(m_World->space(id));
    }
    ATransfer getLog()
    {
        CDAV2 protocol;
        const QString text = m_Space->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE);
        return run(protocol, [&] {
            protocol.getLog(m_Space, spaceUrl(), protocol.parseLogPosition(text, 20), CPath(),
                            CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
    }
    static int storedEvents() { return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin")).toInt(); }
    // Polls the Space, a poll every quarter second, until done() holds or
    // that many short write windows have passed; whether it held.
    bool pollUntil(CTask* task, const std::function<bool()>& done, int windows = 10);
    // Polls as pollUntil does; the number of polls that began once the
    // short window had passed since the reader's first sight of a hole
    // (taken at a poll that began at `from` and took firstPollMs), or -1
    // when done never came.
    int pollsAfterWindow(CTask* task, const std::function<bool()>& done, const QElapsedTimer& from,
                         qint64 firstPollMs);
    QString position() const { return m_Space->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE); }
    // What that many polls asked beside the GETs: the small looks (Depth 0,
    // by the last name of their path, a folder's with its "/") and the page
    // listings (Depth 1); and whether the last poll went well.
    struct CPollCost
    {
        QStringList looks;
        int listings = 0;
        bool lastOk = false;
    };
    CPollCost pollCounting(CTask* task, int polls);
    // Log slots from..to-1 of the Space's folder `name`, older than a write
    // takes, with the slots holeFrom..holeTo-1 deleted on the server.
    void writeLogWithHole(const QString& name, int from, int to, int holeFrom, int holeTo)
    {
        for (int n = from; n < to; ++n) {
            const QString slot = QStringLiteral("%1/log/0L/%2M").arg(name).arg(n);
            writeServerFile(slot, CDavLogMessage::serialize(globalID(n), message(name + QString::number(n))));
            ageServerFile(slot);
        }
        for (int n = holeFrom; n < holeTo; ++n)
            ASSERT_TRUE(QFile::remove(m_Apache.root() + QStringLiteral("/%1/log/0L/%2M").arg(name).arg(n)));
    }

    // Slot `position` of the Space's folder `name`, below the server's root.
    static QString logSlot(const QString& name, qint64 position, int pageSize)
    {
        return QStringLiteral("%1/log/%2L/%3M").arg(name).arg(position / pageSize).arg(position % pageSize);
    }
    // Messages of one event each in slots from..to-1 of the Space's folder
    // `name`, written that many seconds ago.
    void writeMessages(const QString& name, qint64 from, qint64 to, int pageSize, int seconds = 600)
    {
        for (qint64 n = from; n < to; ++n) {
            const QString slot = logSlot(name, n, pageSize);
            writeServerFile(slot, CDavLogMessage::serialize(globalID(int(n)), message(name + QString::number(n))));
            ageServerFile(slot, seconds);
        }
    }
    // Page 0 of the Space's folder `name` with slots 0..count-1, written
    // and read long ago, the folder's time after its files' as an honest
    // server keeps it.
    void writeIdlePage(const QString& name, qint64 count);
    // An hour of polls of the Space, one a minute as minutePasses moves
    // the clock on: what they asked of the server.
    struct CHourCost
    {
        int requests = 0;
        int listings = 0;
        qint64 bytes = 0;
    };
    CHourCost idleHour(CTask* task, const std::function<void()>& minutePasses);
    // Slots 0..count-1 of the Space's folder `name`, read long ago.
    void writeReadSlots(const QString& name, qint64 count, int pageSize)
    {
        for (qint64 position = 0; position < count; ++position) {
            const QString slot =
                QStringLiteral("%1/log/%2L/%3M").arg(name).arg(position / pageSize).arg(position % pageSize);
            writeServerFile(slot, "read long ago");
            ageServerFile(slot);
        }
    }
    // A hole from `from` to `to` that holds the reader: the next poll shows
    // it on the Space in its words; once passWindow has moved the clock
    // past the write window, it is passed within two polls, in one log
    // line, and the reader is at `end` with `events` messages taken in.
    void expectShownThenPassed(CTask* task, const std::function<void()>& passWindow, qint64 from, qint64 to,
                               qint64 end, int events, CLogCapture& log)
    {
        EXPECT_EQ(position(), QString::number(from)) << "nothing passed before the window";
        EXPECT_FALSE(pollSpace(task));
        EXPECT_TRUE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        EXPECT_EQ(log.count(QStringLiteral("log slot %1 is still missing while later slots are there").arg(from)), 1);
        passWindow();
        for (int poll = 0; poll < 2 && position() != QString::number(end); ++poll)
            pollSpace(task);
        EXPECT_EQ(position(), QString::number(end));
        EXPECT_EQ(storedEvents(), events);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 1);
        EXPECT_EQ(log.count(from == to ? QStringLiteral("corrupt log at %1: no message, passed (missing").arg(from)
                                       : QStringLiteral("corrupt log at %1 to %2: no messages, passed (missing")
                                             .arg(from)
                                             .arg(to)),
                  1);
    }
    bool pollSpace(CTask* task);

    std::unique_ptr<CTestSpaces> m_World;
    QSharedPointer<CSpace> m_Space;
};

} // namespace

TEST_F(WebDAVLogOnApache, aMissingFirstFileIsNoNewsAndChangesNothing)
{
    const ATransfer result = getLog();
    EXPECT_EQ(result.getStatus().m_StatusCode, 404);
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(storedEvents(), 0);
    EXPECT_EQ(position(), QStringLiteral("0"));
}

TEST_F(WebDAVLogOnApache, oneDownloadTakesAtMostTenMessages)
{
    for (int i = 0; i < 12; ++i)
        writeServerFile(QStringLiteral("S/log/0L/%1M").arg(i),
                        CDavLogMessage::serialize(globalID(i), message(QStringLiteral("f%1").arg(i))));
    m_Apache.markLog();
    ATransfer result = getLog();
    EXPECT_EQ(result.getProtocolError(), ATransfer::eProtocolNoError);
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(storedEvents(), 10);
    EXPECT_EQ(position(), QStringLiteral("10"));
    // The first file, the page's listing, then the files it names.
    QStringList first = sequence(sent());
    EXPECT_EQ(first.takeAt(1), QStringLiteral("PROPFIND 207"));
    EXPECT_EQ(first.count(QStringLiteral("GET 200")), 10);
    EXPECT_EQ(first.size(), 10);
    m_Apache.markLog();
    result = getLog();
    EXPECT_EQ(storedEvents(), 12);
    EXPECT_EQ(position(), QStringLiteral("12"));
    // Nothing is asked for that the listing does not name; read up to the
    // last slot the page names before its end, the next page is listed
    // too, once for the page.
    EXPECT_EQ(sequence(sent()), (QStringList{"GET 200", "PROPFIND 207", "PROPFIND 404", "GET 200"}));
}

// The rules that delete or trash by age learn the server's clock from its
// answers (their "Date"), under the Space's server: the 404 of an idle log
// as well as a listing of a page.
TEST_F(WebDAVLogOnApache, anAnswerOfTheServerTellsItsClockForTheSpace)
{
    for (bool idle : {true, false}) {
        SCOPED_TRACE(idle ? "idle log" : "a page listed");
        CServerClock::forgetAll();
        EXPECT_EQ(CServerClock::judge(m_Space->getEncodedServerString()), CServerClock::Unknown);
        if (!idle)
            writeServerFile(QStringLiteral("S/log/0L/0M"),
                            CDavLogMessage::serialize(globalID(0), message(QStringLiteral("f0"))));
        ASSERT_FALSE(getLog().hasError());
        QDateTime serverNow;
        EXPECT_EQ(CServerClock::judge(m_Space->getEncodedServerString(), &serverNow), CServerClock::Known);
        EXPECT_LE(qAbs(serverNow.toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()), 5000);
    }
    CServerClock::forgetAll();
}

// A slot's file copied into the next free slot (what the server, or any
// member who may write the folder, can do): the copy changes nothing, is
// named with its slot once, and the log goes on behind it.
TEST_F(WebDAVLogOnApache, aCopiedSlotChangesNothingAndIsNamedOnce)
{
    ASSERT_FALSE(putLog(globalID(0), message("first"), 0, 20).hasError());
    ASSERT_FALSE(putLog(globalID(1), message("second"), 0, 20).hasError());
    ASSERT_FALSE(getLog().hasError());
    ASSERT_EQ(storedEvents(), 2);
    ASSERT_EQ(position(), QStringLiteral("2"));

    writeServerFile(QStringLiteral("S/log/0L/2M"), serverFile(QStringLiteral("S/log/0L/0M")));
    ASSERT_FALSE(putLog(globalID(3), message("third"), 2, 20).hasError());
    ASSERT_FALSE(serverFile(QStringLiteral("S/log/0L/3M")).isEmpty());
    CLogCapture log;
    ATransfer result = getLog();
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(storedEvents(), 3);
    EXPECT_EQ(position(), QStringLiteral("4"));
    EXPECT_EQ(log.count(QStringLiteral("taken in at log position 0; its copy at 2 changes nothing")), 1);

    result = getLog();
    EXPECT_EQ(result.getStatus().m_StatusCode, 404);
    EXPECT_EQ(log.count(QStringLiteral("changes nothing")), 1);
}

// A slot's file copied into the next free slot with only the ID in its
// header changed, for each kind of change a member sends: the copy changes
// nothing. Older changes in a new message (a member long offline) come in.
TEST_F(WebDAVLogOnApache, aSlotCopiedUnderAFreshHeaderIDChangesNothing)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int slot = 0;
    int stored = 0;
    for (const CMemberEventMessage& m : memberEventMessages(now)) {
        SCOPED_TRACE(m.kind);
        const QByteArray message = encryptedLogMessage(m.plain);
        ASSERT_FALSE(putLog(globalID(slot), message, slot, 20).hasError());
        ASSERT_FALSE(getLog().hasError());
        ASSERT_EQ(storedEvents(), ++stored);
        ++slot;

        writeServerFile(QStringLiteral("S/log/0L/%1M").arg(slot), CDavLogMessage::serialize(globalID(100 + slot), message));
        CLogCapture log;
        EXPECT_FALSE(getLog().hasError());
        EXPECT_EQ(storedEvents(), stored);
        EXPECT_EQ(position(), QString::number(++slot));
        EXPECT_EQ(log.count(QStringLiteral("the copy changes nothing")), 1);
    }
    const QByteArray late = encryptedLogMessage(memberEventMessages(now.addDays(-30)).at(1).plain);
    ASSERT_FALSE(putLog(globalID(slot), late, slot, 20).hasError());
    ASSERT_FALSE(getLog().hasError());
    EXPECT_EQ(storedEvents(), stored + 1);
}

namespace {

std::atomic<qint64> s_SlotClockMs{0};

qint64 slotClockForTest()
{
    return s_SlotClockMs.load();
}

// The slot ages read a clock the test moves on; the real one again after.
class CMovedSlotClock
{
public:
    CMovedSlotClock()
    {
        CDavSlotAges::forget();
        s_SlotClockMs = 0;
        CDavSlotAges::setClock(&slotClockForTest);
    }
    ~CMovedSlotClock()
    {
        CDavSlotAges::setClock(nullptr);
        CDavSlotAges::forget();
    }
    CMovedSlotClock(const CMovedSlotClock&) = delete;
    CMovedSlotClock& operator=(const CMovedSlotClock&) = delete;
    void advance(qint64 ms) { s_SlotClockMs += ms; }
};

} // namespace

TEST_F(WebDAVLogOnApache, aCorruptFileUsesUpItsPositionAndIsNamedOnce)
{
    CMovedSlotClock slotClock;
    CLogCapture log(CLog::LL_Debug);
    writeServerFile(QStringLiteral("S/log/0L/0M"), "garbage without separator");
    ageServerFile(QStringLiteral("S/log/0L/0M"));
    // Old by the server's clock, first seen now: passed once the reader
    // has seen it so for the write window too.
    ATransfer result = getLog();
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(position(), QStringLiteral("0"));
    slotClock.advance(CDavSlotAges::writeWindowMs() + 1000);
    result = getLog();
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(position(), QStringLiteral("1"));

    // The next read starts behind it: the run of passed slots ended at it,
    // and is named once.
    result = getLog();
    EXPECT_EQ(result.getStatus().m_StatusCode, 404);
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at 0")), 1);

    writeServerFile(QStringLiteral("S/log/0L/1M"), CDavLogMessage::serialize(globalID(1), message("after")));
    result = getLog();
    EXPECT_EQ(result.getProtocolError(), ATransfer::eProtocolNoError);
    EXPECT_EQ(storedEvents(), 1);
    EXPECT_EQ(position(), QStringLiteral("2"));
}

namespace {

class CPollTask : public CTask
{
public:
    void performTask() override {}
    void schedule(quint64) override {}
    bool isRunnable(bool, bool) override { return true; }

protected:
    CPollTask()
        : CTask(T_LogPoller, QStringLiteral("DavPollTask"), QString(), -1)
    {
    }
};

class CDavPoller : public CLogPoller
{
public:
    using CLogPoller::CLogPoller;
    bool isRunnable() override { return true; }
};

// A write window short enough for a test to wait out; what was seen of
// slots is forgotten before and after.
class CShortWriteWindow
{
public:
    explicit CShortWriteWindow(qint64 ms)
    {
        CDavSlotAges::forget();
        CDavSlotAges::setWriteWindowMs(ms);
    }
    ~CShortWriteWindow()
    {
        CDavSlotAges::setWriteWindowMs(CDavSlotAges::s_WriteWindowMs);
        CDavSlotAges::forget();
    }
    CShortWriteWindow(const CShortWriteWindow&) = delete;
    CShortWriteWindow& operator=(const CShortWriteWindow&) = delete;
};

const qint64 kShortWindowMs = 1000;

} // namespace

// Anyone who may write the log folder can leave a file that is no message.
// One poll passes any run of them that a message behind it in its page
// vouches for (each read twice, the same bytes both times) and takes the
// message behind. What runs to a page's end has no such message: it waits
// out the write window on the reader's own clock too, however old the
// server says it is, and is then passed in the same run.
TEST_F(WebDAVLogOnApache, filesThatAreNoMessagesArePassedWithinOnePoll)
{
    CShortWriteWindow window(kShortWindowMs);
    QByteArray noise(300, '\0');
    quint32 seed = 12345;
    for (char& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 24);
    }
    struct Case {
        const char* name;
        qint64 start;         // the stored position before the poll
        int junk;             // unreadable files from there on
        QByteArray content;   // of each of them
        QString after;        // the position after the message behind them
        bool pageEnd = false; // they run to a page's end
    };
    const Case cases[] = {
        {"an empty ID", 0, 1, "1.0,XX,;data", QStringLiteral("2")},
        {"random bytes", 0, 1, noise, QStringLiteral("2")},
        {"ten in a row", 0, 10, "1.0,XX,;data", QStringLiteral("11")},
        {"twelve across a page's end", 15, 12, "no separator", QStringLiteral("28"), true},
        {"the last slot of a page", 19, 1, "1.0,XX;two parts", QStringLiteral("21"), true},
        {"a message's header on bytes of no version", 3, 4,
         CDavLogMessage::serialize(QByteArray(32, 'J'), le32(CMessageFormat::encodeVersion(4096)) + noise),
         QStringLiteral("8")},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("J%1").arg(++space);
        ASSERT_TRUE(createSpace(name));
        const quint32 id = quint32(100 + space);
        ASSERT_TRUE(m_World->addSpace(id, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                                           {QStringLiteral("LogPosition"), QString::number(c.start)},
                                           {QStringLiteral("LogPageSize"), 20},
                                           {QStringLiteral("URL"), spaceUrl(name).toLogicalProtocolString(CTransferUrl::AllComponents)}}));
        m_Space = m_World->space(id);
        ASSERT_TRUE(m_Space);
        ASSERT_EQ(position(), QString::number(c.start));
        for (int i = 0; i < c.junk; ++i) {
            const qint64 n = c.start + i;
            const QString file = QStringLiteral("%1/log/%2L/%3M").arg(name).arg(n / 20).arg(n % 20);
            writeServerFile(file, c.content);
            // Left there long ago: at a page's end no message behind it in
            // the same page vouches for it.
            ageServerFile(file);
        }
        const qint64 real = c.start + c.junk;
        writeServerFile(QStringLiteral("%1/log/%2L/%3M").arg(name).arg(real / 20).arg(real % 20),
                        CDavLogMessage::serialize(globalID(int(real)), message(QStringLiteral("behind"))));
        const int before = storedEvents();

        CLogCapture log;
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        EXPECT_FALSE(poller.m_LastResult.hasError()) << poller.m_LastResult.toString().toStdString();
        if (c.pageEnd) {
            EXPECT_EQ(position(), QString::number(c.start)) << "nothing passed on the server's clock alone";
            EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == c.after; }));
        } else {
            EXPECT_TRUE(poller.m_ReachedEndOfLog);
        }
        EXPECT_EQ(storedEvents(), before + 1);
        EXPECT_EQ(position(), c.after);
        // One run, however many downloads it took, and nothing else at
        // warning level, whatever the slots held, but for the wait at a
        // page's end, named once.
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 1);
        EXPECT_EQ(log.count(QStringLiteral("holds no message yet")), c.pageEnd ? 1 : 0);
        EXPECT_EQ(log.withTag(QStringLiteral("[Warning]")).size(), c.pageEnd ? 2 : 1)
            << log.messages().join('\n').toStdString();
        EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size(), 0);
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT LogPosition FROM tbl_space WHERE ID = ?"), {id})
                      .toString(),
                  c.after);
    }
}

namespace {

// A message file's header and a message's version word, then bytes that
// open under no key.
QByteArray forgedMessage()
{
    QByteArray bytes = CDavLogMessage::serialize(QByteArray(32, 'F'), le32(CMessageFormat::encodeVersion(1)));
    for (int i = 0; i < 96; ++i)
        bytes += char((i * 53 + 7) & 0xFF);
    return bytes;
}

} // namespace

// A captive portal, or a proxy that misbehaves, answers for log slots that
// do not exist: with a page, with nothing, with bytes shaped like a message.
// None of it is a slot of the log, so the position never runs past the
// slots there are, and the next messages come as soon as the proxy behaves.
TEST_F(WebDAVLogOnApache, answersForSlotsThatDoNotExistEndTheLogWhateverTheyHold)
{
    struct Case {
        const char* name;
        CDavPortalProxy::EMode mode;
    };
    const Case cases[] = {
        {"a portal's page", CDavPortalProxy::ePortalPage},
        {"an empty answer", CDavPortalProxy::eEmptyAnswer},
        {"bytes shaped like a message", CDavPortalProxy::eForgedMessage},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        const QString name = QStringLiteral("P%1").arg(++space);
        // The last three slots of page 0 hold messages; the position is
        // before them.
        addSpaceAt(quint32(200 + space), name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 17);
        for (int i = 17; i < 20; ++i)
            writeServerFile(QStringLiteral("%1/log/0L/%2M").arg(name).arg(i),
                            CDavLogMessage::serialize(globalID(i), message(QStringLiteral("m%1").arg(i))));
        const int before = storedEvents();
        proxy.setMode(c.mode);
        CLogCapture log(CLog::LL_Debug);
        for (int poll = 0; poll < 3; ++poll) {
            CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
            EXPECT_TRUE(poller.process(-1));
            EXPECT_TRUE(poller.m_ReachedEndOfLog);
        }
        EXPECT_EQ(position(), QStringLiteral("20"));
        EXPECT_EQ(storedEvents(), before + 3);
        EXPECT_GT(proxy.substituted(), 0);
        // Never a slot past the page's last one.
        EXPECT_EQ(proxy.slotGetsFrom(20), 0);
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0);
        EXPECT_EQ(log.count(QStringLiteral("unreadable log messages passed")), 0);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_DATA_DECRYPT));

        proxy.setMode(CDavPortalProxy::ePassThrough);
        for (int i = 0; i < 3; ++i) {
            CDAV2 writer;
            const ATransfer written = run(writer, [&] {
                writer.putLog(globalID(100 + i), message(QStringLiteral("next%1").arg(i)), spaceUrl(name), at(20, 20),
                              CTransferTypes::DB_TRANSFERIN_MESSAGE);
            });
            ASSERT_FALSE(written.hasError());
        }
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        EXPECT_EQ(position(), QStringLiteral("23"));
        EXPECT_EQ(storedEvents(), before + 6);
    }
}

// A server whose MOVE copies shows the new slot empty or short for a
// moment: such a slot is read again until it holds its message, and passed
// only once it has stayed so longer than a write takes.
TEST_F(WebDAVLogOnApache, aSlotWithoutItsMessageYetIsWaitedForAndPassedOnlyOnceOld)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool old;
    };
    const Case cases[] = {
        {"empty, just made", QByteArray(), false},
        {"empty, long there", QByteArray(), true},
        {"short, just made", "1.0,XX,GGGG", false},
        {"short, long there", "1.0,XX,GGGG", true},
        {"a message that does not open, just made", forgedMessage(), false},
        {"a message that does not open, long there", forgedMessage(), true},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("W%1").arg(++space);
        addSpaceAt(quint32(300 + space), name, m_Apache.url(name + QLatin1Char('/')), 0);
        const QString slot = name + QStringLiteral("/log/0L/0M");
        writeServerFile(slot, c.content);
        if (c.old)
            ageServerFile(slot);
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        for (int poll = 0; poll < 2; ++poll) {
            CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
            EXPECT_TRUE(poller.process(-1));
        }
        EXPECT_EQ(storedEvents(), before);
        if (c.old) {
            // Old by the server's clock, just seen by the reader's: passed
            // once it has stayed so for the window on both.
            EXPECT_EQ(position(), QStringLiteral("0"));
            CShortWriteWindow window(kShortWindowMs);
            EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QStringLiteral("1"); }));
            EXPECT_EQ(storedEvents(), before);
            continue;
        }
        EXPECT_EQ(position(), QStringLiteral("0"));
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0);
        EXPECT_LE(log.count(QStringLiteral("holds no message yet")), 1);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_DATA_DECRYPT));
        // Looked at, not dropped: nothing says it was.
        EXPECT_EQ(log.count(QStringLiteral("Failed to decrypt, discarding message")), 0);
        // Its message arrives.
        writeServerFile(slot, CDavLogMessage::serialize(globalID(space), message(QStringLiteral("late"))));
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        EXPECT_EQ(position(), QStringLiteral("1"));
        EXPECT_EQ(storedEvents(), before + 1);
    }
}

// A slot's answer damaged on the way (a byte flipped, a body cut by a closed
// connection with or without its length) while the slot behind it holds a
// message: the slot is read again from the server before anything is given
// up, so its message comes in (at that poll or the next) and nothing is
// dropped. The look-alike, a slot truly junk, brings the same bytes at its
// second read: it is passed in the same poll and named as given up.
TEST_F(WebDAVLogOnApache, aSlotDamagedOnTheWayIsReadAgainAndNeverDroppedWhileJunkIsGivenUpNamed)
{
    struct Case {
        const char* name;
        bool junk;
        CDavPortalProxy::EDamage damage;
        int slot = 0;       // the slot damaged (or junk)
        int messages = 2;   // slots 0 .. messages - 1 written
    };
    const Case cases[] = {
        {"one byte flipped", false, CDavPortalProxy::eFlipByte},
        {"cut at two thirds, its length kept", false, CDavPortalProxy::eCutWithLength},
        {"cut at two thirds, no length", false, CDavPortalProxy::eCutWithoutLength},
        // The last of a download's ten: the message behind it is found by
        // the look ahead.
        {"one byte flipped at the download's last slot", false, CDavPortalProxy::eFlipByte, 9, 11},
        {"truly junk", true, CDavPortalProxy::eFlipByte},
        {"truly junk at the download's last slot", true, CDavPortalProxy::eFlipByte, 9, 11},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavSlotAges::forget();
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        const QString name = QStringLiteral("DM%1").arg(++space);
        addSpaceAt(quint32(940 + space), name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 0);
        writeMessages(name, 0, c.messages, 20);
        const QString damaged = QStringLiteral("/log/0L/%1M").arg(c.slot);
        if (c.junk) {
            writeServerFile(logSlot(name, c.slot, 20), "1.0,XX,;junk left in the log");
            ageServerFile(logSlot(name, c.slot, 20));
        } else {
            proxy.damageNext(QLatin1Char('/') + name + damaged, c.damage);
        }
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QString::number(c.messages); }, 6));
        EXPECT_EQ(storedEvents(), before + c.messages - (c.junk ? 1 : 0));
        EXPECT_EQ(log.count(QStringLiteral("Failed to decrypt, discarding message")), 0);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_DATA_DECRYPT));
        if (c.junk) {
            EXPECT_EQ(proxy.gets(damaged), 2) << "read twice, then given up";
            EXPECT_EQ(log.count(QStringLiteral("corrupt log at %1: no message, passed (files that hold no message "
                                               "readable with the Space's key, the same bytes at two reads; given "
                                               "up)")
                                    .arg(c.slot)),
                      1);
        } else {
            EXPECT_EQ(proxy.damaged(), 1);
            EXPECT_GE(proxy.gets(damaged), 2);
            EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0);
        }
    }
}

// A slot given up as holding no message readable with the Space's key is
// named among the Space's activities and read again at a low rate: one GET
// of it a period, none before, whatever the polls in between. A message
// found there later is taken in as any other while the log position stays;
// a slot that stays junk is read again the period after; one gone from the
// server is read no more. The list of given-up slots outlives a restart
// (the stored position is past them): the slot is read again after it as
// before, and its message taken in; a damaged stored list is none.
TEST_F(WebDAVLogOnApache, aSlotGivenUpIsNamedAmongTheActivitiesAndReadAgainAtALowRate)
{
    enum ELater { eMessage, eStillJunk, eGone };
    // After the give-up: the program runs on, starts again with the same
    // database, or starts again after the stored list was damaged.
    enum ERestart { eRunsOn, eRestarts, eRestartsDamaged };
    struct Case {
        const char* name;
        ELater later;
        ERestart restart;
        int readsAfterTwoPeriods; // of the given-up slot, the two reads at the give-up included
        const char* storedAtEnd;   // the stored list of given-up slots
    };
    const Case cases[] = {
        {"a message there later", eMessage, eRunsOn, 3, ""},
        {"junk still", eStillJunk, eRunsOn, 4, "0"},
        {"gone from the server", eGone, eRunsOn, 3, ""},
        {"a message there later, after a restart", eMessage, eRestarts, 3, ""},
        {"junk still, after a restart", eStillJunk, eRestarts, 4, "0"},
        {"a message there later, the stored list damaged before a restart", eMessage, eRestartsDamaged, 2, "0,x"},
    };
    const QString givenUpRow = QStringLiteral("WebDavGivenUpSlots.log");
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovedSlotClock slotClock;
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        const quint32 id = quint32(990 + ++space);
        const QString name = QStringLiteral("GU%1").arg(space);
        addSpaceAt(id, name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 0);
        // The member here, in whose name the activities tell it.
        ASSERT_TRUE(m_World->addLocalMember(id, quint32(20 + space), QStringLiteral("alice"), 0xffff));
        m_World->reload();
        m_Space = m_World->space(id);
        ASSERT_TRUE(m_Space);
        const auto activities = [&] {
            return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_log WHERE SpaceID = ? AND Type = ?"),
                                       {id, int(CDBLogType::LT_TemporaryError)})
                .toInt();
        };
        const auto poll = [&] {
            CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
            EXPECT_TRUE(poller.process(-1));
        };
        writeServerFile(logSlot(name, 0, 20), "1.0,XX,;junk left in the log");
        ageServerFile(logSlot(name, 0, 20));
        writeMessages(name, 1, 2, 20);
        const int before = storedEvents();
        poll();
        ASSERT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(storedEvents(), before + 1);
        EXPECT_EQ(proxy.gets(QStringLiteral("/log/0L/0M")), 2) << "read twice, then given up";
        EXPECT_EQ(activities(), 1);
        const auto stored = [&] { return CDBSpaceMeta::getEntryByName(id, givenUpRow).getMetaValueString(); };
        EXPECT_EQ(stored(), QStringLiteral("0"));
        if (c.restart != eRunsOn) {
            if (c.restart == eRestartsDamaged)
                ASSERT_TRUE(CDBSpaceMeta::writeLocalEntry(id, givenUpRow, QStringLiteral("0,x"),
                                                          CDBSpaceMeta::SE_Overwrite));
            // What the process knew of the log is gone; the database stays.
            CDavSlotAges::forget();
            m_World->reload();
            m_Space = m_World->space(id);
            ASSERT_TRUE(m_Space);
            CLogCapture log(CLog::LL_Debug);
            poll();
            EXPECT_EQ(log.count(QStringLiteral("are no list of slots")), c.restart == eRestartsDamaged ? 1 : 0);
            EXPECT_EQ(proxy.gets(QStringLiteral("/log/0L/0M")), 2) << "not at the restart";
        }
        const bool takenLater = c.later == eMessage && c.restart != eRestartsDamaged;
        switch (c.later) {
        case eMessage:
            writeServerFile(logSlot(name, 0, 20),
                            CDavLogMessage::serialize(globalID(90), message(QStringLiteral("late"))));
            break;
        case eStillJunk:
            break;
        case eGone:
            ASSERT_TRUE(QFile::remove(m_Apache.root() + QLatin1Char('/') + logSlot(name, 0, 20)));
            break;
        }
        // Polls within the period leave it alone.
        for (int k = 0; k < 3; ++k) {
            slotClock.advance(CDavLogState::s_GivenUpRetryMs / 4);
            poll();
        }
        EXPECT_EQ(proxy.gets(QStringLiteral("/log/0L/0M")), 2);
        slotClock.advance(CDavLogState::s_GivenUpRetryMs / 4 + 1);
        poll();
        poll();
        EXPECT_EQ(proxy.gets(QStringLiteral("/log/0L/0M")), c.restart == eRestartsDamaged ? 2 : 3)
            << "one read a period";
        EXPECT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(storedEvents(), before + 1 + (takenLater ? 1 : 0));
        slotClock.advance(CDavLogState::s_GivenUpRetryMs + 1);
        poll();
        EXPECT_EQ(proxy.gets(QStringLiteral("/log/0L/0M")), c.readsAfterTwoPeriods);
        EXPECT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(storedEvents(), before + 1 + (takenLater ? 1 : 0)) << "taken in once";
        EXPECT_EQ(activities(), 1) << "named once";
        EXPECT_EQ(stored(), QString::fromLatin1(c.storedAtEnd));
    }
}

// A server whose Date runs a day or a year ahead of its file times, and a
// MOVE that copies: the target slot is there and empty for a while, with
// nothing behind it. It is never passed on the server's clock alone: the
// reader waits at it and takes its message in once the copy is done. The
// plain slots before it come at once whatever the Date says.
TEST_F(WebDAVLogOnApache, aSlotStillBeingCopiedIsWaitedForWithTheServersDateAheadAndPlainSlotsSyncAtOnce)
{
    struct Case {
        const char* name;
        qint64 ahead;   // of the server's Date, s
    };
    const Case cases[] = {
        {"the Date a day ahead", 86400},
        {"the Date a year ahead", 366 * 86400},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavSlotAges::forget();
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        proxy.shiftDate(c.ahead);
        const QString name = QStringLiteral("DA%1").arg(++space);
        addSpaceAt(quint32(950 + space), name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 0);
        writeMessages(name, 0, 2, 20, 0);
        writeServerFile(logSlot(name, 2, 20), QByteArray());
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        for (int poll = 0; poll < 3; ++poll) {
            CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
            EXPECT_TRUE(poller.process(-1));
        }
        EXPECT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(storedEvents(), before + 2);
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0);
        // The copy is done.
        writeServerFile(logSlot(name, 2, 20),
                        CDavLogMessage::serialize(globalID(2), message(QStringLiteral("copied"))));
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        EXPECT_EQ(position(), QStringLiteral("3"));
        EXPECT_EQ(storedEvents(), before + 3);
    }
}

// A cache on the way that replays the first answer it saw for each request:
// the member's own message, written through it, never shows in what its
// reader is answered. Once that has lasted longer than a write takes, the
// Space says so in words instead of "OK"; once the cache goes, the message
// comes in and the words go.
TEST_F(WebDAVLogOnApache, answersThatStopMovingWhileTheMembersOwnWriteShouldShowAreNamedOnTheSpace)
{
    CMovedSlotClock slotClock;
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    CDavPortalProxy proxy(m_Apache.url());
    ASSERT_TRUE(proxy.isListening());
    const QString name = QStringLiteral("RP");
    const QUrl through = proxy.url(m_Apache.url(name + QLatin1Char('/')));
    addSpaceAt(970, name, through, 0);
    proxy.replayAnswers(true);
    const auto poll = [&] {
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        poller.process(-1);
    };
    // The end of the log, as the cache keeps it.
    poll();
    EXPECT_EQ(position(), QStringLiteral("0"));
    const int before = storedEvents();
    CDAV2 writer;
    const ATransfer written = run(writer, [&] {
        writer.putLog(globalID(1), message(QStringLiteral("mine")), CTransferUrl(through, CTransferUrl::eDAV),
                      at(0, 20), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    });
    ASSERT_FALSE(written.hasError());
    ASSERT_FALSE(serverFile(name + QStringLiteral("/log/0L/0M")).isEmpty());
    CLogCapture log(CLog::LL_Debug);
    poll();
    EXPECT_EQ(position(), QStringLiteral("0"));
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE)) << "not within a write's time";
    slotClock.advance(CDavSlotAges::writeWindowMs() + 1000);
    poll();
    poll();
    EXPECT_GT(proxy.replays(), 0);
    EXPECT_EQ(position(), QStringLiteral("0"));
    EXPECT_TRUE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE)) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(m_Space->getSpaceErrorMessage().startsWith(
        QStringLiteral("the server's answers do not change: a proxy may be serving old answers")))
        << m_Space->getSpaceErrorMessage().toStdString();
    EXPECT_GE(log.count(QStringLiteral("the server's answers do not change")), 1);
    // Every read of the log asked for the server's own answer: an honest
    // cache would have served it.
    EXPECT_GT(proxy.logReads(), 0);
    EXPECT_EQ(proxy.logReadsWithoutNoCache(), 0);
    proxy.replayAnswers(false);
    poll();
    EXPECT_EQ(position(), QStringLiteral("1"));
    EXPECT_EQ(storedEvents(), before + 1);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
}

// The member's own message lands behind another member's (its first slot
// taken), while a cache on the way replays the end of the log its reader
// saw before: the reader's slot stays missing in what it is answered, and
// the page its writer listed never names the message. Once that has lasted
// longer than a write takes, the page is listed and the Space says so in
// words; once the cache goes, both messages come in. The look-alike: the
// same on an honest server with the slot before the member's deleted, a
// hole that is shown and passed, never named as old answers.
TEST_F(WebDAVLogOnApache, theMembersOwnMessageBehindAMissingSlotTellsAHoleFromAnswersThatDoNotChange)
{
    struct Case {
        const char* name;
        bool replay;
    };
    const Case cases[] = {
        {"a cache that replays", true},
        {"an honest server, the slot before deleted", false},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovedSlotClock slotClock;
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        const QString name = QStringLiteral("OB%1").arg(++space);
        const QUrl through = proxy.url(m_Apache.url(name + QLatin1Char('/')));
        addSpaceAt(quint32(975 + space), name, through, 0);
        proxy.replayAnswers(c.replay);
        const auto poll = [&] {
            CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
            poller.process(-1);
        };
        const QString stale = QStringLiteral("the server's answers do not change");
        poll();
        ASSERT_EQ(position(), QStringLiteral("0"));
        const int before = storedEvents();
        // Another member's message takes the first slot on the server.
        writeMessages(name, 0, 1, 20);
        CDAV2 writer;
        const ATransfer written = run(writer, [&] {
            writer.putLog(globalID(31), message(QStringLiteral("mine")), CTransferUrl(through, CTransferUrl::eDAV),
                          at(0, 20), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
        ASSERT_FALSE(written.hasError()) << written.toString().toStdString();
        ASSERT_FALSE(serverFile(name + QStringLiteral("/log/0L/1M")).isEmpty()) << "behind the other's";
        ageServerFile(logSlot(name, 1, 20));
        if (!c.replay)
            ASSERT_TRUE(QFile::remove(m_Apache.root() + QLatin1Char('/') + logSlot(name, 0, 20)));
        CLogCapture log(CLog::LL_Debug);
        poll();
        EXPECT_EQ(position(), QStringLiteral("0"));
        slotClock.advance(CDavSlotAges::writeWindowMs() + 1000);
        poll();
        poll();
        if (c.replay) {
            EXPECT_GT(proxy.replays(), 0);
            EXPECT_EQ(position(), QStringLiteral("0"));
            EXPECT_TRUE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE)) << log.messages().join('\n').toStdString();
            EXPECT_TRUE(m_Space->getSpaceErrorMessage().startsWith(stale))
                << m_Space->getSpaceErrorMessage().toStdString();
            proxy.replayAnswers(false);
            poll();
            EXPECT_EQ(position(), QStringLiteral("2"));
            EXPECT_EQ(storedEvents(), before + 2);
        } else {
            EXPECT_EQ(position(), QStringLiteral("2")) << "the hole passed";
            EXPECT_EQ(storedEvents(), before + 1);
            EXPECT_EQ(log.count(QStringLiteral("corrupt log at 0: no message, passed (missing")), 1);
        }
        EXPECT_EQ(log.count(stale), c.replay ? 1 : 0);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    }
}

// A file named like a slot far past the log's end (more than the far gap
// behind its last slot), put there by no writer: the reader reads it once,
// finds no message, and neither it nor the writer moves past it: the next
// message goes into the slot after the log's last, is read at once, and
// nothing is passed, also after the write window. The look-alike: a far
// name that holds a message (the slots before it deleted) is the log going
// on, and the hole before it is passed after the window as before.
TEST_F(WebDAVLogOnApache, aFarSlotNameThatHoldsNoMessageMovesNeitherWritersNorReaders)
{
    struct Case {
        const char* name;
        qint64 far;    // the far slot
        bool message;  // it holds one
    };
    const Case cases[] = {
        {"junk in the next page", 399, false},
        {"junk later in the page", 150, false},
        {"a message, the slots before it deleted", 120, true},
    };
    const int pageSize = 200;
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovedSlotClock slotClock;
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        const QString name = QStringLiteral("FN%1").arg(++space);
        const QUrl through = proxy.url(m_Apache.url(name + QLatin1Char('/')));
        addSpaceAt(quint32(985 + space), name, through, 0, pageSize);
        const auto poll = [&] {
            CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
            // A hole before a far message is held (an error) for the window.
            const bool done = poller.process(-1);
            EXPECT_TRUE(done || c.message) << poller.m_LastResult.toString().toStdString();
        };
        writeMessages(name, 0, 2, pageSize);
        const QString far = logSlot(name, c.far, pageSize);
        writeServerFile(far, c.message ? CDavLogMessage::serialize(globalID(77), message(QStringLiteral("far")))
                                       : QByteArray("left here by hand, far past the log"));
        ageServerFile(far);
        const QString farPath = far.mid(name.size());
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        poll();
        EXPECT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(proxy.gets(farPath), 1) << "read once to judge it";
        CDAV2 writer;
        const ATransfer written = run(writer, [&] {
            writer.putLog(globalID(40), message(QStringLiteral("next")), CTransferUrl(through, CTransferUrl::eDAV),
                          at(2, pageSize), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
        ASSERT_FALSE(written.hasError()) << written.toString().toStdString();
        // A far message is the log going on: the writer goes behind it.
        EXPECT_FALSE(serverFile(logSlot(name, c.message ? c.far + 1 : 2, pageSize)).isEmpty())
            << "the slot after the log's last";
        if (!c.message) {
            EXPECT_TRUE(serverFile(logSlot(name, c.far + 1, pageSize)).isEmpty());
            EXPECT_TRUE(serverFile(logSlot(name, 2 * pageSize, pageSize)).isEmpty()) << "not written twice";
        }
        poll();
        slotClock.advance(CDavSlotAges::writeWindowMs() + 1000);
        for (int k = 0; k < 3; ++k)
            poll();
        if (c.message) {
            // The hole is passed after the window, ten slots a download,
            // towards the far message and the one behind it.
            EXPECT_GT(position().toLongLong(), 2);
            EXPECT_GE(log.count(QStringLiteral("corrupt log at 2 to")), 1);
            EXPECT_EQ(log.count(QStringLiteral("far past the log holds no message")), 0);
        } else {
            EXPECT_EQ(position(), QStringLiteral("3"));
            EXPECT_EQ(storedEvents(), before + 3);
            EXPECT_EQ(proxy.gets(farPath), 1) << "judged once";
            EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0) << "nothing passed";
            EXPECT_EQ(log.count(QStringLiteral("far past the log holds no message")), 1);
        }
    }
}

// Anyone who may write the log folder can put a file there far larger than
// a message: it is passed in one poll, its bytes fetched once at most and no
// more than a message may have, and the log goes on behind it.
TEST_F(WebDAVLogOnApache, aSlotTooLargeForAMessageIsPassedInOnePollAndFetchedOnceAtMost)
{
    QByteArray big(5 * 1024 * 1024, '\0');
    quint32 seed = 777;
    for (char& byte : big) {
        seed = seed * 1103515245u + 12345u;
        byte = char(seed >> 24);
    }
    struct Case {
        const char* name;
        int bigSlot;
        QList<int> messages;
        QString after;
    };
    const Case cases[] = {
        {"first, a message behind", 0, {1}, QStringLiteral("2")},
        {"first, alone", 0, {}, QStringLiteral("1")},
        {"between two messages", 1, {0, 2}, QStringLiteral("3")},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        const QString name = QStringLiteral("B%1").arg(++space);
        addSpaceAt(quint32(400 + space), name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 0);
        writeServerFile(QStringLiteral("%1/log/0L/%2M").arg(name).arg(c.bigSlot), big);
        for (int n : c.messages)
            writeServerFile(QStringLiteral("%1/log/0L/%2M").arg(name).arg(n),
                            CDavLogMessage::serialize(globalID(n), message(QStringLiteral("m%1").arg(n))));
        const int before = storedEvents();
        const QString bigPath = QStringLiteral("/log/0L/%1M").arg(c.bigSlot);
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        EXPECT_FALSE(poller.m_LastResult.hasError()) << poller.m_LastResult.toString().toStdString();
        EXPECT_EQ(position(), c.after);
        EXPECT_EQ(storedEvents(), before + c.messages.size());
        EXPECT_LE(proxy.gets(bigPath), 1);
        EXPECT_LE(proxy.bodyBytes(bigPath), CDavLogMessage::s_MaxFileBytes);
        const int gets = proxy.gets(bigPath);
        CDavPoller again(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(again.process(-1));
        EXPECT_EQ(proxy.gets(bigPath), gets);
        EXPECT_EQ(position(), c.after);
    }
}

namespace {


bool WebDAVLogOnApache::pollUntil(CTask* task, const std::function<bool()>& done, int windows)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < windows * kShortWindowMs) {
        QThread::msleep(250);
        CDavPoller poller(m_Space, task, CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        poller.process(-1);
    }
    return done();
}

int WebDAVLogOnApache::pollsAfterWindow(CTask* task, const std::function<bool()>& done, const QElapsedTimer& from,
                                        qint64 firstPollMs)
{
    int after = 0;
    while (!done() && from.elapsed() < 10 * kShortWindowMs) {
        QThread::msleep(250);
        if (from.elapsed() > kShortWindowMs + firstPollMs)
            ++after;
        CDavPoller poller(m_Space, task, CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        poller.process(-1);
    }
    return done() ? after : -1;
}

} // namespace

// Anyone who may write the log folder can make a folder at the next free
// slot. It takes the slot: both members' writers go past it under their
// locks (the server's 412 for it is no refused token), and the reader
// passes it as junk once, the write window after it found it missing.
TEST_F(WebDAVLogOnApache, aFolderAtTheNextFreeSlotIsPassedByWritersAndReadersAndTheLockIsKept)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const QString name = QStringLiteral("F");
    addSpaceAt(601, name, m_Apache.url(name + QLatin1Char('/')), 0);
    const auto write = [&](int id, const QString& folder, qint64 from) {
        return putLog(globalID(id), message(folder), from, 20, CTransferTypes::DB_TRANSFERIN_MESSAGE, name);
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(write(i, QStringLiteral("before%1").arg(i), i).hasError());
    CDavPoller first(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    ASSERT_TRUE(first.process(-1));
    ASSERT_EQ(position(), QStringLiteral("3"));
    ASSERT_TRUE(QDir().mkpath(m_Apache.root() + QStringLiteral("/F/log/0L/3M")));
    m_Apache.own(m_Apache.root());

    CLogCapture log(CLog::LL_Debug);
    m_Apache.markLog();
    // A's and B's next messages, each from the position its member read.
    for (int i = 0; i < 2; ++i)
        ASSERT_FALSE(write(10 + i, QStringLiteral("after%1").arg(i), 3).hasError()) << i;
    EXPECT_TRUE(QFileInfo(m_Apache.root() + QStringLiteral("/F/log/0L/3M")).isDir());
    EXPECT_FALSE(serverFile(QStringLiteral("F/log/0L/4M")).isEmpty());
    EXPECT_FALSE(serverFile(QStringLiteral("F/log/0L/5M")).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("refuses its own")), 0);
    // Every MOVE that stored a message named the writer's lock.
    int stored = 0;
    for (const CApacheDav::CRequest& request : sent()) {
        if (request.method != "MOVE" || request.status != 201)
            continue;
        ++stored;
        EXPECT_TRUE(request.headers.value("If").contains("opaquelocktoken:")) << request.path.toStdString();
    }
    EXPECT_EQ(stored, 2);

    const int before = storedEvents();
    EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QStringLiteral("6"); }));
    EXPECT_EQ(storedEvents(), before + 2);
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at 3: no message, passed")), 1);
    EXPECT_EQ(log.count(QStringLiteral("missing on the server")), 0);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
}

// A folder made at the slot a writer's MOVE goes to, just as the MOVE
// arrives, and removed again before its free-slot search (anyone who may
// write the log folder can do it): the search finds the slot free, yet the
// server did take the writer's token. Once in an upload, twice in all, it
// costs one more MOVE under a fresh lock, never the lock: no refused token
// is told, and every later MOVE carries the writer's lock.
TEST_F(WebDAVLogOnApache, aFolderThatComesAndGoesAtTheTargetSlotCostsNoLock)
{
    const QString name = QStringLiteral("K");
    addSpaceAt(603, name, m_Apache.url(name + QLatin1Char('/')), 0);
    CDavPortalProxy proxy(m_Apache.url());
    ASSERT_TRUE(proxy.isListening());
    const CTransferUrl throughProxy(proxy.url(m_Apache.url(name + QLatin1Char('/'))), CTransferUrl::eDAV);
    const auto write = [&](int n) {
        CDAV2 protocol;
        return run(protocol, [&] {
            protocol.putLog(globalID(n), message(QStringLiteral("m%1").arg(n)), throughProxy, at(n, 20),
                            CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
    };
    ASSERT_FALSE(write(0).hasError());
    CLogCapture log(CLog::LL_Debug);
    m_Apache.markLog();
    for (int n = 1; n <= 2; ++n) {
        const QString folder = m_Apache.root() + QStringLiteral("/K/log/0L/%1M").arg(n);
        proxy.aroundNext(
            "MOVE",
            [&, folder] {
                QDir().mkpath(folder);
                m_Apache.own(m_Apache.root());
            },
            [folder] { QDir(folder).removeRecursively(); });
        ASSERT_FALSE(write(n).hasError()) << n;
    }
    ASSERT_FALSE(write(3).hasError());
    EXPECT_EQ(log.count(QStringLiteral("refuses its own")), 0);
    EXPECT_EQ(log.count(QStringLiteral("two writers may take one log slot")), 0);
    int refused = 0;
    int stored = 0;
    for (const CApacheDav::CRequest& request : sent()) {
        if (request.method != "MOVE")
            continue;
        refused += request.status == 412;
        stored += request.status == 201;
        EXPECT_TRUE(request.headers.value("If").contains("opaquelocktoken:")) << request.path.toStdString();
    }
    EXPECT_EQ(refused, 2);
    EXPECT_EQ(stored, 3);
    for (int n = 1; n <= 3; ++n)
        EXPECT_TRUE(serverFile(QStringLiteral("K/log/0L/%1M").arg(n)).startsWith("1.0,XX," + globalID(n))) << n;
}

namespace {

bool pollOnce(const QSharedPointer<CSpace>& space, CTask* task)
{
    CDavPoller poller(space, task, CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    return poller.process(-1);
}

} // namespace

bool WebDAVLogOnApache::pollSpace(CTask* task)
{
    return ::pollOnce(m_Space, task);
}

WebDAVLogOnApache::CPollCost WebDAVLogOnApache::pollCounting(CTask* task, int polls)
{
    CPollCost cost;
    for (int poll = 0; poll < polls; ++poll) {
        m_Apache.markLog();
        cost.lastOk = pollOnce(m_Space, task);
        for (const CApacheDav::CRequest& request : sent()) {
            if (request.method != "PROPFIND")
                continue;
            const QString path = request.path;
            if (request.headers.value("Depth") == "0")
                cost.looks.append(path.endsWith(QLatin1Char('/')) ? path.section(QLatin1Char('/'), -2)
                                                                  : path.section(QLatin1Char('/'), -1));
            else if (request.headers.value("Depth") == "1")
                ++cost.listings;
        }
    }
    return cost;
}

// A slot deleted on the server (a clean-up, a partial restore, an attacker)
// while the log goes on behind it: the messages behind come once both the
// slot behind the hole is older than a write takes by the server's clock
// and the reader has seen the hole for as long, within two polls after the
// window, whether the server's file times lie behind its Date or ahead of
// it; the hole is logged once. A missing slot with nothing behind it stays
// the end of the log however long it lasts.
TEST_F(WebDAVLogOnApache, aSlotDeletedFromTheLogIsPassedOnceTheWriteWindowHasPassed)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const QString name = QStringLiteral("H");
    addSpaceAt(602, name, m_Apache.url(name + QLatin1Char('/')), 0);
    const auto write = [&](int id, qint64 from) {
        return putLog(globalID(id), message(QStringLiteral("m%1").arg(id)), from, 20,
                      CTransferTypes::DB_TRANSFERIN_MESSAGE, name);
    };
    for (int i = 0; i < 3; ++i) {
        ASSERT_FALSE(write(i, i).hasError());
        // Five minutes behind the server's Date: only the reader's own
        // sighting of the hole is young.
        ageServerFile(QStringLiteral("H/log/0L/%1M").arg(i), 300);
    }
    ASSERT_TRUE(QFile::remove(m_Apache.root() + QStringLiteral("/H/log/0L/0M")));
    CLogCapture log(CLog::LL_Debug);
    QElapsedTimer sight;
    sight.start();
    EXPECT_TRUE(pollOnce(m_Space, task.get()));
    const qint64 firstPoll = sight.elapsed();
    // Not on the server's clock alone.
    EXPECT_EQ(position(), QStringLiteral("0"));
    EXPECT_EQ(storedEvents(), 0);
    const int after = pollsAfterWindow(task.get(), [&] { return position() == QStringLiteral("3"); }, sight, firstPoll);
    EXPECT_GE(after, 0);
    EXPECT_LE(after, 2);
    EXPECT_GE(sight.elapsed(), kShortWindowMs);
    EXPECT_EQ(storedEvents(), 2);
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at 0: no message, passed (missing on the server while later "
                                       "slots are there")),
              1);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));

    // The end of the log is missing too, with nothing behind it.
    EXPECT_FALSE(pollUntil(task.get(), [&] { return position() != QStringLiteral("3"); }, 2));
    EXPECT_EQ(log.count(QStringLiteral("missing on the server")), 1);
    EXPECT_EQ(storedEvents(), 2);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    // And the log goes on from there.
    ASSERT_FALSE(write(3, 3).hasError());
    CDavPoller last(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
    EXPECT_TRUE(last.process(-1));
    EXPECT_EQ(position(), QStringLiteral("4"));
    EXPECT_EQ(storedEvents(), 3);

    // A hole whose next slot the server's clock puts five minutes in the
    // future: that time tells nothing of its age, the reader's own sight
    // does. Held there at two looks, the Space shows it in words until it
    // passes, within two polls after the window.
    for (int i = 4; i < 6; ++i)
        ASSERT_FALSE(write(i, i).hasError());
    ASSERT_TRUE(QFile::remove(m_Apache.root() + QStringLiteral("/H/log/0L/4M")));
    ageServerFile(QStringLiteral("H/log/0L/5M"), -300);
    QElapsedTimer ahead;
    ahead.start();
    EXPECT_TRUE(pollOnce(m_Space, task.get()));
    const qint64 firstAhead = ahead.elapsed();
    EXPECT_EQ(position(), QStringLiteral("4"));
    bool shown = false;
    const int afterAhead = pollsAfterWindow(
        task.get(),
        [&] {
            shown = shown || m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE);
            return position() == QStringLiteral("6");
        },
        ahead, firstAhead);
    EXPECT_GE(afterAhead, 0);
    EXPECT_LE(afterAhead, 2);
    EXPECT_GE(ahead.elapsed(), kShortWindowMs);
    EXPECT_TRUE(shown);
    EXPECT_EQ(log.count(QStringLiteral("log slot 4 is still missing while later slots are there")), 1);
    EXPECT_EQ(storedEvents(), 4);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at 4: no message, passed (missing on the server")), 1);
}

// A writer never puts its message into a hole behind which the log goes on:
// the other members may have passed it long ago and would never read it.
// Held at the hole by its own reader, or back from long offline with only
// the 404s of its position seen, it writes at the log's end, where another
// member that passed the hole reads it; the race for the next free slot
// still takes the next one.
TEST_F(WebDAVLogOnApache, aWriterNeverFillsAHoleThatOthersMayHavePassed)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    struct Case {
        const char* name;
        bool readerHeldAtHole;  // its reader listed the page and stands at the hole
        int written;            // slots 0 .. written - 1 written by another member
        int hole;               // deleted, the log going on behind it
        int from;               // the writer's stored position
        int lands;
    };
    const Case cases[] = {
        {"held at the hole", true, 5, 3, 3, 5},
        {"back from long offline", false, 5, 3, 3, 5},
        {"back from offline, the hole behind its old position", false, 6, 4, 1, 6},
        {"racing for the next free slot", false, 3, -1, 2, 3},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavSlotAges::forget();
        const QString name = QStringLiteral("W%1").arg(k);
        addSpaceAt(quint32(640 + k), name, m_Apache.url(name + QLatin1Char('/')), 0);
        ++k;
        for (int n = 0; n < c.written; ++n) {
            const QString slot = QStringLiteral("%1/log/0L/%2M").arg(name).arg(n);
            writeServerFile(slot, CDavLogMessage::serialize(globalID(n), message(QStringLiteral("b%1").arg(n))));
            ageServerFile(slot);
        }
        if (c.hole >= 0)
            ASSERT_TRUE(QFile::remove(m_Apache.root() + QStringLiteral("/%1/log/0L/%2M").arg(name).arg(c.hole)));
        if (c.readerHeldAtHole) {
            EXPECT_TRUE(pollOnce(m_Space, task.get()));
            ASSERT_EQ(position(), QString::number(c.hole));
        }
        const QByteArray mine = message(QStringLiteral("a%1").arg(k));
        ASSERT_FALSE(putLog(globalID(900 + k), mine, c.from, 20, CTransferTypes::DB_TRANSFERIN_MESSAGE, name)
                         .hasError());
        const QByteArray landed = serverFile(QStringLiteral("%1/log/0L/%2M").arg(name).arg(c.lands));
        EXPECT_TRUE(landed.endsWith(mine)) << landed.constData();
        if (c.hole >= 0)
            EXPECT_FALSE(QFile::exists(m_Apache.root() + QStringLiteral("/%1/log/0L/%2M").arg(name).arg(c.hole)));
        // A reader passes the hole as built and reads the message.
        const int before = storedEvents();
        EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QString::number(c.lands + 1); }));
        EXPECT_EQ(storedEvents() - before, c.written - (c.hole >= 0 ? 1 : 0) + 1 - (c.readerHeldAtHole ? c.hole : 0));
    }
}

// A hole of two slots right at the writer's position, of which this program
// has no listing: the small look behind the target finds nothing, and the
// MOVE lands in the hole. The listing after it, under the locks, shows the
// log going on behind: the same message is written again at the log's end.
// A reader that had passed the hole gets it from there; a reader that reads
// both takes it in once.
TEST_F(WebDAVLogOnApache, aMessageWrittenIntoAHoleIsWrittenAgainAtTheEndAndTakenInOnce)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    CDavSlotAges::forget();
    const QString name = QStringLiteral("H2");
    addSpaceAt(660, name, m_Apache.url(name + QLatin1Char('/')), 0);
    const QSharedPointer<CSpace> behind = m_Space;
    // The member that has passed the hole: the same log, read up to slot 5.
    ASSERT_TRUE(m_World->addSpace(
        661, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
              {QStringLiteral("LogPosition"), QStringLiteral("5")},
              {QStringLiteral("LogPageSize"), 20},
              {QStringLiteral("URL"), CTransferUrl(m_Apache.url(name + QLatin1Char('/')), CTransferUrl::eDAV)
                                          .toLogicalProtocolString(CTransferUrl::AllComponents)}}));
    const QSharedPointer<CSpace> passed = m_World->space(661);
    ASSERT_TRUE(passed);
    for (int n = 0; n < 6; ++n) {
        const QString slot = QStringLiteral("%1/log/0L/%2M").arg(name).arg(n);
        writeServerFile(slot, CDavLogMessage::serialize(globalID(n), message(QStringLiteral("b%1").arg(n))));
        ageServerFile(slot);
    }
    for (const int hole : {3, 4})
        ASSERT_TRUE(QFile::remove(m_Apache.root() + QStringLiteral("/%1/log/0L/%2M").arg(name).arg(hole)));
    const QByteArray mine = message(QStringLiteral("a"));
    m_Apache.markLog();
    ASSERT_FALSE(putLog(globalID(950), mine, 3, 20, CTransferTypes::DB_TRANSFERIN_MESSAGE, name).hasError());
    const QByteArray first = serverFile(name + QStringLiteral("/log/0L/3M"));
    EXPECT_TRUE(first.endsWith(mine)) << first.constData();
    EXPECT_EQ(serverFile(name + QStringLiteral("/log/0L/6M")), first);
    EXPECT_FALSE(QFile::exists(m_Apache.root() + QStringLiteral("/%1/log/0L/7M").arg(name)));
    // The cost of the check: one listing of the page after the first MOVE;
    // the second write, at the end, is not checked again.
    int listings = 0;
    for (const CApacheDav::CRequest& request : sent())
        listings += request.method == "PROPFIND" && request.headers.value("Depth") == "1" ? 1 : 0;
    EXPECT_EQ(listings, 1);

    const auto eventsOf = [](quint32 id) {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin WHERE SpaceID = %1").arg(id))
            .toInt();
    };
    m_Space = passed;
    EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QStringLiteral("7"); }));
    EXPECT_EQ(eventsOf(661), 2); // b5 and the message from the end
    m_Space = behind;
    EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QStringLiteral("7"); }));
    EXPECT_EQ(eventsOf(660), 5); // b0..b2, b5 and the message once
}

// A hole of two slots in the middle of the log, seen by the listing the
// reader made after the slot before it: what that listing named is kept, so
// every later download from the hole lists at once and judges it. The
// Space shows it in words while it holds the reader; it is passed within two
// polls after the write window, in one log line.
TEST_F(WebDAVLogOnApache, aTwoSlotHoleMidLogIsShownWhileItHoldsAndPassedAfterTheWindow)
{
    CShortWriteWindow window(kShortWindowMs);
    CMovedSlotClock clock;
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const QString name = QStringLiteral("T");
    addSpaceAt(680, name, m_Apache.url(name + QLatin1Char('/')), 3);
    writeLogWithHole(name, 3, 8, 4, 6);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(pollOnce(m_Space, task.get()));
    EXPECT_EQ(position(), QStringLiteral("4"));
    EXPECT_EQ(storedEvents(), 1);
    // Held at the hole: from the second look on, the Space says so.
    const CPollCost held = pollCounting(task.get(), 2);
    EXPECT_FALSE(held.lastOk);
    EXPECT_TRUE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_EQ(m_Space->getSpaceErrorMessage(), QStringLiteral("log slot 4 is still missing while later slots are there"));
    EXPECT_EQ(position(), QStringLiteral("4"));
    EXPECT_EQ(log.count(QStringLiteral("log slot 4 is still missing while later slots are there")), 1);
    EXPECT_EQ(held.listings, 2) << "each download from the hole lists its page";
    EXPECT_TRUE(held.looks.isEmpty());
    // The window passes: the next poll passes the hole.
    clock.advance(kShortWindowMs + 1);
    EXPECT_TRUE(pollOnce(m_Space, task.get()));
    EXPECT_EQ(position(), QStringLiteral("8"));
    EXPECT_EQ(storedEvents(), 3);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 1);
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at 4 to 5: no messages, passed (missing on the server")), 1);
    EXPECT_EQ(log.count(QStringLiteral("junk at end of log")), 0);
}

// A hole of three slots mid-page and no listing known of it (the reader's
// knowledge forgotten, as after a restart). The look past the missing slot
// reads the page folder's stamp: a page never listed in this process is
// listed at that first look, and the hole is found at once. On a server
// whose folders give no stamp (a forwarder drops it here) each poll costs
// the GET and one look at a slot, every other one at the slot behind, the
// ones between twice as far each time (slots 5, 6, 5, then 8), and the look
// that finds a slot has the page listed. Either way the hole is then shown
// while it holds the reader and passed within two polls after the window.
TEST_F(WebDAVLogOnApache, aThreeSlotHoleNoListingNamedIsFoundByTheNextLooksAndPassedAfterTheWindow)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    struct Case {
        const char* name;
        bool stamps;
        int polls; // until the hole is listed
        QStringList looks;
    };
    const Case cases[] = {
        {"folders with stamps", true, 1, {QStringLiteral("0L/")}},
        {"folders without stamps", false, 4,
         {QStringLiteral("0L/"), QStringLiteral("5M"), QStringLiteral("6M"), QStringLiteral("5M"),
          QStringLiteral("8M")}},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovedSlotClock clock;
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        proxy.hideFolderStamps(!c.stamps);
        const QString name = QStringLiteral("H%1").arg(k);
        addSpaceAt(quint32(681 + k), name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 3);
        ++k;
        writeLogWithHole(name, 3, 10, 4, 7);
        EXPECT_TRUE(pollOnce(m_Space, task.get()));
        EXPECT_EQ(position(), QStringLiteral("4"));
        const int before = storedEvents();
        CDavSlotAges::forget();
        CLogCapture log(CLog::LL_Debug);
        const CPollCost found = pollCounting(task.get(), c.polls);
        EXPECT_EQ(position(), QStringLiteral("4"));
        EXPECT_EQ(found.looks, c.looks);
        EXPECT_EQ(found.listings, 1) << "only the look that found a change or a slot has the page listed";
        // Held by a hole the listing showed: the next look says so on the Space.
        pollOnce(m_Space, task.get());
        EXPECT_TRUE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        EXPECT_EQ(log.count(QStringLiteral("log slot 4 is still missing while later slots are there")), 1);
        EXPECT_EQ(position(), QStringLiteral("4"));
        clock.advance(kShortWindowMs + 1);
        for (int poll = 0; poll < 2 && position() != QStringLiteral("10"); ++poll)
            pollOnce(m_Space, task.get());
        EXPECT_EQ(position(), QStringLiteral("10"));
        EXPECT_EQ(storedEvents(), before + 3);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at 4 to 6: no messages, passed (missing on the server")), 1);
    }
}

// A hole of any length with any tail behind it, made while the reader waits
// at the log's end (it has looked there already): the slots from its
// position on are written, then the first ones deleted. The look at the
// page folder sees the change at the next poll and has the page listed
// (and the next page, where the hole runs to the page's end); the hole is
// shown on the Space while it holds the reader and passed within two polls
// after the window, in one log line, mid-page, at a page's end and across
// it. Nothing is passed before the window with the server's file times five
// minutes behind or ahead of its Date.
TEST_F(WebDAVLogOnApache, anyHoleWithTheLogGoingOnBehindItIsFoundByTheNextPollAndPassedAfterTheWindow)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 20;
    enum EPlace { eMidPage, ePageEnd, eAcross };
    const char* const places[] = {"mid-page", "ending at the page's end", "across the page's end"};
    int k = 0;
    for (int place = eMidPage; place <= eAcross; ++place) {
        for (int length = 1; length <= 5; ++length) {
            for (int tail = 1; tail <= 3; ++tail) {
                const qint64 from = place == eMidPage ? 3 : place == ePageEnd ? pageSize - length - tail
                                                                               : pageSize - 1 - (length - 1) / 2;
                // The age of the slots behind by the server's clock, by
                // turns: five minutes behind its Date, five minutes ahead of
                // it (which says nothing of their age), ten minutes old.
                const int ages[] = {300, -300, 600};
                const int age = ages[k % 3];
                SCOPED_TRACE(QStringLiteral("%1, %2 slots, %3 behind, file times %4 s before Date")
                                 .arg(QLatin1String(places[place]))
                                 .arg(length)
                                 .arg(tail)
                                 .arg(age)
                                 .toStdString());
                CMovedSlotClock clock;
                const QString name = QStringLiteral("Y%1").arg(k);
                addSpaceAt(quint32(700 + k), name, m_Apache.url(name + QLatin1Char('/')), from, pageSize);
                ++k;
                const auto slotPath = [&](qint64 position) {
                    return QStringLiteral("%1/log/%2L/%3M").arg(name).arg(position / pageSize).arg(position % pageSize);
                };
                for (qint64 position = 0; position < from; ++position) {
                    writeServerFile(slotPath(position), "read long ago");
                    ageServerFile(slotPath(position));
                }
                // Waiting at the log's end: two looks.
                EXPECT_TRUE(pollOnce(m_Space, task.get()));
                clock.advance(60000);
                EXPECT_TRUE(pollOnce(m_Space, task.get()));
                ASSERT_EQ(position(), QString::number(from));
                for (qint64 position = from; position < from + length + tail; ++position) {
                    writeServerFile(slotPath(position), CDavLogMessage::serialize(globalID(int(position)),
                                                                                  message(name + QString::number(position))));
                    ageServerFile(slotPath(position), age);
                }
                for (qint64 position = from; position < from + length; ++position)
                    ASSERT_TRUE(QFile::remove(m_Apache.root() + QLatin1Char('/') + slotPath(position)));
                CLogCapture log(CLog::LL_Debug);
                const int before = storedEvents();
                const CPollCost found = pollCounting(task.get(), 1);
                // At a page's last slot the look is at the next page's
                // folder: nothing comes behind that slot in its own.
                const qint64 lookedAt = from / pageSize + (from % pageSize == pageSize - 1 ? 1 : 0);
                EXPECT_EQ(found.looks, QStringList{QStringLiteral("%1L/").arg(lookedAt)});
                EXPECT_GE(found.listings, 1);
                EXPECT_EQ(position(), QString::number(from)) << "nothing passed before the window";
                EXPECT_FALSE(pollOnce(m_Space, task.get()));
                EXPECT_TRUE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
                EXPECT_EQ(log.count(QStringLiteral("log slot %1 is still missing while later slots are there").arg(from)),
                          1);
                const QString end = QString::number(from + length + tail);
                clock.advance(kShortWindowMs + 1);
                for (int poll = 0; poll < 2 && position() != end; ++poll)
                    pollOnce(m_Space, task.get());
                EXPECT_EQ(position(), end);
                EXPECT_EQ(storedEvents(), before + tail);
                EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
                EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 1);
                EXPECT_EQ(log.count(length == 1 ? QStringLiteral("corrupt log at %1: no message, passed (missing").arg(from)
                                                : QStringLiteral("corrupt log at %1 to %2: no messages, passed (missing")
                                                      .arg(from)
                                                      .arg(from + length - 1)),
                          1);
            }
        }
    }
}

// A page's last slot deleted on the server while the log goes on in the
// next page: the reader (through a forwarding server) looks into that page.
// The hole is passed once the next page's first file is older than a write
// takes, logged once, and shown on the Space while it holds the reader.
TEST_F(WebDAVLogOnApache, aDeletedLastSlotOfAPageIsPassedIntoTheNextPage)
{
    CShortWriteWindow window(kShortWindowMs);
    // The reader's clock moves only when the test moves it.
    CMovedSlotClock clock;
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const QString name = QStringLiteral("E");
    CDavPortalProxy proxy(m_Apache.url());
    ASSERT_TRUE(proxy.isListening());
    addSpaceAt(603, name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 18);
    for (qint64 slot = 18; slot < 22; ++slot)
        ASSERT_FALSE(putLog(globalID(int(slot)), message(QStringLiteral("m%1").arg(slot)), slot, 20,
                            CTransferTypes::DB_TRANSFERIN_MESSAGE, name)
                         .hasError())
            << slot;
    ASSERT_FALSE(serverFile(QStringLiteral("E/log/1L/1M")).isEmpty());
    ASSERT_TRUE(QFile::remove(m_Apache.root() + QStringLiteral("/E/log/0L/19M")));
    // The server's clock puts the next page's files in the future: that
    // says nothing of their age, and the reader's own window is not over.
    for (int i = 0; i < 2; ++i)
        ageServerFile(QStringLiteral("E/log/1L/%1M").arg(i), -600);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(pollOnce(m_Space, task.get()));
    EXPECT_EQ(position(), QStringLiteral("19"));
    EXPECT_EQ(storedEvents(), 1);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    // Held there at the second look: the poll fails with it.
    EXPECT_FALSE(pollOnce(m_Space, task.get()));
    EXPECT_EQ(position(), QStringLiteral("19"));
    EXPECT_TRUE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_EQ(log.count(QStringLiteral("log slot 19 is still missing while later slots are there")), 1);

    // Older than a write takes, by the server's clock and once the
    // reader's window is over: the hole is passed and the next page read.
    for (int i = 0; i < 2; ++i)
        ageServerFile(QStringLiteral("E/log/1L/%1M").arg(i));
    EXPECT_FALSE(pollOnce(m_Space, task.get()));
    EXPECT_EQ(position(), QStringLiteral("19"));
    clock.advance(kShortWindowMs + 1);
    EXPECT_TRUE(pollOnce(m_Space, task.get()));
    EXPECT_EQ(position(), QStringLiteral("22"));
    EXPECT_EQ(storedEvents(), 3);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at 19: no message, passed (missing on the server")), 1);
    EXPECT_EQ(log.count(QStringLiteral("missing on the server")), 1);
}

// A page deleted whole while the log goes on in the next page: the
// reader's page folder answers 404. Past the page's first slot (the reader
// read that page) the next page's folder is looked at at once, at its
// first slot (where a missing folder is mostly the log's end) within a few
// polls. Either way the hole is shown on the Space while it holds the
// reader, passed within two polls after the write window in one log line,
// and the next page read.
TEST_F(WebDAVLogOnApache, aPageDeletedWholeIsFoundWithinAFewPollsShownAndPassedAfterTheWindow)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 20;
    struct Case {
        const char* name;
        qint64 from;        // the reader's position: the page from there on goes
        int pollsToFind;    // at most, after the deletion
    };
    const Case cases[] = {
        {"mid-page", 5, 1},
        {"at the page's last slot", 19, 1},
        {"at the page's first slot", 20, CDavLogState::s_AbsentPageLookEvery},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovedSlotClock clock;
        const QString name = QStringLiteral("PD%1").arg(k);
        addSpaceAt(quint32(740 + k), name, m_Apache.url(name + QLatin1Char('/')), c.from, pageSize);
        ++k;
        const qint64 page = c.from / pageSize;
        const auto slotPath = [&](qint64 position) {
            return QStringLiteral("%1/log/%2L/%3M").arg(name).arg(position / pageSize).arg(position % pageSize);
        };
        writeReadSlots(name, c.from, pageSize);
        // Waiting at the log's end: two looks, the second the hour's listing.
        EXPECT_TRUE(pollOnce(m_Space, task.get()));
        clock.advance(60000);
        EXPECT_TRUE(pollOnce(m_Space, task.get()));
        ASSERT_EQ(position(), QString::number(c.from));
        const qint64 nextPage = (page + 1) * pageSize;
        const int tail = 3;
        for (qint64 position = c.from; position < nextPage + tail; ++position) {
            writeServerFile(slotPath(position), CDavLogMessage::serialize(globalID(int(position)),
                                                                          message(name + QString::number(position))));
            ageServerFile(slotPath(position), 300);
        }
        ASSERT_TRUE(QDir(m_Apache.root() + QStringLiteral("/%1/log/%2L").arg(name).arg(page)).removeRecursively());
        CLogCapture log(CLog::LL_Debug);
        const int before = storedEvents();
        int polls = 0;
        int listings = 0;
        while (listings == 0 && polls < 2 * CDavLogState::s_AbsentPageLookEvery) {
            listings = pollCounting(task.get(), 1).listings;
            ++polls;
        }
        EXPECT_LE(polls, c.pollsToFind);
        expectShownThenPassed(
            task.get(), [&] { clock.advance(kShortWindowMs + 1); }, c.from, nextPage - 1, nextPage + tail,
            before + tail, log);
    }
}

namespace {

// Sets a folder's modification time on the server (whole seconds).
bool setServerFolderTime(const QString& path, const QDateTime& time)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(time.toSecsSinceEpoch());
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

} // namespace

// A page folder's time of whole seconds (nginx, which gives no tag) that is
// not older than the second of the answer that showed it: a file added later
// in that second leaves it as it was. Here the folder's time lies in the
// server's future, so that any file added leaves it so (the test sets it
// back). The look that sees it again has the page listed once more: a hole
// made meanwhile is found at that poll, and passed after the window. An
// idle page so stamped costs that one listing, and no more.
TEST_F(WebDAVLogOnApache, aFolderTimeNotOlderThanItsAnswersSecondIsListedOnceMoreWhenSeenAgain)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 20;
    const qint64 from = 3;
    struct Case {
        const char* name;
        bool hole;  // slot 4 written after the first look, slot 3 never
    };
    const Case cases[] = {{"a hole made after the look", true}, {"nothing added", false}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovedSlotClock clock;
        const QString name = QStringLiteral("SS%1").arg(k);
        addSpaceAt(quint32(760 + k), name, m_Apache.url(name + QLatin1Char('/')), from, pageSize);
        ++k;
        const auto slotPath = [&](qint64 position) { return QStringLiteral("%1/log/0L/%2M").arg(name).arg(position); };
        writeReadSlots(name, from, pageSize);
        const QString folder = m_Apache.root() + QStringLiteral("/%1/log/0L").arg(name);
        const QDateTime folderTime =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentDateTimeUtc().addSecs(30).toSecsSinceEpoch(), Qt::UTC);
        ASSERT_TRUE(setServerFolderTime(folder, folderTime));
        // The first look: the page was never listed in this process.
        EXPECT_GE(pollCounting(task.get(), 1).listings, 1);
        if (c.hole) {
            const QString slot = slotPath(from + 1);
            writeServerFile(slot, CDavLogMessage::serialize(globalID(int(from + 1)), message(name)));
            ageServerFile(slot);
            ASSERT_TRUE(setServerFolderTime(folder, folderTime));
        }
        clock.advance(60000);
        CLogCapture log(CLog::LL_Debug);
        const int before = storedEvents();
        // Seen again unchanged: listed once more.
        EXPECT_GE(pollCounting(task.get(), 1).listings, 1);
        EXPECT_EQ(position(), QString::number(from));
        if (!c.hole) {
            clock.advance(60000);
            EXPECT_EQ(pollCounting(task.get(), 2).listings, 0);
            EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
            continue;
        }
        expectShownThenPassed(
            task.get(), [&] { clock.advance(kShortWindowMs + 1); }, from, from, from + 2, before + 1, log);
    }
}

// A server that keeps a folder's time from its making (rclone): the page's
// files came within the second the folder was made, so no listing shows
// the time lagging behind them, and the page's stamp stays as it is when
// a later file comes. Until a listing shows the folder's time following
// its files, a look that sees the stamp unchanged is followed by the look
// at a slot: a hole made meanwhile is found within a few polls, shown,
// and passed after the window. On an honest server (the folder's time
// after its files') the stamps are trusted from the first listing and a
// poll costs the GET and the stamp look alone.
TEST_F(WebDAVLogOnApache, aFolderTimeKeptFromItsMakingIsNotTrustedUntilItFollowsItsFiles)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 20;
    const qint64 from = 3;
    struct Case {
        const char* name;
        int folderAfterFiles;  // seconds, the folder's time after its files'
        bool keptTime;         // the folder's time set back after each file
        int looksPerIdlePoll;
    };
    const Case cases[] = {
        {"the folder's time kept from its making", 0, true, 2},
        {"an honest server", 120, false, 1},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovedSlotClock clock;
        const QString name = QStringLiteral("RC%1").arg(k);
        addSpaceAt(quint32(770 + k), name, m_Apache.url(name + QLatin1Char('/')), from, pageSize);
        ++k;
        const auto slotPath = [&](qint64 position) { return QStringLiteral("%1/log/0L/%2M").arg(name).arg(position); };
        const QDateTime made =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentDateTimeUtc().addSecs(-600).toSecsSinceEpoch(), Qt::UTC);
        for (qint64 position = 0; position < from; ++position) {
            writeServerFile(slotPath(position), "read long ago");
            ageServerFile(slotPath(position));
        }
        const QString folder = m_Apache.root() + QStringLiteral("/%1/log/0L").arg(name);
        ASSERT_TRUE(setServerFolderTime(folder, made.addSecs(c.folderAfterFiles)));
        // Waiting at the log's end: the first look lists the page, the
        // next ones cost the stamp look and, until the stamps are proven,
        // the look at a slot.
        EXPECT_TRUE(pollOnce(m_Space, task.get()));
        clock.advance(60000);
        const CPollCost idle = pollCounting(task.get(), 2);
        EXPECT_EQ(idle.listings, 0);
        EXPECT_EQ(idle.looks.size(), 2 * c.looksPerIdlePoll) << idle.looks.join(QLatin1Char(' ')).toStdString();
        if (!c.keptTime)
            continue;
        // Slot 3 never comes (deleted at once), slot 4 does, and the
        // folder's time stays at its making.
        const QString slot = slotPath(from + 1);
        writeServerFile(slot, CDavLogMessage::serialize(globalID(int(from + 1)), message(name)));
        ageServerFile(slot, 300);
        ASSERT_TRUE(setServerFolderTime(folder, made));
        CLogCapture log(CLog::LL_Debug);
        const int before = storedEvents();
        int polls = 0;
        int listings = 0;
        while (listings == 0 && polls < 4) {
            listings = pollCounting(task.get(), 1).listings;
            ++polls;
        }
        EXPECT_GE(listings, 1);
        EXPECT_LE(polls, 3);
        expectShownThenPassed(
            task.get(), [&] { clock.advance(kShortWindowMs + 1); }, from, from, from + 2, before + 1, log);
    }
}

// The look-alike of a page deleted whole: a log that really ends at a page
// boundary, its reader at the first slot of a page not begun. An idle hour
// there (a poll a minute) costs the GET and the look at the page folder a
// poll, the look at the next page's folder at every fourth, and at most
// one whole listing; nothing is passed or shown. The figures are printed
// for the benchmarks.
TEST_F(WebDAVLogOnApache, anIdleLogEndingAtAPageBoundaryStaysCheap)
{
    CMovedSlotClock clock;
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const QString name = QStringLiteral("PB");
    const int pageSize = 2000;
    addSpaceAt(750, name, m_Apache.url(name + QLatin1Char('/')), pageSize, pageSize);
    const QString page = m_Apache.root() + QStringLiteral("/PB/log/0L/");
    ASSERT_TRUE(QDir().mkpath(page));
    for (qint64 slot = 0; slot < pageSize; ++slot) {
        QFile file(page + QStringLiteral("%1M").arg(slot));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(180, 'm'));
    }
    m_Apache.own(m_Apache.root());
    CLogCapture log(CLog::LL_Debug);
    for (int hour = 0; hour < 2; ++hour) {
        m_Apache.markLog();
        const int polls = 60;
        for (int i = 0; i < polls; ++i) {
            clock.advance(60000);
            EXPECT_TRUE(pollOnce(m_Space, task.get()));
        }
        int requests = 0;
        int listings = 0;
        qint64 bytes = 0;
        for (const CApacheDav::CRequest& request : sent()) {
            ++requests;
            bytes += request.bodyBytes;
            if (request.method == "PROPFIND" && request.headers.value("Depth") == "1")
                ++listings;
        }
        std::printf("idle hour %d at a page boundary, pages of %d slots: %d requests, %d listings, %lld body bytes\n",
                    hour + 1, pageSize, requests, listings, static_cast<long long>(bytes));
        // The GET and the folder look a poll, the next page's folder now
        // and then, and the hour's listing of the page and the next.
        EXPECT_LE(requests, 2 * polls + polls / CDavLogState::s_AbsentPageLookEvery + 3);
        EXPECT_LE(listings, 2);
    }
    EXPECT_EQ(position(), QString::number(pageSize));
    EXPECT_EQ(log.count(QStringLiteral("passed")), 0);
    EXPECT_EQ(log.count(QStringLiteral("still missing")), 0);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
}

// What looks the same from inside but is no hole: a full page whose
// writers have not begun the next one (nothing there, or only a writer's
// upload under its temporary name), and a page's last slot not written
// yet. The reader waits there, listings and all, and passes nothing.
TEST_F(WebDAVLogOnApache, aPageEndWithNothingBehindItPassesNothing)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    struct Case {
        const char* name;
        qint64 written;            // slots 18 up to this one
        const char* nextPageFile;  // a file in 1L/, or none
        const char* at;            // the position the reader stays at
        int listedAfter;           // page listings after the first poll
    };
    // The page and the next are listed once past the end: by the hourly
    // listing, or at the first poll when the reader's page folder is there
    // and was never listed (the upload in the next page, once the reader
    // is there).
    const Case cases[] = {
        {"a full page, the next one not begun", 19, nullptr, "20", 2},
        {"a full page, a writer's upload in the next one", 19, "0123456789abcdef0123456789abcdef", "20", 0},
        {"a page's last slot not written yet", 18, nullptr, "19", 2},
        {"the last slot not written yet, an upload in the next page", 18, "0123456789abcdef0123456789abcdef", "19",
         2},
    };
    for (int k = 0; k < int(sizeof(cases) / sizeof(cases[0])); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("N%1").arg(k);
        addSpaceAt(quint32(610 + k), name, m_Apache.url(name + QLatin1Char('/')), 18);
        for (qint64 slot = 18; slot <= c.written; ++slot)
            ASSERT_FALSE(putLog(globalID(int(slot)), message(QStringLiteral("m%1").arg(slot)), slot, 20,
                                CTransferTypes::DB_TRANSFERIN_MESSAGE, name)
                             .hasError());
        if (c.nextPageFile) {
            const QString below = name + QStringLiteral("/log/1L/") + QLatin1String(c.nextPageFile);
            writeServerFile(below, "a message on its way");
            ageServerFile(below);
            // Its folder made with it.
            ASSERT_TRUE(setServerFolderTime(m_Apache.root() + QLatin1Char('/') + name + QStringLiteral("/log/1L"),
                                            QDateTime::currentDateTimeUtc().addSecs(-600)));
        }
        CLogCapture log(CLog::LL_Debug);
        const int before = storedEvents();
        EXPECT_TRUE(pollOnce(m_Space, task.get()));
        EXPECT_EQ(position(), QLatin1String(c.at));
        EXPECT_EQ(storedEvents(), before + int(c.written - 17));
        m_Apache.markLog();
        // Past the write window, with the look past the end that it allows.
        EXPECT_FALSE(pollUntil(task.get(), [&] { return position() != QLatin1String(c.at); }, 2));
        EXPECT_EQ(storedEvents(), before + int(c.written - 17));
        EXPECT_EQ(log.count(QStringLiteral("missing on the server")), 0);
        EXPECT_EQ(log.count(QStringLiteral("still missing")), 0);
        EXPECT_EQ(log.count(QStringLiteral("passed")), 0);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        int listings = 0;
        for (const CApacheDav::CRequest& request : sent())
            listings += request.method == "PROPFIND" && request.headers.value("Depth") == "1" ? 1 : 0;
        EXPECT_EQ(listings, c.listedAfter);
    }
}

void WebDAVLogOnApache::writeIdlePage(const QString& name, qint64 count)
{
    const QString page = m_Apache.root() + QStringLiteral("/%1/log/0L/").arg(name);
    ASSERT_TRUE(QDir().mkpath(page));
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addSecs(-600);
    for (qint64 slot = 0; slot < count; ++slot) {
        QFile file(page + QStringLiteral("%1M").arg(slot));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(180, 'm'));
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(setServerFolderTime(page, longAgo.addSecs(300)));
    m_Apache.own(m_Apache.root());
}

WebDAVLogOnApache::CHourCost WebDAVLogOnApache::idleHour(CTask* task, const std::function<void()>& minutePasses)
{
    m_Apache.markLog();
    for (int i = 0; i < 60; ++i) {
        minutePasses();
        EXPECT_TRUE(pollOnce(m_Space, task));
    }
    CHourCost cost;
    for (const CApacheDav::CRequest& request : sent()) {
        ++cost.requests;
        cost.bytes += request.bodyBytes;
        if (request.method == "PROPFIND" && request.headers.value("Depth") == "1" && request.status == 207)
            ++cost.listings;
    }
    return cost;
}

// An idle Space, polled every minute (the default interval) for two hours
// with its log's end near the end of a page of 2,000 slots: every poll
// costs the GET of its position and one small look behind it, and the
// page is listed at most once an hour. A slot deleted after those hours of
// quiet, with the log going on behind it, is passed within two polls after
// the write window; a longer hole at the page's end within four polls.
// The figures are printed for the benchmarks.
TEST_F(WebDAVLogOnApache, anIdleLogIsListedAtMostOnceAnHourAndAHoleAfterItsQuietIsPassedAtOnce)
{
    CMovedSlotClock clock;
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const QString name = QStringLiteral("Q");
    const int pageSize = 2000;
    const qint64 end = 1996;
    addSpaceAt(620, name, m_Apache.url(name + QLatin1Char('/')), end, pageSize);
    // Read long ago: only their names matter here.
    ASSERT_NO_FATAL_FAILURE(writeIdlePage(name, end));
    const QString page = m_Apache.root() + QStringLiteral("/Q/log/0L/");

    const qint64 pollMs = 60000;
    const CHourCost first = idleHour(task.get(), [&] { clock.advance(pollMs); });
    const CHourCost second = idleHour(task.get(), [&] { clock.advance(pollMs); });
    std::printf("idle Space, page of %d slots, a poll a minute: first hour %d requests, %d page listings, %lld "
                "body bytes; second hour %d requests, %d page listings, %lld body bytes\n",
                pageSize, first.requests, first.listings, static_cast<long long>(first.bytes), second.requests,
                second.listings, static_cast<long long>(second.bytes));
    EXPECT_LE(first.listings, 1);
    EXPECT_LE(second.listings, 1);
    EXPECT_EQ(position(), QString::number(end));

    // After the quiet: two messages, the first deleted on the server.
    for (qint64 slot = end; slot < end + 2; ++slot)
        ASSERT_FALSE(putLog(globalID(int(slot)), message(QStringLiteral("m%1").arg(slot)), slot, pageSize,
                            CTransferTypes::DB_TRANSFERIN_MESSAGE, name)
                         .hasError());
    ASSERT_TRUE(QFile::remove(page + QStringLiteral("%1M").arg(end)));
    const int before = storedEvents();
    clock.advance(pollMs);
    EXPECT_TRUE(pollOnce(m_Space, task.get()));
    EXPECT_EQ(position(), QString::number(end));
    // The write window passes, by the server's clock and the reader's:
    // passed within two polls after it.
    ageServerFile(QStringLiteral("Q/log/0L/%1M").arg(end + 1), 61);
    clock.advance(pollMs);
    pollOnce(m_Space, task.get());
    for (int i = 0; i < 2 && position() != QString::number(end + 2); ++i) {
        clock.advance(pollMs);
        pollOnce(m_Space, task.get());
    }
    EXPECT_EQ(position(), QString::number(end + 2));
    EXPECT_EQ(storedEvents(), before + 1);

    // A longer hole, the page's last two slots, with the log going on in
    // the next page: the small look at the page's last slot finds nothing,
    // the next one, twice as far, is at the next page's first slot and has
    // the pages listed, without waiting for the hour's listing.
    for (qint64 slot = end + 2; slot < end + 5; ++slot)
        ASSERT_FALSE(putLog(globalID(int(slot)), message(QStringLiteral("m%1").arg(slot)), slot, pageSize,
                            CTransferTypes::DB_TRANSFERIN_MESSAGE, name)
                         .hasError());
    ASSERT_FALSE(serverFile(QStringLiteral("Q/log/1L/0M")).isEmpty());
    for (qint64 slot = end + 2; slot < end + 4; ++slot)
        ASSERT_TRUE(QFile::remove(page + QStringLiteral("%1M").arg(slot)));
    ageServerFile(QStringLiteral("Q/log/1L/0M"), 61);
    int polls = 0;
    while (position() != QString::number(end + 5) && polls <= 60) {
        clock.advance(pollMs);
        pollOnce(m_Space, task.get());
        ++polls;
    }
    EXPECT_EQ(position(), QString::number(end + 5));
    EXPECT_LE(polls, 4);
    EXPECT_EQ(storedEvents(), before + 2);
    EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
}

// The small look behind the end of an idle log, answered by a server (here a
// forwarder in front of apache) with a 207 that names the missing slot with
// its 404, or names it as there while the page's listing does not: the
// first names nothing; after the second, the log goes back to the hourly
// listing. Either way an idle hour costs at most one whole listing, in the
// middle of a page of 2,000 slots and at its last slot (the look at the
// next page's first), whether the look is at the page folder's stamp (the
// forwarder leaves it) or, the stamp dropped, at the slot. The figures are
// printed for the benchmarks.
TEST_F(WebDAVLogOnApache, anIdleLogCostsAtMostOneListingAnHourWhateverTheServerAnswersToTheLook)
{
    CMovedSlotClock clock;
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 2000;
    struct Case {
        const char* name;
        CDavPortalProxy::ELookAnswer answer;
        qint64 end;
        bool hideStamps;
    };
    const Case cases[] = {
        {"named with its 404, mid-page", CDavPortalProxy::eLookNamedMissing, 1996, false},
        {"named with its 404, at the page's last slot", CDavPortalProxy::eLookNamedMissing, 1999, false},
        {"named as there, mid-page", CDavPortalProxy::eLookNamedThere, 1996, false},
        {"named as there, at the page's last slot", CDavPortalProxy::eLookNamedThere, 1999, false},
        {"named with its 404, mid-page, no folder stamps", CDavPortalProxy::eLookNamedMissing, 1996, true},
        {"named with its 404, at the page's last slot, no folder stamps", CDavPortalProxy::eLookNamedMissing, 1999,
         true},
        {"named as there, mid-page, no folder stamps", CDavPortalProxy::eLookNamedThere, 1996, true},
        {"named as there, at the page's last slot, no folder stamps", CDavPortalProxy::eLookNamedThere, 1999, true},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavSlotAges::forget();
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        proxy.answerLooks(c.answer);
        proxy.hideFolderStamps(c.hideStamps);
        const QString name = QStringLiteral("L%1").arg(k);
        addSpaceAt(quint32(660 + k), name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), c.end, pageSize);
        ++k;
        ASSERT_NO_FATAL_FAILURE(writeIdlePage(name, c.end));
        // The look at a slot that lies costs the one listing that finds it
        // out, once; every other hour at most the hour's listing.
        const bool lies = c.answer == CDavPortalProxy::eLookNamedThere;
        for (int hour = 0; hour < (lies ? 2 : 1); ++hour) {
            const CHourCost cost = idleHour(task.get(), [&] { clock.advance(60000); });
            std::printf("idle hour %d, the look %s: %d requests, %d page listings, %lld body bytes\n", hour + 1,
                        c.name, cost.requests, cost.listings, static_cast<long long>(cost.bytes));
            EXPECT_LE(cost.listings, lies && hour == 0 ? 2 : 1) << hour;
        }
        EXPECT_EQ(position(), QString::number(c.end));
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    }
}

namespace {

int eventsOfSpace(quint32 id)
{
    return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin WHERE SpaceID = %1").arg(id)).toInt();
}

} // namespace

// A writer back from offline whose target is a hole at a page's end that the
// other members have passed: the page's last slot gone with the log going on
// in the next page, the last two gone over the page's end, those and the
// next page's first gone, and the writer far behind with the page's last two
// gone. Its message lands behind the log's last slot, where the member that
// passed the hole reads it (once more in the hole where its MOVE landed
// first: no listing showed the hole before it), and each member takes it
// in once.
TEST_F(WebDAVLogOnApache, aWriterAtAHoleAtAPageEndWritesWhereTheOtherMembersRead)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 20;
    struct Case {
        const char* name;
        int written;        // slots 0 .. written - 1 written by the other member, who read them
        QList<int> holes;   // deleted since
        int from;           // the writer's stored position
    };
    const Case cases[] = {
        {"the page's last slot gone, the log going on in the next page", 22, {19}, 19},
        {"the page's last two slots gone, over the page's end", 22, {18, 19}, 18},
        {"the last two and the next page's first gone", 23, {18, 19, 20}, 18},
        {"the writer far behind, the page's last two gone", 22, {18, 19}, 5},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavSlotAges::forget();
        const QString name = QStringLiteral("PE%1").arg(k);
        const quint32 held = quint32(790 + 2 * k);
        const quint32 passed = held + 1;
        addSpaceAt(held, name, m_Apache.url(name + QLatin1Char('/')), c.from, pageSize);
        ASSERT_NO_FATAL_FAILURE(addMemberAt(passed, m_Apache.url(name + QLatin1Char('/')), c.written, pageSize));
        ++k;
        const auto slotPath = [&](qint64 position) { return logSlot(name, position, pageSize); };
        writeMessages(name, 0, c.written, pageSize);
        for (const int hole : c.holes)
            ASSERT_TRUE(QFile::remove(m_Apache.root() + QLatin1Char('/') + slotPath(hole)));
        const QByteArray mine = message(QStringLiteral("a%1").arg(k));
        ASSERT_FALSE(putLog(globalID(900 + k), mine, c.from, pageSize, CTransferTypes::DB_TRANSFERIN_MESSAGE, name)
                         .hasError());
        int behind = 0;
        qint64 at = -1;
        for (qint64 position = c.written; position < c.written + 3; ++position) {
            if (serverFile(slotPath(position)).endsWith(mine)) {
                ++behind;
                at = position;
            }
        }
        ASSERT_EQ(behind, 1) << "once behind the log's last slot";
        // The member that passed the hole reads it there.
        m_Space = m_World->space(passed);
        EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QString::number(at + 1); }));
        EXPECT_EQ(eventsOfSpace(passed), 1);
        // The writer's own reader reads up to it, past the hole, and takes
        // it in once.
        m_Space = m_World->space(held);
        EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QString::number(at + 1); }));
        int others = 0;
        for (int n = c.from; n < c.written; ++n)
            others += c.holes.contains(n) ? 0 : 1;
        EXPECT_EQ(eventsOfSpace(held), others + 1);
    }
}

// A reader at a page's last slot, missing, with the log going on in the
// next page, which changes nothing of its own page: the look there is at
// the next page's folder, so the hole is found at the next poll, shown while
// it holds the reader, and passed within two polls after the window. So
// when the next page already held a writer's upload as the reader came, and
// its first slot came later. The look-alike, a page's last slot not written
// yet with nothing in the next page, costs one small look a poll and passes
// nothing.
TEST_F(WebDAVLogOnApache, aMissingLastSlotOfAPageWithTheLogGoingOnInTheNextIsFoundAtTheNextPoll)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 20;
    const qint64 from = pageSize - 1;
    struct Case {
        const char* name;
        bool uploadFirst;   // a writer's temporary in the next page before the reader came
        int written;        // slots of the next page written while the reader waits
    };
    const Case cases[] = {
        {"the next page begun while the reader waits", false, 2},
        {"a slot made in the next page beside an upload", true, 1},
        {"nothing in the next page", false, 0},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMovedSlotClock clock;
        const QString name = QStringLiteral("LS%1").arg(k);
        addSpaceAt(quint32(800 + k), name, m_Apache.url(name + QLatin1Char('/')), from, pageSize);
        ++k;
        writeReadSlots(name, from, pageSize);
        if (c.uploadFirst) {
            const QString upload = name + QStringLiteral("/log/1L/0123456789abcdef0123456789abcdef");
            writeServerFile(upload, "a message on its way");
            ageServerFile(upload);
            ASSERT_TRUE(setServerFolderTime(m_Apache.root() + QLatin1Char('/') + name + QStringLiteral("/log/1L"),
                                            QDateTime::currentDateTimeUtc().addSecs(-600)));
        }
        // Waiting at the page's last slot: a look a poll, at the next page,
        // and the hour's listing of the page and the next.
        const CPollCost waiting = pollCounting(task.get(), 1);
        clock.advance(60000);
        const CPollCost later = pollCounting(task.get(), 2);
        EXPECT_EQ(waiting.looks, QStringList{QStringLiteral("1L/")});
        EXPECT_LE(waiting.listings + later.listings, 2);
        EXPECT_LE(later.looks.size(), 2);
        ASSERT_EQ(position(), QString::number(from));
        CLogCapture log(CLog::LL_Debug);
        const int before = storedEvents();
        writeMessages(name, pageSize, pageSize + c.written, pageSize, 300);
        // One small look (at the next page's folder, or now and then at its
        // first slot).
        const CPollCost next = pollCounting(task.get(), 1);
        EXPECT_EQ(next.looks.size(), 1);
        if (c.written == 0) {
            EXPECT_EQ(next.listings, 0);
            EXPECT_FALSE(pollUntil(task.get(), [&] { return position() != QString::number(from); }, 2));
            EXPECT_EQ(log.count(QStringLiteral("passed")), 0);
            EXPECT_EQ(log.count(QStringLiteral("still missing")), 0);
            EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
            continue;
        }
        EXPECT_GE(next.listings, 2) << "the page and the next";
        expectShownThenPassed(
            task.get(), [&] { clock.advance(kShortWindowMs + 1); }, from, from, pageSize + c.written,
            before + c.written, log);
    }
}

// One file named past a page's end, or with a name shaped like a slot's that
// no writer makes, put into page 0 of a page of 2,000, one name at a time: it
// is no position. Two members' next messages reach each other within two
// polls every time, no writer goes past the page's end, and each name is
// told once in the log, however often it is listed.
TEST_F(WebDAVLogOnApache, aNamePastThePageEndOrNoSlotsNameMovesNoWriterAwayFromTheReaders)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 2000;
    const QString name = QStringLiteral("NP");
    const quint32 a = 820;
    const quint32 b = 821;
    addSpaceAt(a, name, m_Apache.url(name + QLatin1Char('/')), 0, pageSize);
    ASSERT_NO_FATAL_FAILURE(addMemberAt(b, m_Apache.url(name + QLatin1Char('/')), 0, pageSize));
    const auto positionOf = [&](quint32 id) {
        return m_World->space(id)->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE).toLongLong();
    };
    const auto poll = [&](quint32 id) { pollOnce(m_World->space(id), task.get()); };
    const auto write = [&](quint32 id, int n) {
        return putLog(globalID(n), message(QStringLiteral("m%1").arg(n)), positionOf(id), pageSize,
                      CTransferTypes::DB_TRANSFERIN_MESSAGE, name);
    };
    CLogCapture log(CLog::LL_Debug);
    int n = 0;
    ASSERT_FALSE(write(a, n++).hasError());
    poll(a);
    poll(b);
    const char* const names[] = {"2000M", "6007M", "4294967295M", "00012M", "-1M"};
    for (const char* stray : names) {
        SCOPED_TRACE(stray);
        const QString path = name + QStringLiteral("/log/0L/") + QLatin1String(stray);
        writeServerFile(path, QByteArray(64, 'j'));
        ageServerFile(path);
        for (int round = 0; round < 2; ++round) {
            // Each reader at the log's end sees the page change and lists it.
            poll(a);
            poll(b);
            const quint32 writer = round == 0 ? a : b;
            const quint32 reader = round == 0 ? b : a;
            const int before = eventsOfSpace(reader);
            const qint64 end = positionOf(writer);
            ASSERT_FALSE(write(writer, n).hasError());
            EXPECT_TRUE(serverFile(name + QStringLiteral("/log/0L/%1M").arg(end)).startsWith("1.0,XX," + globalID(n)))
                << "the message at the log's end, slot " << end;
            ++n;
            for (int p = 0; p < 2 && eventsOfSpace(reader) == before; ++p)
                poll(reader);
            EXPECT_EQ(eventsOfSpace(reader), before + 1) << "round " << round;
        }
        EXPECT_EQ(log.count(QStringLiteral("no slot of it, passed as no position: %1 in ").arg(QLatin1String(stray))),
                  1);
    }
    EXPECT_FALSE(QDir(m_Apache.root() + QLatin1Char('/') + name + QStringLiteral("/log/1L")).exists());
    EXPECT_EQ(log.count(QStringLiteral("corrupt log")), 0);
    EXPECT_FALSE(m_World->space(a)->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_FALSE(m_World->space(b)->hasSpaceError(CSpace::E_ERROR_MESSAGE));
}

// A page folder whose stamp is new at every look (a forwarder that makes one
// up once its stamps were seen steady), nothing written, an hour of polls a
// minute at slot 1,996 of 2,000: at most two whole listings (the page never
// listed in this process, and the first change, believed at once), and the
// stamps are soon given up for the looks at slots. And the other way: a stamp that stays as it was while a slot came
// behind a missing one (a folder time set back, as a server that keeps it
// from the folder's making, once its stamps were proven): every fourth look
// is at a slot, so the hole is found within four polls, shown while it
// holds the reader, and passed after the window. The figures are printed
// for the benchmarks.
TEST_F(WebDAVLogOnApache, aStampThatChangesAtEveryLookOrNeverStillCostsAnHourlyListingAndHidesNoHole)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    {
        CMovedSlotClock clock;
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        // The server's own stamp at the first two looks, so that it is seen
        // steady and a change is believed at once; a new one at each after.
        proxy.newFolderStampEachLook(true, 2);
        const QString name = QStringLiteral("NS");
        const int pageSize = 2000;
        const qint64 end = 1996;
        addSpaceAt(830, name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), end, pageSize);
        ASSERT_NO_FATAL_FAILURE(writeIdlePage(name, end));
        CLogCapture log(CLog::LL_Debug);
        const CHourCost cost = idleHour(task.get(), [&] { clock.advance(60000); });
        std::printf("idle hour, a new folder stamp at every look: %d requests, %d page listings, %lld body bytes\n",
                    cost.requests, cost.listings, static_cast<long long>(cost.bytes));
        EXPECT_LE(cost.listings, 2);
        // The GET and one look a poll; each listing with the next page's.
        EXPECT_LE(cost.requests, 2 * 60 + 2 * 2);
        EXPECT_EQ(log.count(QStringLiteral("stamps do not follow their files")), 1);
        EXPECT_EQ(position(), QString::number(end));
    }

    CMovedSlotClock clock;
    const QString name = QStringLiteral("FS");
    const qint64 from = 3;
    addSpaceAt(831, name, m_Apache.url(name + QLatin1Char('/')), from, 20);
    const auto slotPath = [&](qint64 position) { return QStringLiteral("%1/log/0L/%2M").arg(name).arg(position); };
    const QDateTime made =
        QDateTime::fromSecsSinceEpoch(QDateTime::currentDateTimeUtc().addSecs(-600).toSecsSinceEpoch(), Qt::UTC);
    for (qint64 position = 0; position < from; ++position) {
        writeServerFile(slotPath(position), "read long ago");
        ageServerFile(slotPath(position));
    }
    // An honest folder time first: after its files', so the stamps are
    // proven and an unchanged one is believed.
    const QString folder = m_Apache.root() + QStringLiteral("/%1/log/0L").arg(name);
    ASSERT_TRUE(setServerFolderTime(folder, made.addSecs(120)));
    EXPECT_TRUE(pollOnce(m_Space, task.get()));
    clock.advance(60000);
    EXPECT_EQ(pollCounting(task.get(), 1).looks, QStringList{QStringLiteral("0L/")});
    // Slot 3 never comes, slot 4 does, and the folder's stamp stays.
    writeServerFile(slotPath(from + 1), CDavLogMessage::serialize(globalID(int(from + 1)), message(name)));
    ageServerFile(slotPath(from + 1), 300);
    ASSERT_TRUE(setServerFolderTime(folder, made.addSecs(120)));
    CLogCapture log(CLog::LL_Debug);
    const int before = storedEvents();
    int polls = 0;
    int listings = 0;
    while (listings == 0 && polls < 2 * CDavLogState::s_SlotLookEvery) {
        listings = pollCounting(task.get(), 1).listings;
        ++polls;
    }
    EXPECT_GE(listings, 1);
    EXPECT_LE(polls, CDavLogState::s_SlotLookEvery);
    expectShownThenPassed(
        task.get(), [&] { clock.advance(kShortWindowMs + 1); }, from, from, from + 2, before + 1, log);
}

// A Space deleted on the server and made again under its name in the same
// run: what this program knew of the old log's end holds nothing for the
// new one. Whether the new log was made by another member's program (and
// this one writes first, or reads first) or by this one, the first message
// goes to slot 0, where the readers start, and no gap is passed. The
// look-alike, a log of several full pages read from slot 0 by a new
// member, keeps what it knows: its writer goes on behind the last slot.
TEST_F(WebDAVLogOnApache, aLogMadeAgainUnderItsNameStartsAtSlotZeroForItsWriters)
{
    CShortWriteWindow window(kShortWindowMs);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const int pageSize = 20;
    struct Case {
        const char* name;
        bool byThisProgram;
        bool readFirst;
    };
    const Case cases[] = {
        {"made again elsewhere, written first", false, false},
        {"made again elsewhere, read first", false, true},
        {"made again by this program", true, false},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavSlotAges::forget();
        const QString name = QStringLiteral("MA%1").arg(k);
        addSpaceAt(quint32(840 + 2 * k), name, m_Apache.url(name + QLatin1Char('/')), 0, pageSize);
        // The old log: 58 messages over three pages, read to its end.
        writeMessages(name, 0, 58, pageSize);
        EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QStringLiteral("58"); }));
        // Deleted on the server, and made again.
        ASSERT_TRUE(QDir(m_Apache.root() + QLatin1Char('/') + name).removeRecursively());
        if (c.byThisProgram) {
            ASSERT_TRUE(createSpace(name));
        } else {
            ASSERT_TRUE(QDir().mkpath(m_Apache.root() + QLatin1Char('/') + name + QStringLiteral("/log")));
            ASSERT_TRUE(QDir().mkpath(m_Apache.root() + QLatin1Char('/') + name + QStringLiteral("/data")));
            m_Apache.own(m_Apache.root());
        }
        const quint32 fresh = quint32(841 + 2 * k);
        ++k;
        ASSERT_NO_FATAL_FAILURE(addMemberAt(fresh, m_Apache.url(name + QLatin1Char('/')), 0, pageSize));
        m_Space = m_World->space(fresh);
        CLogCapture log(CLog::LL_Debug);
        if (c.readFirst)
            EXPECT_TRUE(pollOnce(m_Space, task.get()));
        const QByteArray mine = message(QStringLiteral("new"));
        ASSERT_FALSE(putLog(globalID(500), mine, 0, pageSize, CTransferTypes::DB_TRANSFERIN_MESSAGE, name).hasError());
        EXPECT_TRUE(serverFile(name + QStringLiteral("/log/0L/0M")).endsWith(mine));
        EXPECT_FALSE(QDir(m_Apache.root() + QLatin1Char('/') + name + QStringLiteral("/log/2L")).exists());
        EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QStringLiteral("1"); }));
        EXPECT_EQ(eventsOfSpace(fresh), 1);
        EXPECT_EQ(log.count(QStringLiteral("corrupt log")), 0);
    }

    // A new member of a log of three full pages and a few slots more reads
    // it from slot 0 and writes behind its end.
    CDavSlotAges::forget();
    const QString name = QStringLiteral("FP");
    addSpaceAt(860, name, m_Apache.url(name + QLatin1Char('/')), 0, pageSize);
    writeMessages(name, 0, 3 * pageSize + 4, pageSize);
    EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QString::number(3 * pageSize + 4); }));
    EXPECT_EQ(eventsOfSpace(860), 3 * pageSize + 4);
    const QByteArray mine = message(QStringLiteral("behind"));
    ASSERT_FALSE(putLog(globalID(600), mine, 0, pageSize, CTransferTypes::DB_TRANSFERIN_MESSAGE, name).hasError());
    EXPECT_TRUE(serverFile(name + QStringLiteral("/log/3L/4M")).endsWith(mine));
}

// A proxy that answers a slot the listing names small with more than any
// message has: the answer is refused, the slot read again (at once when
// later slots were read before it, else at the next poll) and its message
// taken in. Only when it stays so does the Space show it.
TEST_F(WebDAVLogOnApache, aListedSmallSlotAnsweredOverLongIsReadAgainAndShownOnlyIfItStaysSo)
{
    struct Case {
        const char* name;
        int slot;     // answered over-long
        int times;    // how often
        int polls;    // until both messages are in
        bool shown;   // the Space showed an error on the way
    };
    const Case cases[] = {
        {"the first slot, once", 0, 1, 2, false},
        {"a later slot, once", 1, 1, 1, false},
        {"the first slot, twice", 0, 2, 3, true},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        const QString name = QStringLiteral("O%1").arg(++space);
        addSpaceAt(quint32(500 + space), name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 0);
        for (int n = 0; n < 2; ++n)
            writeServerFile(QStringLiteral("%1/log/0L/%2M").arg(name).arg(n),
                            CDavLogMessage::serialize(globalID(n), message(QStringLiteral("m%1").arg(n))));
        const QString slotPath = QStringLiteral("/log/0L/%1M").arg(c.slot);
        proxy.answerOverLong(slotPath, 5 * 1024 * 1024, c.times);
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        bool shown = false;
        int polls = 0;
        while (position() != QStringLiteral("2") && polls < 5) {
            CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
            poller.process(-1);
            ++polls;
            shown = shown || m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE);
            // Never passed: the position stays before it until it is read.
            if (position() != QStringLiteral("2"))
                EXPECT_LE(position().toInt(), c.slot);
        }
        EXPECT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(storedEvents(), before + 2);
        EXPECT_EQ(polls, c.polls);
        EXPECT_EQ(shown, c.shown);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        EXPECT_EQ(proxy.gets(slotPath), c.times + 1);
        EXPECT_GE(log.count(QStringLiteral("refused answer of more than 4194304 bytes")), c.times);
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0);
    }
}

// A server that stopped giving sizes in its listings (the forwarder drops
// them here): a file far larger than any message at a slot is junk all the
// same, passed at once when left there long ago, else once it has stayed so
// for longer than a write takes; while it holds the reader the Space says
// why. A message a proxy answers over-long once is read again at the next
// poll, never passed.
TEST_F(WebDAVLogOnApache, aSlotTooLargeOnAServerListingNoSizesIsPassedOnceOldAndShownWhileHeld)
{
    const QByteArray big(5 * 1024 * 1024, 'j');
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    const auto setUp = [&](CDavPortalProxy& proxy, bool junk, bool old) {
        const QString name = QStringLiteral("N%1").arg(++space);
        addSpaceAt(quint32(900 + space), name, proxy.url(m_Apache.url(name + QLatin1Char('/'))), 0);
        const QString slot = name + QStringLiteral("/log/0L/%1M");
        writeServerFile(slot.arg(0), junk ? big : CDavLogMessage::serialize(globalID(10 * space), message(QStringLiteral("m0"))));
        if (old)
            ageServerFile(slot.arg(0));
        writeServerFile(slot.arg(1), CDavLogMessage::serialize(globalID(10 * space + 1), message(QStringLiteral("m1"))));
        proxy.dropListedSizes(true);
    };
    const auto poll = [&] {
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        poller.process(-1);
        return poller.m_LastResult;
    };
    {
        SCOPED_TRACE("junk left there long ago");
        CMovedSlotClock slotClock;
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        setUp(proxy, true, true);
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        // Old by the server's clock, just seen by the reader's: passed at
        // the first poll after the window.
        poll();
        EXPECT_EQ(position(), QStringLiteral("0"));
        slotClock.advance(CDavSlotAges::writeWindowMs() + 1000);
        EXPECT_FALSE(poll().hasError());
        EXPECT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(storedEvents(), before + 1);
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at 0: no message, passed")), 1);
        EXPECT_LE(proxy.bodyBytes(QStringLiteral("/log/0L/0M")), CDavLogMessage::s_MaxFileBytes);
    }
    {
        SCOPED_TRACE("a message a proxy answered over-long once");
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        setUp(proxy, false, false);
        proxy.answerOverLong(QStringLiteral("/log/0L/0M"), 5 * 1024 * 1024, 1);
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        poll();
        EXPECT_EQ(position(), QStringLiteral("0"));
        EXPECT_EQ(log.count(QStringLiteral("the server lists it without its size")), 1);
        poll();
        EXPECT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(storedEvents(), before + 2);
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    }
    {
        SCOPED_TRACE("junk just written");
        const qint64 windowMs = 4000;
        CShortWriteWindow window(windowMs);
        CDavPortalProxy proxy(m_Apache.url());
        ASSERT_TRUE(proxy.isListening());
        QElapsedTimer sinceWritten;
        sinceWritten.start();
        setUp(proxy, true, false);
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        poll();
        EXPECT_EQ(position(), QStringLiteral("0"));
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        // Held at the next look too: the Space shows it, in words.
        const ATransfer held = poll();
        EXPECT_EQ(position(), QStringLiteral("0"));
        EXPECT_TRUE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
        EXPECT_EQ(held.getProtocolError(), ATransfer::eProtocolListingWithoutSizes);
        EXPECT_EQ(m_Space->getSpaceErrorMessage(), QStringLiteral("The server's folder listings give no file sizes"));
        EXPECT_TRUE(held.getStatus().m_ErrorString.contains(QStringLiteral("without its size")))
            << held.getStatus().m_ErrorString.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("larger than the server lists it")), 0);

        EXPECT_TRUE(pollUntil(task.get(), [&] { return position() == QStringLiteral("2"); }, 20));
        EXPECT_GE(sinceWritten.elapsed(), windowMs - 1000);
        EXPECT_EQ(storedEvents(), before + 1);
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at 0: no message, passed")), 1);
        EXPECT_FALSE(m_Space->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    }
}

// A file that holds no message yet, not long there, is passed only on the
// evidence of a message that opens with the Space's key later in its page,
// behind the ten slots of one download too. Bytes that merely have a
// message's header vouch for nothing: on a server that moves without a lock
// the slot may still be being written.
TEST_F(WebDAVLogOnApache, aMessageLaterInThePageVouchesForSlotsBeforeItBytesShapedLikeOneDoNot)
{
    struct Case {
        const char* name;
        int junk;             // young files without a message from slot 0 on
        QByteArray content;   // of each
        bool forged;          // then a file shaped like a message that opens under no key
        QString after;        // the position after one poll
        int stored;
    };
    const Case cases[] = {
        {"ten, then a message", 10, "no separator", false, QStringLiteral("11"), 1},
        {"twelve, then a message", 12, "1.0,XX,;", false, QStringLiteral("13"), 1},
        {"one being written, then bytes shaped like a message", 1, "1.0,XX,GGGG", true, QStringLiteral("0"), 0},
        {"ten being written, then bytes shaped like a message", 10, "", true, QStringLiteral("0"), 0},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("V%1").arg(++space);
        addSpaceAt(quint32(500 + space), name, m_Apache.url(name + QLatin1Char('/')), 0);
        for (int i = 0; i < c.junk; ++i)
            writeServerFile(QStringLiteral("%1/log/0L/%2M").arg(name).arg(i), c.content);
        const QString behind = QStringLiteral("%1/log/0L/%2M").arg(name).arg(c.junk);
        writeServerFile(behind, c.forged ? forgedMessage()
                                         : CDavLogMessage::serialize(globalID(space), message(QStringLiteral("behind"))));
        // Bytes shaped like a message, left there long before: they may be
        // passed themselves, but vouch for no slot before them.
        if (c.forged)
            ageServerFile(behind);
        const int before = storedEvents();
        CLogCapture log(CLog::LL_Debug);
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        EXPECT_FALSE(poller.m_LastResult.hasError()) << poller.m_LastResult.toString().toStdString();
        EXPECT_EQ(position(), c.after);
        EXPECT_EQ(storedEvents(), before + c.stored);
        if (!c.forged)
            continue;
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0);
        // The message being written arrives and is read.
        writeServerFile(QStringLiteral("%1/log/0L/0M").arg(name),
                        CDavLogMessage::serialize(globalID(100 + space), message(QStringLiteral("written"))));
        CDavPoller again(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(again.process(-1));
        EXPECT_EQ(storedEvents(), before + 1);
        EXPECT_NE(position(), QStringLiteral("0"));
    }
}

// A writer's MOVE on a server that copies shows its slot empty for a
// moment. Anyone who writes the log folder can put behind it a copy of an
// earlier message under a fresh ID (or its own), or a message in the old
// container, whose bytes open by chance now and then: none of them vouches
// for the empty slot, which waits, and the message that lands there
// arrives. A new message behind it does vouch for it at once.
TEST_F(WebDAVLogOnApache, aCopyOfAnEarlierMessageVouchesForNoSlotBeforeIt)
{
    enum EBehind { eCopyUnderAFreshID, eCopyUnderItsOwnID, eLegacyForm, eNewMessage };
    struct Case {
        const char* name;
        EBehind behind;
        bool waits;       // the empty slot waits for its message
        int stored;       // events taken in from slot 2 on, in the end
    };
    const Case cases[] = {
        {"a copy of an earlier message under a fresh ID", eCopyUnderAFreshID, true, 1},
        {"a copy of an earlier message under its own ID", eCopyUnderItsOwnID, true, 1},
        {"a message in the old container", eLegacyForm, true, 2},
        {"a new message", eNewMessage, false, 1},
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    int space = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("E%1").arg(++space);
        addSpaceAt(quint32(800 + space), name, m_Apache.url(name + QLatin1Char('/')), 0);
        const QString slot = name + QStringLiteral("/log/0L/%1M");
        const QByteArray earlier = message(QStringLiteral("earlier"));
        writeServerFile(slot.arg(0), CDavLogMessage::serialize(globalID(1000 * space), earlier));
        writeServerFile(slot.arg(1), CDavLogMessage::serialize(globalID(1000 * space + 1), message(QStringLiteral("m1"))));
        CDavPoller first(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        ASSERT_TRUE(first.process(-1));
        ASSERT_EQ(position(), QStringLiteral("2"));
        const int before = storedEvents();

        writeServerFile(slot.arg(2), QByteArray());
        const QByteArray fresh = globalID(1000 * space + 50);
        QByteArray behind;
        switch (c.behind) {
        case eCopyUnderAFreshID:
            behind = CDavLogMessage::serialize(fresh, earlier);
            break;
        case eCopyUnderItsOwnID:
            behind = CDavLogMessage::serialize(globalID(1000 * space), earlier);
            break;
        case eLegacyForm:
            behind = CDavLogMessage::serialize(
                fresh, legacyLogMessage(memberEventMessages(QDateTime::currentDateTimeUtc()).at(1).plain));
            break;
        case eNewMessage:
            behind = CDavLogMessage::serialize(fresh, message(QStringLiteral("new")));
            break;
        }
        writeServerFile(slot.arg(3), behind);
        CLogCapture log(CLog::LL_Debug);
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        if (!c.waits) {
            EXPECT_EQ(position(), QStringLiteral("4"));
            EXPECT_EQ(storedEvents(), before + c.stored);
            EXPECT_EQ(log.count(QStringLiteral("corrupt log at 2: no message, passed")), 1);
            continue;
        }
        EXPECT_EQ(position(), QStringLiteral("2"));
        EXPECT_EQ(storedEvents(), before);
        EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 0);
        // Looking at bytes that are no message yet drops nothing.
        EXPECT_EQ(log.count(QStringLiteral("Failed to decrypt, discarding message")), 0);

        // The writer's MOVE ends: its message arrives, and the copy behind
        // it changes nothing.
        writeServerFile(slot.arg(2), CDavLogMessage::serialize(globalID(1000 * space + 2), message(QStringLiteral("m2"))));
        CDavPoller again(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(again.process(-1));
        EXPECT_EQ(position(), QStringLiteral("4"));
        EXPECT_EQ(storedEvents(), before + c.stored);
    }
}

// A page of 2,000 files that hold no message, left there long ago (anyone
// who may write the log folder can fill one), then a message on the next
// page: the listing names every one of them, so once the first poll has
// seen them and the write window has passed on the reader's clock too (no
// message in their page vouches for them), they are passed at the
// server's pace with short pauses, not a hundred per poll interval. The
// polls are run one after the other here; the waits the poller asks for
// between them are added to the time they took.
TEST_F(WebDAVLogOnApache, aPageOfListedJunkPassesWithinTwoPollIntervals)
{
    CMovedSlotClock slotClock;
    const int pageSize = 2000;
    const QString name = QStringLiteral("Junk");
    ASSERT_TRUE(createSpace(name));
    ASSERT_TRUE(m_World->addSpace(
        700, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
              {QStringLiteral("LogPosition"), QStringLiteral("0")},
              {QStringLiteral("LogPageSize"), pageSize},
              {QStringLiteral("URL"), spaceUrl(name).toLogicalProtocolString(CTransferUrl::AllComponents)}}));
    m_Space = m_World->space(700);
    ASSERT_TRUE(m_Space);
    const QString page = m_Apache.root() + QLatin1Char('/') + name + QStringLiteral("/log/0L/");
    ASSERT_TRUE(QDir().mkpath(page));
    const QDateTime longAgo = QDateTime::currentDateTimeUtc().addSecs(-600);
    for (int i = 0; i < pageSize; ++i) {
        QFile file(page + QStringLiteral("%1M").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("junk without a header") > 0 && file.flush());
        ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }
    writeServerFile(name + QStringLiteral("/log/1L/0M"),
                    CDavLogMessage::serialize(globalID(1), message(QStringLiteral("behind the junk"))));
    const qint64 interval = m_Space->getPollInterval();
    const int before = storedEvents();

    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    CLogCapture log;
    {
        // The first sight: nothing passed on the server's clock alone.
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        EXPECT_EQ(position(), QStringLiteral("0"));
    }
    slotClock.advance(CDavSlotAges::writeWindowMs() + 1000);
    QElapsedTimer clock;
    clock.start();
    qint64 waited = 0;
    int polls = 0;
    while (storedEvents() == before && clock.elapsed() + waited < 3 * interval) {
        CDavPoller poller(m_Space, task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        EXPECT_TRUE(poller.process(-1));
        ASSERT_FALSE(poller.m_LastResult.hasError()) << poller.m_LastResult.toString().toStdString();
        ++polls;
        if (storedEvents() == before)
            waited += poller.m_NextPollInterval;
    }
    const qint64 took = clock.elapsed();
    std::printf("[ junk     ] %d polls, %lld ms of requests and %lld ms of waits (poll interval %lld ms)\n", polls,
                static_cast<long long>(took), static_cast<long long>(waited), static_cast<long long>(interval));
    EXPECT_EQ(storedEvents(), before + 1);
    EXPECT_EQ(position(), QString::number(pageSize + 1));
    EXPECT_LT(took + waited, 2 * interval);
    // The run is logged once, not once a download.
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at 0 to")), 1);
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at")), 1);
}

TEST_F(WebDAVLogOnApache, aPageSizeBelowOneSetsTheSpaceInErrorAndSendsNothing)
{
    ASSERT_TRUE(m_World->addSpace(4, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                                       {QStringLiteral("LogPosition"), QStringLiteral("5")},
                                       {QStringLiteral("LogPageSize"), 0}}));
    QSharedPointer<CSpace> broken = m_World->space(4);
    ASSERT_TRUE(broken);
    m_Apache.markLog();
    CLogCapture log(CLog::LL_Debug);
    CDAV2 protocol;
    const ATransfer result = run(protocol, [&] {
        protocol.getLog(broken, spaceUrl(), QSharedPointer<CDAV2::CDAVLogPos>::create(5, 10), CPath(),
                        CTransferTypes::DB_TRANSFERIN_MESSAGE);
    });
    EXPECT_EQ(result.getProtocolError(), ATransfer::eProtocolReadingSource);
    EXPECT_TRUE(broken->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_TRUE(sent().isEmpty());
}

namespace {

// Locks that live seconds only, so that a MOVE held past its lock takes
// seconds, not the minutes of a real congestion.
class CShortLocks
{
public:
    explicit CShortLocks(int seconds) { CWebDavLock::setLockSeconds(seconds); }
    ~CShortLocks() { CWebDavLock::setLockSeconds(CWebDavLock::s_LockSeconds); }
    CShortLocks(const CShortLocks&) = delete;
    CShortLocks& operator=(const CShortLocks&) = delete;
};

// One request straight to apache as alice (another writer's program): the
// status, and the lock token of a LOCK's answer.
int apacheRequest(const CApacheDav& apache, const QByteArray& method, const QString& path,
                  const QMap<QByteArray, QByteArray>& headers, QByteArray* lockToken = nullptr)
{
    const QByteArray body = method != "LOCK" ? QByteArray()
                                             : "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                               "<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/></D:lockscope>"
                                               "<D:locktype><D:write/></D:locktype></D:lockinfo>";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, apache.port());
    if (!socket.waitForConnected(30000))
        return 0;
    QByteArray head = method + ' ' + QUrl(QStringLiteral("/dav/") + path).toEncoded() +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nAuthorization: Basic " +
                      QByteArray("alice:s3cret pw").toBase64() + "\r\n";
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        head += it.key() + ": " + it.value() + "\r\n";
    socket.write(head + "\r\n" + body);
    QByteArray answer;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(30000))
        answer += socket.readAll();
    answer += socket.readAll();
    const int headEnd = answer.indexOf("\r\n\r\n");
    for (const QByteArray& line : answer.left(headEnd).split('\n')) {
        if (lockToken && line.toLower().startsWith("lock-token:"))
            *lockToken = line.mid(line.indexOf(':') + 1).trimmed();
    }
    return answer.left(answer.indexOf("\r\n")).split(' ').value(1).toInt();
}

} // namespace

// A MOVE held on its way past the life of the writer's lock: the refusal of
// the lapsed token is no other writer's lock, so the writer locks afresh and
// the message lands at once, without a word of "another writer", and reaches
// the other member at its next poll. The look-alike: when another writer has
// taken the page meanwhile, its lock is waited for.
TEST_F(WebDAVLogOnApache, aMoveHeldPastItsLockLocksAfreshAndLandsAtOnce)
{
    CShortLocks locks(3);
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    // The other member reads straight from apache, the writer goes through
    // the forwarding server.
    addSpaceAt(605, QStringLiteral("M"), m_Apache.url(QStringLiteral("M/")), 0);
    CDavPortalProxy proxy(m_Apache.url());
    ASSERT_TRUE(proxy.isListening());
    const CTransferUrl throughProxy(proxy.url(m_Apache.url(QStringLiteral("M/"))), CTransferUrl::eDAV);
    const QString page = QStringLiteral("M/log/0L/");
    struct Case
    {
        const char* name;
        bool otherWriter;
    };
    const Case cases[] = {
        {"the lock lapsed, nobody else's", false},
        {"another writer locked the page meanwhile", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log(CLog::LL_Debug);
        proxy.holdNext("MOVE");
        QSignalSpy held(&proxy, &CDavPortalProxy::requestHeld);
        CDAV2 writer;
        QSignalSpy finished(&writer, &ATransferProtocol::doRequestFinished);
        writer.putLog(globalID(n), message(QStringLiteral("m%1").arg(n)), throughProxy, at(n, 20),
                      CTransferTypes::DB_TRANSFERIN_MESSAGE);
        ASSERT_TRUE(held.wait(60000));
        // Held until the writer's lock is gone on the server: another
        // writer's LOCK of the page is granted then.
        QByteArray token;
        QElapsedTimer clock;
        clock.start();
        while (apacheRequest(m_Apache, "LOCK", page, {{"Timeout", "Second-600"}}, &token) != 200) {
            ASSERT_LT(clock.elapsed(), 60000) << "the writer's lock never lapsed";
            QThread::msleep(200);
        }
        const auto unlockOther = [this, page, token] {
            EXPECT_EQ(apacheRequest(m_Apache, "UNLOCK", page, {{"Lock-Token", token}}), 204);
        };
        if (c.otherWriter)
            // Given back once the writer's new LOCK met it.
            proxy.aroundNext("LOCK", {}, unlockOther);
        else
            unlockOther();
        m_Apache.markLog();
        proxy.release();
        if (finished.isEmpty())
            ASSERT_TRUE(finished.wait(120000));
        const ATransfer result = finished.first().first().value<ATransfer>();
        EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
        EXPECT_TRUE(serverFile(page + QStringLiteral("%1M").arg(n)).startsWith("1.0,XX," + globalID(n)));
        EXPECT_EQ(log.count(QStringLiteral("another writer")), 0);
        // The held MOVE refused, then one under fresh locks that lands (at
        // least UNLOCK, LOCK, the check's GET and the last UNLOCK between
        // and after).
        QStringList moves;
        int refusedLocks = 0;
        for (const CApacheDav::CRequest& request : sent()) {
            if (request.method == "MOVE")
                moves << QString::number(request.status);
            refusedLocks += request.method == "LOCK" && request.status == 423;
        }
        ASSERT_EQ(moves.size(), 2) << moves.join(' ').toStdString();
        EXPECT_NE(moves.first(), QStringLiteral("201"));
        EXPECT_EQ(moves.last(), QStringLiteral("201"));
        EXPECT_EQ(refusedLocks, c.otherWriter ? 1 : 0);
        // The other member has it at its next poll.
        EXPECT_TRUE(pollOnce(m_Space, task.get()));
        EXPECT_EQ(storedEvents(), n + 1);
        ++n;
    }
}

// A writer destroyed while it gives back the two locks of a message that
// went on to the next page, the first UNLOCK held on its way: it goes
// without a step of it running on after what it let go. The lock it never
// gave back lapses, and the next writer's message lands behind.
TEST_F(WebDAVLogOnApache, aWriterDestroyedWhileGivingItsLocksBackGoesCleanly)
{
    CShortLocks locks(3);
    ASSERT_FALSE(putLog(globalID(1), "one", 0, 2).hasError());
    ASSERT_FALSE(putLog(globalID(2), "two", 0, 2).hasError());
    // As another program's writer would: nothing known of where the log
    // ends, so the writer tries its stored position first.
    CDavSlotAges::forget();
    CDavPortalProxy proxy(m_Apache.url());
    ASSERT_TRUE(proxy.isListening());
    const CTransferUrl throughProxy(proxy.url(m_Apache.url(QStringLiteral("S/"))), CTransferUrl::eDAV);
    // Page 0 is full (the look behind the target finds its last slot): the
    // message goes to page 1 under locks of pages 0 and 1; the first
    // UNLOCK after the MOVE is held.
    proxy.holdNext("UNLOCK");
    QSignalSpy held(&proxy, &CDavPortalProxy::requestHeld);
    auto writer = std::make_unique<CDAV2>();
    writer->putLog(globalID(3), "three", throughProxy, at(0, 2), CTransferTypes::DB_TRANSFERIN_MESSAGE);
    ASSERT_TRUE(held.wait(60000));
    EXPECT_EQ(writer->machine()->heldLocks(), 2);
    writer.reset();
    proxy.release();
    EXPECT_TRUE(serverFile(QStringLiteral("S/log/1L/0M")).endsWith(";three"));

    ASSERT_FALSE(putLog(globalID(4), "four", 0, 2).hasError());
    EXPECT_TRUE(serverFile(QStringLiteral("S/log/1L/1M")).endsWith(";four"));
}

namespace {

// One writer: its own thread, event loop, protocol and HTTP client.
class CWriterThread : public QThread
{
public:
    CWriterThread(const CTransferUrl& space, int writer, int count, qint64 pageSize)
        : m_Space(space), m_Writer(writer), m_Count(count), m_PageSize(pageSize)
    {
    }
    std::atomic<int> m_Failures{0};
    std::atomic<int> m_Stored{0};

protected:
    void run() override
    {
        {
            CDAV2 protocol;
            for (int i = 0; i < m_Count; ++i) {
                const QByteArray id = QByteArray::number(m_Writer * 1000 + i).rightJustified(32, 'W');
                const QByteArray data = "writer " + QByteArray::number(m_Writer) + " message " + QByteArray::number(i);
                // As the transfer-out task does: a failed upload is tried
                // again, from the same stored position.
                for (int attempt = 0; attempt < 5; ++attempt) {
                    QEventLoop loop;
                    ATransfer result;
                    QObject::connect(&protocol, &ATransferProtocol::doRequestFinished, &loop,
                                     [&](const ATransfer& r) {
                                         result = r;
                                         loop.quit();
                                     });
                    QTimer watchdog;
                    watchdog.setSingleShot(true);
                    QObject::connect(&watchdog, &QTimer::timeout, &loop, &QEventLoop::quit);
                    watchdog.start(180000);
                    protocol.putLog(id, data, m_Space, QSharedPointer<CDAV2::CDAVLogPos>::create(0, m_PageSize),
                                    CTransferTypes::DB_TRANSFERIN_MESSAGE);
                    if (!protocol.isRequestFinished())
                        loop.exec();
                    QObject::disconnect(&protocol, &ATransferProtocol::doRequestFinished, &loop, nullptr);
                    if (!result.hasError() && protocol.isRequestFinished()) {
                        ++m_Stored;
                        break;
                    }
                    ++m_Failures;
                }
            }
        }
        CHTTPImpl::releaseThreadNAM();
    }

private:
    CTransferUrl m_Space;
    int m_Writer;
    int m_Count;
    qint64 m_PageSize;
};

} // namespace

namespace {

// A server folder and a Space whose names both need escaping: a blank, an
// umlaut, "+", "&", "%" and "#".
const QString kEscapedFolder = QStringLiteral("Gemeinsame Ablage \u00e4+&");
const QString kEscapedSpace = QStringLiteral("Team Ablage \u00e4+&%#");

// Two members' clients on such a Space, on the server reached at dav (its
// files in root): each writes five messages, both at once from the same
// position, and one blob; each reads the other's blob back. The log ends
// whole, with nothing else in its pages, the blobs come back byte for byte,
// and no lock was waited for in vain.
void shareBothWays(const QUrl& dav, const QString& root, CLogCapture& log)
{
    const auto createSpace = [](const CTransferUrl& server, const QString& name) {
        CDAV2 protocol;
        return !run(protocol, [&] {
                    protocol.createSpace(0, server, 0, QString(), name, 0, QString(), QString(), QString(), QString(),
                                         0, false);
                }).hasError();
    };
    // The server folder is made as a Space folder would be: it only needs
    // to exist.
    const CTransferUrl top(dav, CTransferUrl::eDAV);
    ASSERT_TRUE(createSpace(top, kEscapedFolder));
    CTransferUrl server = top;
    CTransferPath folder = top.getPath();
    folder.appendDir(CTransferPath(QLatin1Char('/') + kEscapedFolder));
    server.setPath(folder);
    ASSERT_TRUE(createSpace(server, kEscapedSpace));
    CTransferUrl space = server;
    CTransferPath spacePath = server.getPath();
    spacePath.appendDir(CTransferPath(QLatin1Char('/') + kEscapedSpace));
    space.setPath(spacePath);
    const QString onDisk = root + QLatin1Char('/') + kEscapedFolder + QLatin1Char('/') + kEscapedSpace;
    ASSERT_TRUE(QDir(onDisk + QStringLiteral("/log")).exists()) << onDisk.toStdString();

    std::vector<std::unique_ptr<CWriterThread>> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back(new CWriterThread(space, w, 5, 10));
    for (auto& writer : writers)
        writer->start();
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->wait(600000)) << "writer hangs";
        EXPECT_EQ(writer->m_Stored, 5);
    }
    QSet<QByteArray> ids;
    for (int n = 0; n < 10; ++n) {
        QFile file(onDisk + QStringLiteral("/log/%1L/%2M").arg(n / 10).arg(n % 10));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << n;
        CDavLogMessage message;
        ASSERT_TRUE(message.fill(file.readAll(), unsigned(n)));
        ids.insert(message.m_GlobalID);
    }
    EXPECT_EQ(ids.size(), 10);
    QDirIterator pages(onDisk + QStringLiteral("/log"), QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        pages.next();
        EXPECT_TRUE(pages.fileName().endsWith(QLatin1Char('M'))) << pages.filePath().toStdString();
    }

    QTemporaryDir a;
    QTemporaryDir b;
    const QByteArray fromA = QByteArray("from A ") + QByteArray(70000, 'a');
    const QByteArray fromB = QByteArray("from B ") + QByteArray(30, 'b');
    for (const auto& side : {qMakePair(a.path(), fromA), qMakePair(b.path(), fromB)}) {
        QFile file(side.first + QStringLiteral("/up"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(side.second);
    }
    CDAV2 protocolA;
    CDAV2 protocolB;
    ATransfer result = run(protocolA, [&] {
        protocolA.putBlob(CPath(a.filePath(QStringLiteral("up"))), space, QStringLiteral("RA"), QByteArray(),
                          ATransferProtocol::eDataBlob, 0);
    });
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    result = run(protocolB, [&] {
        protocolB.putBlob(CPath(b.filePath(QStringLiteral("up"))), space, QStringLiteral("RB"), QByteArray(),
                          ATransferProtocol::eDataBlob, 0);
    });
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    result = run(protocolB, [&] { protocolB.getBlob(space, QStringLiteral("RA"), CPath(b.path()), 0); });
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    result = run(protocolA, [&] { protocolA.getBlob(space, QStringLiteral("RB"), CPath(a.path()), 0); });
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    for (const auto& got : {qMakePair(b.filePath(QStringLiteral("RA")), fromA),
                            qMakePair(a.filePath(QStringLiteral("RB")), fromB)}) {
        QFile file(got.first);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << got.first.toStdString();
        EXPECT_EQ(file.readAll(), got.second);
    }
    EXPECT_EQ(log.count(QStringLiteral("locked too long")), 0);
    // Nothing of the escaped names was made a second time, escaped again.
    EXPECT_EQ(QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{kEscapedFolder});
}

} // namespace

TEST_F(WebDAVOnApache, aSpaceWhoseNamesNeedEscapingIsSharedBothWays)
{
    CLogCapture log(CLog::LL_Debug);
    shareBothWays(m_Apache.url(), m_Apache.root(), log);
    // apache takes its own tokens wherever they lock.
    EXPECT_EQ(log.count(QStringLiteral("refuses its own")), 0);
    int locks = 0;
    for (const CApacheDav::CRequest& request : m_Apache.requests())
        locks += request.method == "LOCK" && request.status == 200 ? 1 : 0;
    EXPECT_GT(locks, 0);
}

// Three rounds in an ordinary run; a soak run sets KL_DAV_ROUNDS (e.g. 20).
TEST_F(WebDAVOnApache, fourWritersFromOnePositionKeepTheLogWhole)
{
    const int rounds = qEnvironmentVariableIsSet("KL_DAV_ROUNDS") ? qEnvironmentVariableIntValue("KL_DAV_ROUNDS") : 3;
    for (int round = 0; round < rounds; ++round) {
        const QString name = QStringLiteral("W%1").arg(round);
        ASSERT_TRUE(createSpace(name));
        const CTransferUrl space = spaceUrl(name);
        std::vector<std::unique_ptr<CWriterThread>> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back(new CWriterThread(space, w, 25, 10));
        for (auto& writer : writers)
            writer->start();
        for (auto& writer : writers)
            ASSERT_TRUE(writer->wait(600000)) << "writer hangs";
        int stored = 0;
        for (auto& writer : writers)
            stored += writer->m_Stored;
        EXPECT_EQ(stored, 100);

        // Read back as a reader would: 0M on, page by page, to the first gap.
        QSet<QByteArray> ids;
        int messages = 0;
        for (int n = 0;; ++n) {
            const QByteArray bytes = serverFile(QStringLiteral("%1/log/%2L/%3M").arg(name).arg(n / 10).arg(n % 10));
            if (bytes.isEmpty())
                break;
            CDavLogMessage message;
            ASSERT_TRUE(message.fill(bytes, unsigned(n)));
            ids.insert(message.m_GlobalID);
            ++messages;
        }
        EXPECT_EQ(messages, 100) << "round " << round;
        EXPECT_EQ(ids.size(), 100) << "round " << round;
        int files = 0;
        QDirIterator it(m_Apache.root() + QLatin1Char('/') + name + QStringLiteral("/log"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            EXPECT_TRUE(it.fileName().endsWith(QLatin1Char('M'))) << it.filePath().toStdString();
            ++files;
        }
        EXPECT_EQ(files, 100);
    }
}

// ---- nginx, lighttpd and rclone, where installed ----

namespace {

class WebDAVOnOtherServers : public ::testing::TestWithParam<CDavServer::Kind>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        const CDavServer::Kind kind = GetParam();
        if (!CDavServer::isInstalled(kind))
            GTEST_SKIP() << CDavServer::name(kind).toStdString() << " is not installed (package "
                         << CDavServer::package(kind).toStdString() << ")";
        m_Server.reset(new CDavServer(kind));
        ASSERT_TRUE(m_Server->start("alice", "s3cret pw")) << m_Server->error().toStdString();
    }
    void TearDown() override
    {
        if (!HasFailure() || !m_Server)
            return;
        // lighttpd writes its access log out when it ends.
        m_Server->stop();
        std::printf("access log:\n%s\nerror log:\n%s\n", m_Server->accessLog().constData(),
                        m_Server->errorLog().constData());
    }

    CTransferUrl spaceUrl(const QString& name) const
    {
        return CTransferUrl(m_Server->url(name + QLatin1Char('/')), CTransferUrl::eDAV);
    }
    bool createSpace(const QString& name)
    {
        CDAV2 protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.createSpace(0, CTransferUrl(m_Server->url(), CTransferUrl::eDAV), 0, QString(), name, 0,
                                 QString(), QString(), QString(), QString(), 0, false);
        });
        return !result.hasError();
    }
    QByteArray serverFile(const QString& below) const
    {
        QFile file(m_Server->root() + QLatin1Char('/') + below);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    CTestSettings m_Settings;
    std::unique_ptr<CDavServer> m_Server;
};

} // namespace

// One writer, one message: it lands in 0M whole and a reader gets it back.
TEST_P(WebDAVOnOtherServers, oneWriterStoresAMessageThatComesBack)
{
    ASSERT_TRUE(createSpace(QStringLiteral("S")));
    const QByteArray id = globalID(7);
    const QByteArray data("one message");
    {
        CDAV2 protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.putLog(id, data, spaceUrl(QStringLiteral("S")), QSharedPointer<CDAV2::CDAVLogPos>::create(0, 10),
                            CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
        ASSERT_FALSE(result.hasError()) << result.getStatus().m_StatusCode;
    }
    const QByteArray stored = serverFile(QStringLiteral("S/log/0L/0M"));
    CDavLogMessage message;
    ASSERT_TRUE(message.fill(stored, 0U)) << stored.constData();
    EXPECT_EQ(message.m_GlobalID, id);
    EXPECT_EQ(message.m_Data, data);
    // Nothing else in the page: no temporary file, no lock left behind.
    EXPECT_EQ(QDir(m_Server->root() + QStringLiteral("/S/log/0L")).entryList(QDir::Files),
              QStringList{QStringLiteral("0M")});
    if (GetParam() == CDavServer::Nginx) {
        // nginx takes the token of a folder lock: the MOVE went under it.
        bool lockedMove = false;
        for (const QByteArray& line : m_Server->accessLog().split('\n')) {
            if (line.startsWith("MOVE ") && (line.contains(" 201 If=\"<http") || line.contains(" 204 If=\"<http")))
                lockedMove = true;
        }
        EXPECT_TRUE(lockedMove);
    }
}

// The end of a log costs the GET at the position and a small look behind
// it: at the page folder's stamp, which has a page never listed in this
// process listed once, and then not while it stays as it is (or, where the
// folder's time proved not to follow its files, at the slot behind, which
// each server answers for a missing file with no success); a hole in front
// of slots that the page's last listing named is listed and seen; so is a
// hole made while the reader waits at the end, on nginx (lighttpd and
// rclone serve a file removed behind their back from their caches, and
// rclone keeps the time a folder was made as its time).
TEST_P(WebDAVOnOtherServers, theEndOfTheLogIsOneSmallLookAndAHoleInFrontOfASlotIsListed)
{
    CDavSlotAges::forget();
    ASSERT_TRUE(createSpace(QStringLiteral("S")));
    // Slot 0 never written (some of these servers cache what they serve,
    // so a file removed behind their back would still be there for them).
    for (int i = 1; i < 3; ++i) {
        CDAV2 protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.putLog(globalID(i), "a message", spaceUrl(QStringLiteral("S")),
                            QSharedPointer<CDAV2::CDAVLogPos>::create(i, 10), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
        ASSERT_FALSE(result.hasError()) << i;
    }
    ASSERT_FALSE(QFile::exists(m_Server->root() + QStringLiteral("/S/log/0L/0M")));
    struct Case {
        const char* name;
        qint64 at;
        bool listed;
        bool goesOn;
    };
    // The second look lists the page once more when the first saw the
    // folder's time in the second of its answer's Date (just written): a
    // file added later in that second leaves a time of whole seconds as
    // it was. The third look lists no more.
    const Case cases[] = {{"the end of the log, its page never listed", 3, true, false},
                          {"the end of the log again", 3, false, false},
                          {"the end of the log a third time", 3, false, false},
                          {"a hole before the log's last slots", 0, true, true}};
    bool firstInItsSecond = false;
    int look = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDAV2 protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.getLog({}, spaceUrl(QStringLiteral("S")), QSharedPointer<CDAV2::CDAVLogPos>::create(c.at, 10),
                            CPath(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
        const CWebDavLogPage& page = protocol.machine()->logPage();
        if (look++ == 0)
            firstInItsSecond = page.m_StampLooked && page.m_SeenStamp.m_Modified.isValid() &&
                               page.m_SeenStamp.m_Modified.secsTo(page.m_SeenStamp.m_Date) < 1;
        EXPECT_EQ(page.m_Listed, c.listed || (look == 2 && firstInItsSecond));
        EXPECT_TRUE(page.m_Missing.contains(unsigned(c.at)));
        EXPECT_EQ(page.goesOnAfter(unsigned(c.at)), c.goesOn);
        if (!c.goesOn)
            EXPECT_EQ(result.getStatus().m_StatusCode, 404);
    }
    const auto readAt = [&](CDAV2& protocol, qint64 at) {
        run(protocol, [&] {
            protocol.getLog({}, spaceUrl(QStringLiteral("S")), QSharedPointer<CDAV2::CDAVLogPos>::create(at, 10),
                            CPath(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
        return protocol.machine()->logPage();
    };
    if (GetParam() == CDavServer::Nginx || GetParam() == CDavServer::NginxWithoutLock) {
        // The page left long ago by the server's clock, and a reader
        // waiting at 3 has looked at it so: whatever is made in it from now
        // on changes its time, however soon. Setting the time back is
        // itself a change that no entry made: a reader that knew the page
        // before would list it for nothing and rightly believe the next
        // change only once a look confirms it. So the waiting reader comes
        // to the log afresh: the page's first listing in this process,
        // then a look that sees the stamp as it was (stamps that stay).
        const QByteArray folder = QFile::encodeName(m_Server->root() + QStringLiteral("/S/log/0L"));
        struct stat info {};
        ASSERT_EQ(::stat(folder.constData(), &info), 0);
        const struct timespec times[2] = {{info.st_atime, 0}, {time(nullptr) - 600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
        CDavSlotAges::forget();
        for (const bool listed : {true, false}) {
            SCOPED_TRACE(listed ? "the waiting reader's first look" : "the waiting reader's next look");
            CDAV2 waiting;
            const CWebDavLogPage& page = readAt(waiting, 3);
            EXPECT_EQ(page.m_Listed, listed);
            EXPECT_FALSE(page.goesOnAfter(3));
        }
        // A hole of two slots made while the reader waits at 3 (a look at
        // the slot behind would find nothing).
        for (int i = 3; i < 6; ++i) {
            CDAV2 protocol;
            ASSERT_FALSE(run(protocol, [&] {
                             protocol.putLog(globalID(i), "a message", spaceUrl(QStringLiteral("S")),
                                             QSharedPointer<CDAV2::CDAVLogPos>::create(i, 10),
                                             CTransferTypes::DB_TRANSFERIN_MESSAGE);
                         }).hasError())
                << i;
        }
        for (int i = 3; i < 5; ++i)
            ASSERT_TRUE(QFile::remove(m_Server->root() + QStringLiteral("/S/log/0L/%1M").arg(i)));
        CDAV2 protocol;
        const CWebDavLogPage& page = readAt(protocol, 3);
        EXPECT_TRUE(page.m_Listed);
        EXPECT_TRUE(page.m_Missing.contains(3u));
        EXPECT_TRUE(page.goesOnAfter(3));
    }
    CDavSlotAges::forget();
}

// A writer back from offline (nothing known of the log in this program)
// whose target is a hole the other members passed, of two or three slots
// mid-page or over a page's end, or far behind it: on nginx with and
// without its LOCK, the message lands once behind the log's last slot,
// where the member that passed the hole reads it. Without locks no check
// follows the MOVE (a slot behind may be a racer's), so the page is listed
// before it and the hole stays as it is; with them the MOVE may land in the
// hole first and goes again to the end (members take it in once, by its
// ID). lighttpd and rclone serve files removed behind their back from their
// caches, so the holes are made on nginx only.
TEST_P(WebDAVOnOtherServers, aWriterAtAPassedHoleOfSeveralSlotsWritesWhereTheOthersRead)
{
    if (GetParam() != CDavServer::Nginx && GetParam() != CDavServer::NginxWithoutLock)
        GTEST_SKIP() << "holes made behind the server's back are for nginx";
    const int pageSize = 20;
    struct Case {
        const char* name;
        int written;
        QList<int> holes;
        int from;
    };
    const Case cases[] = {
        {"two slots mid-page", 8, {3, 4}, 3},
        {"three slots mid-page", 9, {3, 4, 5}, 3},
        {"two slots over the page's end", 22, {18, 19}, 18},
        {"three slots over the page's end", 23, {18, 19, 20}, 18},
        {"two slots, the writer far behind", 8, {3, 4}, 0},
        // The free slot after the target is the page's last: the next page
        // tells that the log goes on there.
        {"the page's last slot and the next page's first, the target before them", 23, {19, 20}, 18},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDavSlotAges::forget();
        const QString name = QStringLiteral("H%1").arg(k++);
        ASSERT_TRUE(createSpace(name));
        const auto slotPath = [&](qint64 position) {
            return QStringLiteral("%1/log/%2L/%3M").arg(name).arg(position / pageSize).arg(position % pageSize);
        };
        for (int n = 0; n < c.written; ++n) {
            CDAV2 protocol;
            ASSERT_FALSE(run(protocol, [&] {
                             protocol.putLog(globalID(n), "theirs", spaceUrl(name),
                                             QSharedPointer<CDAV2::CDAVLogPos>::create(n, pageSize),
                                             CTransferTypes::DB_TRANSFERIN_MESSAGE);
                         }).hasError())
                << n;
        }
        for (const int hole : c.holes)
            ASSERT_TRUE(QFile::remove(m_Server->root() + QLatin1Char('/') + slotPath(hole)));
        CDavSlotAges::forget();
        {
            CDAV2 protocol;
            const ATransfer result = run(protocol, [&] {
                protocol.putLog(globalID(99), "mine", spaceUrl(name),
                                QSharedPointer<CDAV2::CDAVLogPos>::create(c.from, pageSize),
                                CTransferTypes::DB_TRANSFERIN_MESSAGE);
            });
            ASSERT_FALSE(result.hasError()) << result.getStatus().m_StatusCode;
        }
        const QByteArray mine = CDavLogMessage::serialize(globalID(99), "mine");
        int behind = 0;
        for (qint64 position = c.written; position < c.written + 3; ++position)
            behind += serverFile(slotPath(position)) == mine ? 1 : 0;
        EXPECT_EQ(behind, 1) << "once behind the log's last slot";
        if (GetParam() == CDavServer::NginxWithoutLock) {
            for (const int hole : c.holes)
                EXPECT_FALSE(QFile::exists(m_Server->root() + QLatin1Char('/') + slotPath(hole))) << hole;
        }
    }
}

// nginx's dav-ext refuses its own lock token for a folder whose name needs
// escaping (423, at any depth): that is told once, and the Space works on
// with the unlocked MOVE. nginx without LOCK says so at its first LOCK.
// lighttpd refuses its Depth 0 token there as everywhere (412) and takes
// the Depth infinity one; two writers at once may still make it look like
// a refusal of that too, which is then told once.
TEST_P(WebDAVOnOtherServers, aSpaceWhoseNamesNeedEscapingIsSharedBothWays)
{
    if (GetParam() == CDavServer::Rclone)
        GTEST_SKIP() << "rclone is no server for Spaces: its MKCOL of an existing folder succeeds again";
    CLogCapture log(CLog::LL_Debug);
    shareBothWays(m_Server->url(), m_Server->root(), log);
    const int refused = log.count(QStringLiteral("refuses its own folder lock token"));
    const int unlocked = log.count(QStringLiteral("server does not lock"));
    const int warnings = log.withTag(QStringLiteral("[Warning]")).size();
    if (GetParam() == CDavServer::Lighttpd) {
        EXPECT_LE(refused, 1);
        EXPECT_EQ(unlocked, 0);
        EXPECT_EQ(warnings, refused);
    } else {
        EXPECT_EQ(refused, GetParam() == CDavServer::Nginx ? 1 : 0);
        EXPECT_EQ(unlocked, GetParam() == CDavServer::NginxWithoutLock ? 1 : 0);
        EXPECT_EQ(warnings, 1);
    }
}

TEST_P(WebDAVOnOtherServers, fourWritersFromOnePositionKeepTheLogWhole)
{
    const int rounds = qEnvironmentVariableIsSet("KL_DAV_ROUNDS") ? qEnvironmentVariableIntValue("KL_DAV_ROUNDS") : 3;
    for (int round = 0; round < rounds; ++round) {
        const QString name = QStringLiteral("W%1").arg(round);
        ASSERT_TRUE(createSpace(name));
        std::vector<std::unique_ptr<CWriterThread>> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back(new CWriterThread(spaceUrl(name), w, 25, 10));
        for (auto& writer : writers)
            writer->start();
        for (auto& writer : writers)
            ASSERT_TRUE(writer->wait(600000)) << "writer hangs";
        int stored = 0;
        for (auto& writer : writers)
            stored += writer->m_Stored;
        EXPECT_EQ(stored, 100) << "round " << round;
        QSet<QByteArray> ids;
        int messages = 0;
        for (int n = 0;; ++n) {
            const QByteArray bytes = serverFile(QStringLiteral("%1/log/%2L/%3M").arg(name).arg(n / 10).arg(n % 10));
            if (bytes.isEmpty())
                break;
            CDavLogMessage message;
            ASSERT_TRUE(message.fill(bytes, unsigned(n)));
            ids.insert(message.m_GlobalID);
            ++messages;
        }
        EXPECT_EQ(messages, 100) << "round " << round;
        EXPECT_EQ(ids.size(), 100) << "round " << round;
        int files = 0;
        QDirIterator it(m_Server->root() + QLatin1Char('/') + name + QStringLiteral("/log"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            EXPECT_TRUE(it.fileName().endsWith(QLatin1Char('M'))) << it.filePath().toStdString();
            ++files;
        }
        EXPECT_EQ(files, 100) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, WebDAVOnOtherServers,
                         ::testing::Values(CDavServer::Nginx, CDavServer::NginxWithoutLock, CDavServer::Lighttpd,
                                           CDavServer::Rclone),
                         [](const ::testing::TestParamInfo<CDavServer::Kind>& info) {
                             return CDavServer::name(info.param).toStdString();
                         });

// ---- against a scripted server: what apache does not do ----

namespace {

class WebDAVScripted : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(m_Settings.load(), nullptr); }
    static CScriptedResponder::CResponse reply(int status, const QByteArray& body = QByteArray())
    {
        CScriptedResponder::CResponse response;
        response.status = status;
        response.body = body;
        return response;
    }
    CTransferUrl spaceUrl() const { return CTransferUrl(m_Server.url(QStringLiteral("/S/")), CTransferUrl::eDAV); }
    QStringList methods(const QByteArray& path = QByteArray(), int from = 0) const
    {
        QStringList result;
        const QList<CScriptedResponder::CRequest> requests = m_Server.requests();
        for (int i = from; i < requests.size(); ++i) {
            const CScriptedResponder::CRequest& request = requests.at(i);
            if (path.isEmpty() || request.path == path)
                result << QString::fromLatin1(request.method);
        }
        return result;
    }

    CTestSettings m_Settings;
    CScriptedResponder m_Server;
};

const QByteArray kListing = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
                            "<D:response><D:href>/S/log/0L/</D:href></D:response>"
                            "<D:response><D:href>/S/log/0L/0M</D:href></D:response>"
                            "</D:multistatus>";

} // namespace

TEST_F(WebDAVScripted, sevenRefusedMovesEndWithTheCleanupAndFailure)
{
    const QByteArray temp = "/S/log/0L/" + globalID(1);
    m_Server.addResponse(temp, reply(201));
    for (int i = 0; i < 7; ++i)
        m_Server.addResponse(temp, reply(403));
    m_Server.addResponse(temp, reply(204));
    m_Server.addResponse(temp, reply(404));
    // No locks here: the free-slot search lists 0M only.
    m_Server.addResponse("/S/log/0L/", reply(405));
    m_Server.addResponse("/S/log/0L/", reply(207, kListing));
    CLogCapture log(CLog::LL_Debug);
    CDAV2 protocol;
    const ATransfer result = putMessage(protocol, 1, spaceUrl());
    EXPECT_TRUE(result.hasError());
    const QStringList sent = methods(temp);
    EXPECT_EQ(sent.count(QStringLiteral("MOVE")), 7);
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList{"DELETE", "PROPFIND"}));
    EXPECT_EQ(log.count(QStringLiteral("server does not lock")), 1);
}

TEST_F(WebDAVScripted, aDeletedFileListedForAWhileIsWaitedForWithBoundedWaits)
{
    m_Server.addResponse("/S/data/R1", reply(204));
    m_Server.addResponse("/S/data/R1", reply(207, "<x/>"));
    m_Server.addResponse("/S/data/R1", reply(207, "<x/>"));
    m_Server.addResponse("/S/data/R1", reply(404));
    CDAV2 protocol;
    ATransfer result = run(protocol, [&] {
        protocol.deleteBlob(spaceUrl(), QStringLiteral("R1"), ATransferProtocol::eDataBlob, 0);
    });
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(methods(), (QStringList{"DELETE", "PROPFIND", "PROPFIND", "PROPFIND"}));

    // A server that lists it for ever: the stage gives up.
    m_Server.setResponse("/S/data/R2", reply(204));
    m_Server.addResponse("/S/data/R2", reply(207, "<x/>"));
    CLogCapture log(CLog::LL_Debug);
    result = run(protocol, [&] {
        protocol.deleteBlob(spaceUrl(), QStringLiteral("R2"), ATransferProtocol::eDataBlob, 0);
    });
    // It ends as failed, not on the last listing's 207.
    EXPECT_TRUE(result.hasError());
    EXPECT_EQ(methods("/S/data/R2").count(QStringLiteral("PROPFIND")), CWebDavDeleteStage::s_MaxWaits);
    EXPECT_EQ(log.count(QStringLiteral("gave up waiting")), 1);
}

TEST_F(WebDAVScripted, aDownloadEndsAtTheFirstMissingFile)
{
    m_Server.setResponse("/S/log/0L/0M", reply(200, CDavLogMessage::serialize(globalID(0), "a")));
    // The page lists 0M only: 1M is not asked for.
    m_Server.setResponse("/S/log/0L/", reply(207, kListing));
    CDAV2 protocol;
    ATransfer result = run(protocol, [&] {
        protocol.getLog({}, spaceUrl(), QSharedPointer<CDAV2::CDAVLogPos>::create(0, 10), CPath(),
                        CTransferTypes::DB_TRANSFERIN_MESSAGE);
    });
    // The page, and once the next page (the listing names nothing behind
    // 0M before the page's end).
    EXPECT_EQ(methods(), (QStringList{"GET", "PROPFIND", "PROPFIND"}));
    EXPECT_EQ(methods("/S/log/1L/"), (QStringList{"PROPFIND"}));
    EXPECT_EQ(result.getStatus().m_StatusCode, 200);
    EXPECT_FALSE(result.hasError());
    const int before = m_Server.requests().size();
    result = run(protocol, [&] {
        protocol.getLog({}, spaceUrl(), QSharedPointer<CDAV2::CDAVLogPos>::create(5, 10), CPath(),
                        CTransferTypes::DB_TRANSFERIN_MESSAGE);
    });
    // And a small look behind it, which finds nothing: no listing. The
    // page folder's answer gives no stamp, so the look at the slot behind
    // follows.
    EXPECT_EQ(methods(QByteArray(), before), (QStringList{"GET", "PROPFIND", "PROPFIND"}));
    EXPECT_EQ(methods("/S/log/0L/", before), (QStringList{"PROPFIND"}));
    EXPECT_EQ(methods("/S/log/0L/6M", before), (QStringList{"PROPFIND"}));
    EXPECT_EQ(result.getStatus().m_StatusCode, 404);
}

TEST_F(WebDAVScripted, aPasswordOverPlainHttpElsewhereIsWarnedAboutOncePerServer)
{
    CLogCapture log(CLog::LL_Debug);
    CTransferUrl remote;
    remote.setUrl(QStringLiteral("dav://bob:hunter2@192.0.2.1:8080/S/"));
    for (int i = 0; i < 2; ++i) {
        CDAV2 protocol;
        // A documentation address: it never answers, and the failure is the
        // result; the warning comes before any request.
        const ATransfer result = run(protocol, [&] {
            protocol.deleteBlob(remote, QStringLiteral("R1"), ATransferProtocol::eDataBlob, 0);
        });
        EXPECT_TRUE(result.hasError());
    }
    // Loopback is this machine: no warning.
    CDAV2 local;
    run(local, [&] { local.deleteBlob(spaceUrl(), QStringLiteral("R1"), ATransferProtocol::eDataBlob, 0); });
    EXPECT_EQ(log.count(QStringLiteral("password sent without encryption")), 1);
    EXPECT_EQ(log.count(QStringLiteral("hunter2")), 0);
}

// ---- against the python WebDAV stand-in: answers in time ----

namespace {

class WebDAVOnStandIn : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        ASSERT_TRUE(m_Server.start()) << m_Server.errorString().toStdString();
        for (const char* folder : {"/S/log", "/S/data"})
            ASSERT_TRUE(QDir().mkpath(m_Server.root() + QLatin1String(folder)));
    }
    CTransferUrl spaceUrl() const { return CTransferUrl(m_Server.davUrl(QStringLiteral("S/")), CTransferUrl::eDAV); }
    QList<QJsonObject> sent(const QString& method, const QString& path = QString()) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& line : m_Server.requestLog())
            if (line.value(QStringLiteral("method")).toString() == method &&
                (path.isEmpty() || line.value(QStringLiteral("path")).toString() == path))
                result.append(line);
        return result;
    }

    CTestSettings m_Settings;
    CWebDavStandIn m_Server;
};

} // namespace

// The small look behind the end of a log, on a server whose folders give
// no stamp (the look at the page folder finds none), is at the slot behind
// and finds it only when the answer names it: a server that answers a
// missing path with an empty multistatus has nothing there, and the page
// is not listed for it.
TEST_F(WebDAVOnStandIn, theLookBehindTheEndOfALogFindsOnlyANamedSlot)
{
    ASSERT_TRUE(QDir().mkpath(m_Server.root() + QStringLiteral("/S/log/0L")));
    for (int i = 0; i < 3; ++i) {
        QFile file(m_Server.root() + QStringLiteral("/S/log/0L/%1M").arg(i));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    }
    const bool emptyListing[] = {false, true};
    for (bool empty : emptyListing) {
        SCOPED_TRACE(empty ? "an empty multistatus for a missing path" : "404 for a missing path");
        CDavSlotAges::forget();
        ASSERT_TRUE(m_Server.configure({{"missing_207", empty}, {"folder_times", false}}));
        const int looksBefore = sent(QStringLiteral("PROPFIND"), QStringLiteral("/S/log/0L/4M")).size();
        CDAV2 protocol;
        const ATransfer result = run(protocol, [&] {
            protocol.getLog({}, spaceUrl(), QSharedPointer<CDAV2::CDAVLogPos>::create(3, 10), CPath(),
                            CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
        EXPECT_EQ(result.getStatus().m_StatusCode, 404);
        EXPECT_EQ(sent(QStringLiteral("PROPFIND"), QStringLiteral("/S/log/0L/4M")).size(), looksBefore + 1);
        for (const QJsonObject& line : sent(QStringLiteral("PROPFIND"), QStringLiteral("/S/log/0L/")))
            EXPECT_EQ(line.value(QStringLiteral("Depth")).toString(), QStringLiteral("0"));
        EXPECT_FALSE(protocol.machine()->logPage().m_Listed);
    }
    CDavSlotAges::forget();
}

// The file stays listed for 4.5 s: the listings after 0 and 1 s still see it
// however late the first one comes on a loaded machine (up to 3.5 s), the
// one after 5 s never does.
TEST_F(WebDAVOnStandIn, aFileStillListedPastItsDeleteIsWaitedForZeroOneAndFourSeconds)
{
    ASSERT_TRUE(m_Server.configure({{"listed_after_delete", 4.5}}));
    QFile blob(m_Server.root() + QStringLiteral("/S/data/R1"));
    ASSERT_TRUE(blob.open(QIODevice::WriteOnly) && blob.write("blob") == 4);
    blob.close();
    CDAV2 protocol;
    const ATransfer result = run(protocol, [&] {
        protocol.deleteBlob(spaceUrl(), QStringLiteral("R1"), ATransferProtocol::eDataBlob, 0);
    });
    EXPECT_FALSE(result.hasError());
    EXPECT_FALSE(blob.exists());
    const QList<QJsonObject> deletes = sent(QStringLiteral("DELETE"), QStringLiteral("/S/data/R1"));
    const QList<QJsonObject> listings = sent(QStringLiteral("PROPFIND"), QStringLiteral("/S/data/R1"));
    ASSERT_EQ(deletes.size(), 1);
    ASSERT_EQ(listings.size(), 3);
    auto at = [](const QJsonObject& line) { return line.value(QStringLiteral("time")).toDouble(); };
    EXPECT_EQ(listings.at(0).value(QStringLiteral("status")).toInt(), 207);
    EXPECT_EQ(listings.at(1).value(QStringLiteral("status")).toInt(), 207);
    EXPECT_EQ(listings.at(2).value(QStringLiteral("status")).toInt(), 404);
    // The waits before each listing: 0, then 1 and 4 seconds (coarse timers
    // may end up to 5% early).
    EXPECT_GE(at(listings.at(1)) - at(listings.at(0)), 0.9);
    EXPECT_GE(at(listings.at(2)) - at(listings.at(1)), 3.7);
}

TEST_F(WebDAVOnStandIn, movesRefusedByAnotherWritersLockSpendNoRetries)
{
    // More refusals than the MOVE's own retries: only the lock waits pass
    // them. Without locks of its own the writer carries no token, so each
    // 423 is another writer's lock.
    ASSERT_TRUE(m_Server.configure({{"lock_405", true}}));
    ASSERT_TRUE(m_Server.addFault(423, 10, QStringLiteral("MOVE")));
    CDAV2 protocol;
    const ATransfer result = putMessage(protocol, 1, spaceUrl());
    EXPECT_FALSE(result.hasError());
    EXPECT_EQ(sent(QStringLiteral("MOVE")).size(), 11);
    QFile stored(m_Server.root() + QStringLiteral("/S/log/0L/0M"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), CDavLogMessage::serialize(globalID(1), "x"));
}

TEST_F(WebDAVOnStandIn, aPauseInsideMoveLetsNoTwoWritersWinOneSlot)
{
    // Between MOVE's check of the target and its rename another MOVE could
    // land; the page folder's lock keeps the others out meanwhile.
    ASSERT_TRUE(m_Server.configure({{"move_pause", 0.1}}));
    std::vector<std::unique_ptr<CWriterThread>> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back(new CWriterThread(spaceUrl(), w, 4, 10));
    for (auto& writer : writers)
        writer->start();
    int stored = 0;
    for (auto& writer : writers) {
        ASSERT_TRUE(writer->wait(600000)) << "writer hangs";
        stored += writer->m_Stored;
    }
    EXPECT_EQ(stored, 16);
    QSet<QByteArray> ids;
    for (int n = 0; n < 16; ++n) {
        QFile file(m_Server.root() + QStringLiteral("/S/log/%1L/%2M").arg(n / 10).arg(n % 10));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << n;
        CDavLogMessage message;
        ASSERT_TRUE(message.fill(file.readAll(), unsigned(n)));
        ids.insert(message.m_GlobalID);
    }
    EXPECT_EQ(ids.size(), 16);
    EXPECT_FALSE(QFile::exists(m_Server.root() + QStringLiteral("/S/log/1L/6M")));
    EXPECT_GT(sent(QStringLiteral("LOCK")).size(), 0);
}

// A 423 to the MOVE that carries the writer's own fresh token is the server
// refusing that token, not another writer: it is told once, the locks go
// back, and the MOVE goes unlocked from then on (where a 423 is another
// writer's lock again, waited for).
TEST_F(WebDAVOnStandIn, aServerRefusingItsOwnTokenIsToldOnceAndTheMessageIsStored)
{
    ASSERT_TRUE(m_Server.addFault(423, 3, QStringLiteral("MOVE")));
    CLogCapture log(CLog::LL_Debug);
    for (int i = 0; i < 2; ++i) {
        // As writers of two programs: nothing known of where the log ends.
        CDavSlotAges::forget();
        CDAV2 protocol;
        const ATransfer result = putMessage(protocol, i, spaceUrl());
        EXPECT_FALSE(result.hasError()) << i;
    }
    EXPECT_EQ(log.count(QStringLiteral("refuses its own folder lock token")), 1);
    EXPECT_EQ(log.count(QStringLiteral("locked too long")), 0);
    // The first message: MOVE with the token (refused), then two unlocked
    // ones that meet the other two refusals, then the one that lands; the
    // second message: without locks, the page is listed before its MOVE,
    // which goes to the free slot at once.
    EXPECT_EQ(sent(QStringLiteral("MOVE")).size(), 5);
    // One LOCK only, given back before the free-slot search.
    EXPECT_EQ(sent(QStringLiteral("LOCK")).size(), 1);
    EXPECT_EQ(sent(QStringLiteral("UNLOCK")).size(), 1);
    for (int n = 0; n < 2; ++n) {
        QFile stored(m_Server.root() + QStringLiteral("/S/log/0L/%1M").arg(n));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << n;
        EXPECT_EQ(stored.readAll(), CDavLogMessage::serialize(globalID(n), "x"));
    }
}

// Another writer's lock that never clears: the wait is bounded, and the
// request ends with an error the Space shows (no access to the content),
// whatever its clean-up answered after it.
TEST_F(WebDAVOnStandIn, aLockThatNeverClearsEndsAsAnError)
{
    ASSERT_TRUE(m_Server.configure({{"lock_405", true}}));
    ASSERT_TRUE(m_Server.addFault(423, 100000, QStringLiteral("MOVE")));
    CLogCapture log(CLog::LL_Debug);
    CDAV2 protocol;
    const ATransfer result = putMessage(protocol, 1, spaceUrl());
    EXPECT_TRUE(result.hasError());
    EXPECT_EQ(result.getStatus().error(), QNetworkReply::ContentConflictError);
    EXPECT_EQ(result.getStatus().m_StatusCode, 423);
    EXPECT_EQ(sent(QStringLiteral("MOVE")).size(), CWebDavStep::s_MaxLockWaits + 1);
    EXPECT_EQ(log.count(QStringLiteral("locked too long")), 1);
    // The temporary file went.
    EXPECT_FALSE(QFile::exists(m_Server.root() + QStringLiteral("/S/log/0L/") + QString::fromLatin1(globalID(1))));
}

// A writer that lost every race for a slot (seven MOVEs answered 412) gives
// the message up and takes its temporary away, even while another writer's
// lock holds the page folder: apache answers that DELETE with 424, other
// servers with 423 or a multi-status. The message is then written once by
// the next try, and the page holds nothing but slots.
TEST_F(WebDAVOnStandIn, aWriterThatGivesUpTakesItsTemporaryAwayPastAnotherWritersLock)
{
    const int lockAnswers[] = {424, 423, 207};
    int n = 0;
    for (int answer : lockAnswers) {
        SCOPED_TRACE(answer);
        ++n;
        const QString page = m_Server.root() + QStringLiteral("/S/log/%1L/").arg(n);
        ASSERT_TRUE(QDir().mkpath(page));
        const auto position = QSharedPointer<CDAV2::CDAVLogPos>::create(n * 10, 10);
        const auto put = [&](CDAV2& protocol) {
            return run(protocol, [&] {
                protocol.putLog(globalID(n), "x", spaceUrl(), position, CTransferTypes::DB_TRANSFERIN_MESSAGE);
            });
        };
        const int deletesBefore = sent(QStringLiteral("DELETE")).size();
        const QString below = QStringLiteral("/S/log/%1L/").arg(n);
        ASSERT_TRUE(m_Server.addFault(412, 7, QStringLiteral("MOVE"), below));
        ASSERT_TRUE(m_Server.addFault(answer, 3, QStringLiteral("DELETE"), below));
        CDAV2 loser;
        EXPECT_TRUE(put(loser).hasError());
        EXPECT_EQ(sent(QStringLiteral("DELETE")).size() - deletesBefore, 4);
        EXPECT_EQ(QDir(page).entryList(QDir::Files), QStringList()) << "the temporary stayed";

        CDAV2 again;
        const ATransfer result = put(again);
        EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
        EXPECT_EQ(QDir(page).entryList(QDir::Files), QStringList{QStringLiteral("0M")});
        QFile slot(page + QStringLiteral("0M"));
        ASSERT_TRUE(slot.open(QIODevice::ReadOnly));
        CDavLogMessage message;
        ASSERT_TRUE(message.fill(slot.readAll(), unsigned(n * 10)));
        EXPECT_EQ(message.m_GlobalID, globalID(n));
    }
}

// A writer whose MOVE failed and whose DELETE of the temporary failed too
// (a server error, a refusal) may leave the temporary in the page folder:
// the next write of that message puts its temporary there, so the PUT
// replaces the leftover and the MOVE takes it onto a slot, even when the
// log went on into the next page meanwhile. A temporary that was deleted
// leaves nothing to take: the next write puts it in its target's page.
TEST_F(WebDAVOnStandIn, theNextWriteOfAMessageTakesTheTemporaryItsLastWriteLeft)
{
    struct CCase
    {
        int deleteAnswer; // 0: the DELETE goes through
        bool left;
    };
    const CCase cases[] = {{503, true}, {403, true}, {0, false}};
    int row = 0;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.deleteAnswer);
        const int first = 2 * row++;
        const QString page = m_Server.root() + QStringLiteral("/S/log/%1L/").arg(first);
        const QString next = m_Server.root() + QStringLiteral("/S/log/%1L/").arg(first + 1);
        ASSERT_TRUE(QDir().mkpath(page));
        const QByteArray id = globalID(100 + row);
        const auto put = [&](CDAV2& protocol, const QByteArray& globalID) {
            return run(protocol, [&] {
                protocol.putLog(globalID, "x", spaceUrl(), QSharedPointer<CDAV2::CDAVLogPos>::create(first * 10 + 9, 10),
                                CTransferTypes::DB_TRANSFERIN_MESSAGE);
            });
        };
        const QString below = QStringLiteral("/S/log/%1L/").arg(first);
        ASSERT_TRUE(m_Server.addFault(503, 1, QStringLiteral("MOVE"), below));
        if (c.deleteAnswer)
            ASSERT_TRUE(m_Server.addFault(c.deleteAnswer, 1, QStringLiteral("DELETE"), below));
        CLogCapture log(CLog::LL_Debug);
        CDAV2 writer;
        EXPECT_TRUE(put(writer, id).hasError());
        EXPECT_EQ(QFile::exists(page + QString::fromLatin1(id)), c.left);
        EXPECT_EQ(log.count(QStringLiteral("may be left")), c.left ? 1 : 0);

        // Another writer takes the slot meanwhile: the log goes on in the
        // next page.
        CDAV2 other;
        ASSERT_FALSE(put(other, globalID(200 + row)).hasError());
        ASSERT_TRUE(QFile::exists(page + QStringLiteral("9M")));

        const int putsBefore = sent(QStringLiteral("PUT")).size();
        const ATransfer result = put(writer, id);
        EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
        const QList<QJsonObject> puts = sent(QStringLiteral("PUT")).mid(putsBefore);
        ASSERT_FALSE(puts.isEmpty());
        EXPECT_EQ(puts.first().value(QStringLiteral("path")).toString(),
                  QStringLiteral("/S/log/%1L/").arg(c.left ? first : first + 1) + QString::fromLatin1(id));
        EXPECT_EQ(QDir(page).entryList(QDir::Files), QStringList{QStringLiteral("9M")});
        EXPECT_EQ(QDir(next).entryList(QDir::Files), QStringList{QStringLiteral("0M")});
        QFile slot(next + QStringLiteral("0M"));
        ASSERT_TRUE(slot.open(QIODevice::ReadOnly));
        CDavLogMessage message;
        ASSERT_TRUE(message.fill(slot.readAll(), unsigned(first * 10 + 10)));
        EXPECT_EQ(message.m_GlobalID, id);
    }
}

namespace {

// A message of one new folder of bob's device, as a log slot holds it.
QByteArray folderMessage(const QString& folder)
{
    CEvent event = memberEvent(CEventType::ET_CreateDirectory, QDateTime::currentDateTimeUtc());
    event.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
    event.m_CreateDirectoryEvent.setName(folder);
    return encryptedLogMessage(event.storeForWeb());
}

} // namespace

// A server that writes a raw "#" (and "+", "&") in the hrefs of its listings,
// as some do: two members share a Space whose name holds one, each reading
// what both wrote. When the server loses what follows the "#" in its
// listings, the Space shows the fault instead of a log that seems to end at
// every poll, and reads on once the listings are whole again.
TEST_F(WebDAVOnStandIn, aSpaceNamedWithAHashIsSharedOnAServerThatListsItRaw)
{
    ASSERT_TRUE(m_Server.configure({{QStringLiteral("href_raw"), QStringLiteral("#+&")}}));
    const CTransferUrl top(m_Server.davUrl(), CTransferUrl::eDAV);
    {
        CDAV2 maker;
        ASSERT_FALSE(run(maker, [&] {
                         maker.createSpace(0, top, 0, QString(), kEscapedSpace, 0, QString(), QString(), QString(),
                                           QString(), 0, false);
                     }).hasError());
    }
    CTransferUrl space = top;
    CTransferPath path = top.getPath();
    path.appendDir(CTransferPath(QLatin1Char('/') + kEscapedSpace));
    space.setPath(path);

    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    const QList<quint32> members{601, 602};
    for (quint32 id : members)
        ASSERT_TRUE(world.addSpace(id, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                                        {QStringLiteral("LogPosition"), QStringLiteral("0")},
                                        {QStringLiteral("LogPageSize"), 20},
                                        {QStringLiteral("URL"),
                                         space.toLogicalProtocolString(CTransferUrl::AllComponents)}}));
    const auto write = [&](int n) {
        CDAV2 writer;
        return run(writer, [&] {
            writer.putLog(globalID(n), folderMessage(QStringLiteral("f%1").arg(n)), space,
                          QSharedPointer<CDAV2::CDAVLogPos>::create(0, 20), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        });
    };
    const auto events = [](quint32 id) {
        return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin WHERE SpaceID = ?"), {id}).toInt();
    };
    std::unique_ptr<CPollTask> task(CTask::create<CPollTask>());
    const auto poll = [&](quint32 id) {
        CDavPoller poller(world.space(id), task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        poller.process(-1);
        return poller.m_LastResult;
    };
    const auto position = [&](quint32 id) {
        return world.space(id)->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE);
    };

    // Each member writes one message, from the same position.
    ASSERT_FALSE(write(1).hasError());
    ASSERT_FALSE(write(2).hasError());
    for (quint32 id : members) {
        SCOPED_TRACE(id);
        const ATransfer result = poll(id);
        EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
        EXPECT_EQ(position(id), QStringLiteral("2"));
        EXPECT_EQ(events(id), 2);
    }
    // The server's listings did carry the raw "#".
    {
        CHTTPImpl client;
        QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
        CTransferUrl log = space;
        CTransferPath folder = space.getPath();
        folder.appendDir(CTransferPath(QStringLiteral("log/")));
        log.setPath(folder);
        client.setRequestURL(log);
        client.propfind(CHTTPImpl::eQueryListing, 1);
        ASSERT_TRUE(!spy.isEmpty() || spy.wait(30000));
        EXPECT_TRUE(client.getData().contains("+&amp;%25#/log/")) << client.getData().left(400).constData();
    }

    // (Written first: a writer's free-slot search reads listings too.)
    ASSERT_FALSE(write(3).hasError());
    ASSERT_TRUE(m_Server.configure({{QStringLiteral("href_cut"), QStringLiteral("#")}}));
    CLogCapture log;
    const QSharedPointer<CSpace> b = world.space(members.last());
    ATransfer result = poll(members.last());
    EXPECT_TRUE(result.hasError());
    EXPECT_TRUE(b->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_FALSE(b->getSpaceErrorMessage().isEmpty());
    EXPECT_EQ(position(members.last()), QStringLiteral("2"));
    EXPECT_GE(log.count(QStringLiteral("names nothing of the page")), 1);

    ASSERT_TRUE(m_Server.configure({{QStringLiteral("href_cut"), QString()}}));
    result = poll(members.last());
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    EXPECT_FALSE(b->hasSpaceError(CSpace::E_ERROR_MESSAGE));
    EXPECT_EQ(position(members.last()), QStringLiteral("3"));
    EXPECT_EQ(events(members.last()), 3);
}

// "Content-Range: bytes 0-49/*" is a range answer HTTP allows: the check of
// an uploaded message reads its bytes and says nothing of an error.
TEST_F(WebDAVOnStandIn, aRangeAnswerWithoutTheCompleteSizeIsNoError)
{
    ASSERT_TRUE(m_Server.configure({{QStringLiteral("range_size_unknown"), true}}));
    CLogCapture log(CLog::LL_Debug);
    CDAV2 writer;
    const ATransfer result = run(writer, [&] {
        writer.putLog(globalID(1), "a message", spaceUrl(), QSharedPointer<CDAV2::CDAVLogPos>::create(0, 20),
                      CTransferTypes::DB_TRANSFERIN_MESSAGE);
    });
    EXPECT_FALSE(result.hasError()) << result.toString().toStdString();
    EXPECT_EQ(sent(QStringLiteral("GET")).size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("range answer without the complete size")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[Critical]")), 0) << log.messages().join(QLatin1Char('\n')).toStdString();
}
