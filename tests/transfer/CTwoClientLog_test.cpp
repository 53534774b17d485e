// Two clients on one Space log, on the host stand-in: A makes the Space on a
// klp server, B (a second process with its own home and database) joins it
// with the URL and key A got. Each queues an event, builds its message and
// appends it; each log poller then reads both messages, and both devices end
// with the same incoming events in the order the server appended them.
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CTask.h"
#include "cryptography/CKeyAES.h"
#include "db/CDBAPI.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "support/CHostStandIn.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "support/TestHelperProcess.h"
#include "sync/CWorkingCacheManager.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CLogPoller.h"
#include "transfer/CMessageBuilder.h"
#include "transfer/CMessageCrypter.h"
#include "CTransferTestValues.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

const quint32 kTwoClientSpace = 5;
const QString kServerPassword = QStringLiteral("server secret");

class CClientTask : public CTask
{
public:
    void performTask() override {}
    void schedule(quint64) override {}
    bool isRunnable(bool, bool) override { return true; }

protected:
    CClientTask()
        : CTask(T_LogPoller, QStringLiteral("TwoClientTask"), QString(), -1)
    {
    }
};

class CClientBuilder : public CMessageBuilder
{
public:
    using CMessageBuilder::CMessageBuilder;
    bool isRunnable() override { return true; }
};

class CClientPoller : public CLogPoller
{
public:
    using CLogPoller::CLogPoller;
    bool isRunnable() override { return true; }
};

// One device of the Space: its settings home, database and Space row, and
// the road of one of its events to the log and back.
class CClient
{
public:
    bool load()
    {
        if (!m_Settings.load())
            return false;
        m_World.reset(new CTestSpaces());
        return m_World->isValid();
    }
    bool open(const QString& url, const QString& key)
    {
        if (!m_World->addSpace(kTwoClientSpace, {{QStringLiteral("URL"), url},
                                       {QStringLiteral("SpaceKey"), key},
                                       {QStringLiteral("LogPosition"), QString()}}))
            return false;
        m_World->reload();
        m_Space = m_World->space(kTwoClientSpace);
        if (!m_Space)
            return false;
        m_Space->setEnabled(true);
        m_Space->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        CNetworkState::instance()->setSyncState(CNetworkState::SS_On);
        CWorkingCacheManager::setVolumeFreeSource(plentyOfSpace);
        CSettings::instance()->setSetting(CSetting::WorkingSetSize, 1073741824LL);
        CWorkingCacheManager::instance()->updateConfiguredCacheSizes(true);
        m_Task.reset(CTask::create<CClientTask>());
        return QDir().mkpath(m_Space->getTransferOutPath(QStringLiteral("x")).absolutePath());
    }
    void close()
    {
        if (m_Task)
            CWorkingCacheManager::instance()->resetUnconfirmedCacheReservation(m_Task.get());
        CWorkingCacheManager::setVolumeFreeSource(nullptr);
        m_Task.reset();
        m_Space.clear();
        m_World.reset();
    }

    // Queues a new folder, builds its message and appends it as the
    // transfer-out task does. Empty on success, else what failed.
    QString share(const QString& folder)
    {
        CEvent event(CEventType::ET_CreateDirectory);
        event.setUserGlobalID(m_DeviceID);
        event.setUserName(QStringLiteral("member"));
        event.setEventTimeStamp(QDateTime::currentDateTimeUtc().addSecs(-10));
        event.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
        event.m_CreateDirectoryEvent.setName(folder);
        if (!CDBAPI().insertEventOut(kTwoClientSpace, event.storeForDB(), CTransferTypes::DB_TRANSFERIN_MESSAGE))
            return QStringLiteral("queueing");
        CClientBuilder builder(m_Space.data(), m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE);
        bool more = false;
        if (!builder.process(more))
            return QStringLiteral("building");
        const QByteArray id =
            CTestSpaces::scalar(QStringLiteral("SELECT GlobalID FROM tbl_transferout WHERE Type = ?"),
                                {int(CTransferTypes::DB_TRANSFEROUT_MESSAGE)})
                .toByteArray();
        if (id.isEmpty())
            return QStringLiteral("no message queued");
        QList<CEvent> taskEvents;
        const QByteArray encrypted = CMessageCrypter::encryptMessageFromFile(
            [] { return true; }, m_Space->getSpaceKeyBytes(), m_Space->getTransferOutPath(QString::fromLatin1(id)),
            taskEvents);
        if (encrypted.isEmpty())
            return QStringLiteral("encrypting");
        std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
        QSharedPointer<ATransferProtocol::CLogPos> newPos;
        if (!runner->putLog(id, encrypted, m_Space->getSpaceURL(),
                            m_Space->getLogPosition(CTransferTypes::DB_TRANSFERIN_MESSAGE),
                            m_Space->getSpaceServerFlags(), kTwoClientSpace, CTransferTypes::DB_TRANSFERIN_MESSAGE, newPos))
            return QStringLiteral("appending: ") + runner->m_Result.toString();
        CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_transferout"));
        return QString();
    }

    // Reads the log to its end; the result of the last pass.
    ATransfer poll()
    {
        CClientPoller poller(m_Space, m_Task.get(), CTransferTypes::DB_TRANSFERIN_MESSAGE, false);
        poller.process(-1);
        return poller.m_LastResult;
    }

    // The names of the new folders in tbl_eventin, in stored order.
    static QStringList incomingFolders()
    {
        QStringList names;
        const int count = CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin")).toInt();
        for (int i = 0; i < count; ++i) {
            const QByteArray stored =
                CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventin ORDER BY ID LIMIT 1 OFFSET ?"), {i})
                    .toByteArray();
            CEvent event;
            if (!event.loadEvent(stored))
                names << QStringLiteral("<unreadable>");
            else
                names << event.m_CreateDirectoryEvent.getName() + QLatin1Char('@') +
                             QString::fromLatin1(event.getUserGlobalID());
        }
        return names;
    }
    QString position() const
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT LogPosition FROM tbl_space WHERE ID = ?"), {kTwoClientSpace})
            .toString();
    }

    QByteArray m_DeviceID;

private:
    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    QSharedPointer<CSpace> m_Space;
    std::unique_ptr<CClientTask> m_Task;
};

// B: joins with the URL and key, appends its own folder, reads the log to
// the end and prints its incoming folders and its position, one per line.
KL_TEST_HELPER(joinTheSpace)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    CClient b;
    b.m_DeviceID = "DEV-B";
    if (!b.load() || !b.open(QString::fromUtf8(argv[1]), QString::fromUtf8(argv[2])))
        return 3;
    const QString shared = b.share(QStringLiteral("from-b"));
    if (!shared.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(shared));
        return 4;
    }
    if (b.poll().hasError())
        return 5;
    for (const QString& name : CClient::incomingFolders())
        std::printf("%s\n", qPrintable(name));
    std::printf("position %s\n", qPrintable(b.position()));
    b.close();
    return 0;
}

} // namespace

TEST(TwoClients, shareOneLogInTheServersOrder)
{
    CHostStandIn server;
    CHostStandIn::COptions options;
    options.klpPassword = kServerPassword;
    ASSERT_TRUE(server.start(options)) << server.errorString().toStdString();

    CClient a;
    a.m_DeviceID = "DEV-A";
    // The Space is made on the server before A has a row for it.
    ASSERT_TRUE(a.load());
    CTransferUrl serverUrl;
    serverUrl.setEncodedUrl(QStringLiteral("klp://:server%20secret@127.0.0.1:%1/base").arg(server.port()).toUtf8());
    ASSERT_EQ(serverUrl.getType(), CTransferUrl::eKLP);
    const QString title = QStringLiteral("R&D <1>");
    CTransferUrl spaceUrl;
    {
        std::unique_ptr<CHostTransfer> runner = CHostTransfer::create();
        ASSERT_TRUE(runner->createSpace(1, serverUrl, {}, 0, QString(), title, 0, QString(), QStringLiteral("alice"),
                                        QString(), QString(), 0, false, spaceUrl))
            << runner->m_Result.toString().toStdString();
    }
    ASSERT_EQ(spaceUrl.getType(), CTransferUrl::eKLP);
    const QJsonObject spaces =
        server.control("GET", QStringLiteral("dump")).value(QStringLiteral("spaces")).toObject();
    EXPECT_EQ(spaces.value(spaceUrl.getUserName()).toObject().value(QStringLiteral("title")).toString(), title);

    const QString url = spaceUrl.toLogicalProtocolString(CTransferUrl::AllComponents);
    CKeyAES spaceKey;
    ASSERT_TRUE(spaceKey.initRandom(32));
    const QString key = spaceKey.toBase64();
    ASSERT_TRUE(a.open(url, key));
    ASSERT_EQ(a.share(QStringLiteral("from-a")), QString());

    QProcess b;
    startTestHelper(b, QStringLiteral("joinTheSpace"), {url, key});
    ASSERT_TRUE(b.waitForFinished(120000));
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    QStringList bLines = QString::fromUtf8(b.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(bLines.isEmpty());
    const QString bPosition = bLines.takeLast();

    EXPECT_FALSE(a.poll().hasError());
    const QStringList expected = {QStringLiteral("from-a@DEV-A"), QStringLiteral("from-b@DEV-B")};
    EXPECT_EQ(CClient::incomingFolders(), expected);
    EXPECT_EQ(bLines, expected);
    EXPECT_EQ(bPosition, QStringLiteral("position ") + a.position());
    EXPECT_TRUE(a.position().startsWith(QStringLiteral("0_"))) << a.position().toStdString();

    // Nothing further: a poll stores nothing.
    const ATransfer again = a.poll();
    EXPECT_FALSE(again.hasError());
    EXPECT_EQ(CClient::incomingFolders(), expected);
    a.close();
}
