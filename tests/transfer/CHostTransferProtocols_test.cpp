// The host-transfer facade on real servers: which protocol objects serve a
// URL, one operation as a plain call through each protocol (the host
// stand-in for KL2 and the v3 client, apache for WebDAV), and an abort from
// another thread that ends a waiting operation.
#include "core/CServerClock.h"
#include "cryptography/CHashMd5.h"
#include "kernel/CSettings.h"
#include "support/CApacheDav.h"
#include "support/CHostStandIn.h"
#include "support/CLoopbackResponder.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "transfer/CDAV2.h"
#include "transfer/CHostServerProtocolV3.h"
#include "transfer/CHostTransfer.h"
#include "transfer/CKL2Protocol.h"
#include "CTransferTestValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using T = CTransferUrl::TLogicalProtocolType;
using H = CHostTransfer;

CTransferUrl hostUrl(const QString& text)
{
    CTransferUrl url;
    url.setEncodedUrl(text.toUtf8());
    return url;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct CSettingScope
{
    CSettingScope(CSetting::ID id, const QString& value) : m_Id(id)
    {
        m_Previous = CSettings::instance()->getSettingAsString(id);
        CSettings::instance()->setSetting(id, value);
    }
    ~CSettingScope() { CSettings::instance()->setSetting(m_Id, m_Previous); }
    CSetting::ID m_Id;
    QString m_Previous;
};

} // namespace

TEST(HostTransferChoice, oneFunctionOfTheFactsChoosesTheProtocols)
{
    const KLID space(KLID::eSpace, 4);
    const KLID noSpace(KLID::eSpace, 0);
    const KLID invitation(KLID::eInvitation, 4);
    const auto v354 = std::make_tuple(3, 5, 4);
    const auto v353 = std::make_tuple(3, 5, 3);
    struct Case
    {
        T urlType;
        KLID id;
        H::ZODa3 mode;
        const char* setting;
        bool found;
        bool compatible;
        std::tuple<int, int, int> version;
        T hostUrlType;
        T storage;
        bool zoda3;
    } const cases[] = {
        // WebDAV and plain http(s): never the v3 client.
        {T::eDAV, space, H::eZODa3IfSupported, "true", true, true, v354, T::eKL2, T::eDAV, false},
        {T::eKL1, space, H::eZODa3IfSupported, "true", true, true, v354, T::eKL2, T::eNone, false},
        // A compatible Space: the setting decides per mode.
        {T::eKL2, space, H::eZODa3IfNotDisabled, "default", true, true, v354, T::eNone, T::eKL2, true},
        {T::eKL2, space, H::eZODa3IfEnabled, "default", true, true, v354, T::eNone, T::eKL2, false},
        {T::eKL2, space, H::eZODa3IfEnabled, "true", true, true, v354, T::eNone, T::eKL2, true},
        {T::eKL2, space, H::eZODa3IfSupported, "default", true, true, v354, T::eNone, T::eKL2, true},
        {T::eKL2, space, H::eZODa3IfNotDisabled, "false", true, true, v354, T::eNone, T::eKL2, false},
        {T::eKL2, space, H::eZODa3IfSupported, "false", true, true, v354, T::eNone, T::eKL2, false},
        {T::eKLP, space, H::eZODa3IfNotDisabled, "True", true, true, v354, T::eNone, T::eKL2, true},
        // Missing or incompatible Space: storage only, whatever the mode.
        {T::eKL2, space, H::eZODa3IfSupported, "true", false, false, v354, T::eKL2, T::eKL2, false},
        {T::eKL2, space, H::eZODa3IfSupported, "true", true, false, v354, T::eKL2, T::eKL2, false},
        // No local Space: the host's version on a kl2 URL in mode 2 only.
        {T::eKL2, invitation, H::eZODa3IfSupported, "false", false, false, v354, T::eKL2, T::eKL2, true},
        {T::eKL2, invitation, H::eZODa3IfSupported, "true", false, false, v353, T::eKL2, T::eKL2, false},
        {T::eKL2, noSpace, H::eZODa3IfSupported, "default", false, false, v354, T::eKL2, T::eKL2, true},
        {T::eKL2, noSpace, H::eZODa3IfEnabled, "true", false, false, v354, T::eKL2, T::eKL2, false},
        {T::eKL2, invitation, H::eZODa3IfSupported, "true", false, false, v354, T::eKLP, T::eKL2, false},
        {T::eKLP, invitation, H::eZODa3IfSupported, "true", false, false, v354, T::eKL2, T::eKL2, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        const H::CProtocolChoice choice = H::chooseProtocols(c.urlType, c.id, c.mode, QString::fromLatin1(c.setting),
                                                             c.found, c.compatible, c.version, c.hostUrlType);
        EXPECT_EQ(choice.storage, c.storage) << "row " << row;
        EXPECT_EQ(choice.zoda3, c.zoda3) << "row " << row;
        ++row;
    }
}

// ---- KL2 and the v3 client on the host stand-in

class HostTransferOnHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World.addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.5")));
        ASSERT_TRUE(m_World.addSpace(1, {{QStringLiteral("URL"), spaceText()}}));
        m_World.reload();
        ASSERT_TRUE(m_Files.isValid());
    }
    QString spaceText() const { return QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port()); }
    CTransferUrl spaceUrl() const { return hostUrl(spaceText()); }
    QStringList paths() const
    {
        QStringList found;
        for (const QJsonObject& line : m_Host.requestLog())
            found << line.value(QStringLiteral("path")).toString();
        return found;
    }

    CTestSpaces m_World;
    CHostStandIn m_Host;
    QTemporaryDir m_Files;
};

TEST_F(HostTransferOnHost, kl2StorageCarriesLogAndBlobsForNoLocalSpace)
{
    // Space id 0 names no local Space: the storage protocol alone.
    CServerClock::forgetAll();
    CHostTransfer runner(CHostTransfer::eUploadProgress | CHostTransfer::eDownloadProgress);
    const QByteArray frame = "one message frame";
    QSharedPointer<ATransferProtocol::CLogPos> newPos;
    ASSERT_TRUE(runner.putLog(kBlob.toUtf8(), frame, spaceUrl(),
                              CHostTransfer::getLogPosition(spaceUrl(), QStringLiteral("0_0"), 0), {}, 0,
                              CTransferTypes::DB_TRANSFERIN_MESSAGE, newPos))
        << runner.m_Result.toString().toStdString();
    ASSERT_NE(runner.storageProtocol(), nullptr);
    EXPECT_NE(qobject_cast<CKL2Protocol*>(runner.storageProtocol()), nullptr);
    EXPECT_EQ(runner.zoda3Protocol(), nullptr);
    EXPECT_FALSE(m_Host.request("GET", "/_standin/log/42/protolog/last.log").body.isEmpty());
    // A reply tells the server's clock (its "Date") to the rules by age.
    EXPECT_EQ(CServerClock::judge(spaceUrl().asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded)),
              CServerClock::Known);
    CServerClock::forgetAll();

    const QByteArray bytes(40000, 'k');
    const QString source = writeFile(m_Files, kBlob, bytes);
    ASSERT_TRUE(runner.putBlob(CProgressReference(), CPath(source), spaceUrl(), CHashMd5::hash(bytes), {}, 0, false))
        << runner.m_Result.toString().toStdString();
    QDir().mkpath(m_Files.filePath(QStringLiteral("in")));
    const QString folder = m_Files.filePath(QStringLiteral("in")) + QLatin1Char('/');
    ASSERT_TRUE(runner.getBlob(CProgressReference(), kBlob, spaceUrl(), CPath(folder), {}, 0))
        << runner.m_Result.toString().toStdString();
    EXPECT_TRUE(readFile(folder + kBlob) == bytes);
    ASSERT_TRUE(runner.deleteBlob(spaceUrl(), kBlob, {}, 0));
    EXPECT_EQ(m_Host.request("GET", "/_standin/blob/42/data/" + kBlob.toUtf8()).status, 404);

    // Operations of the v3 client alone fail visibly without it.
    QList<ATransfer::CSpacePITSnapshotData> snapshots;
    EXPECT_FALSE(runner.listSnap(0, spaceUrl(), {}, 0, snapshots));
    EXPECT_TRUE(runner.m_Result.hasError());
    EXPECT_EQ(runner.m_Result.getJob(), ATransfer::eListSnap);
}

TEST_F(HostTransferOnHost, aCompatibleSpaceGoesThroughTheV3ClientUnlessDisabled)
{
    ASSERT_TRUE(m_World.space(1));
    ASSERT_TRUE(m_World.space(1)->isZODa3Compatible());
    const QByteArray bytes(5000, 'z');
    const QString source = writeFile(m_Files, kBlob, bytes);
    {
        CHostTransfer runner;
        ASSERT_TRUE(runner.putBlob(CProgressReference(), CPath(source), spaceUrl(), CHashMd5::hash(bytes), {}, 1,
                                   false))
            << runner.m_Result.toString().toStdString();
        EXPECT_NE(runner.zoda3Protocol(), nullptr);
        QDir().mkpath(m_Files.filePath(QStringLiteral("down")));
        ASSERT_TRUE(runner.getBlob(CProgressReference(), kBlob, spaceUrl(),
                                   CPath(m_Files.filePath(QStringLiteral("down")) + QLatin1Char('/')), {}, 1))
            << runner.m_Result.toString().toStdString();
        EXPECT_TRUE(readFile(m_Files.filePath(QStringLiteral("down/") + kBlob)) == bytes);

        // A meta item goes up and comes back through the same object.
        QList<ATransfer::CSpaceMetaData> reply;
        ASSERT_TRUE(runner.newMeta(1, spaceUrl(), QStringLiteral("item-1"), QByteArray("sealed"), {}, 0,
                                   CKLPv3SpaceMeta::ZODa3MetaType(1), reply))
            << runner.m_Result.toString().toStdString();
        reply.clear();
        ASSERT_TRUE(runner.getMeta(1, spaceUrl(), QString(), {}, 0, CKLPv3SpaceMeta::ZODa3MetaType(1), reply,
                                   COptional<qint64>(), COptional<qint64>()))
            << runner.m_Result.toString().toStdString();
        EXPECT_FALSE(reply.isEmpty());
    }
    // Disabled: the same Space is served entirely by the storage protocol,
    // whose blob requests are no v3 commands.
    CSettingScope disabled(CSetting::EnableZoda3, QStringLiteral("false"));
    CHostTransfer runner;
    const int before = paths().size();
    ASSERT_TRUE(runner.getBlob(CProgressReference(), kBlob, spaceUrl(),
                               CPath(m_Files.filePath(QStringLiteral("down")) + QLatin1Char('/')), {}, 1))
        << runner.m_Result.toString().toStdString();
    EXPECT_EQ(runner.zoda3Protocol(), nullptr);
    EXPECT_GT(paths().size(), before);
    QList<ATransfer::CSpaceMetaData> reply;
    EXPECT_FALSE(runner.getMeta(1, spaceUrl(), QString(), {}, 0, CKLPv3SpaceMeta::ZODa3MetaType(1), reply,
                                COptional<qint64>(), COptional<qint64>()));
}

TEST_F(HostTransferOnHost, aFailedBlobDownloadKeepsItsPartButNoEmptyFile)
{
    // Blocks of 256 KiB, so that a cut in the second block leaves a part.
    CSettingScope blocks(CSetting::BlockSizeV3, QStringLiteral("256"));
    QByteArray bytes(600000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13 + i / 977);
    const QString source = writeFile(m_Files, kBlob, bytes);
    {
        CHostTransfer runner;
        ASSERT_TRUE(runner.putBlob(CProgressReference(), CPath(source), spaceUrl(), CHashMd5::hash(bytes), {}, 1,
                                   false))
            << runner.m_Result.toString().toStdString();
    }
    const QString folder = m_Files.filePath(QStringLiteral("failed")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(folder));

    // Space 0 goes through the storage protocol, Space 1 through the v3
    // client; a size of -1 means no file is left.
    struct Case
    {
        const char* what;
        unsigned int spaceId;
        const char* blob;
        QJsonObject rule;
        qint64 left;
    };
    const Case cases[] = {
        {"storage, missing blob", 0, "MISSING", {}, -1},
        {"storage, cut before the headers",
         0,
         nullptr,
         {{"path", "/data/"}, {"action", "cut"}, {"where", "before_headers"}, {"count", 0}},
         -1},
        {"v3, missing blob", 1, "MISSING", {}, -1},
        {"v3, cut before the headers",
         1,
         nullptr,
         {{"path", "/getblob/"}, {"action", "cut"}, {"where", "before_headers"}, {"count", 0}},
         -1},
        {"v3, cut in the second block",
         1,
         nullptr,
         {{"path", "/getblob/"}, {"action", "cut"}, {"where", "mid_body"}, {"skip", 1}, {"count", 0}},
         262144},
    };
    for (const Case& c : cases) {
        m_Host.control("DELETE", QStringLiteral("faults"));
        if (!c.rule.isEmpty()) {
            int status = 0;
            m_Host.control("POST", QStringLiteral("faults"), {{QStringLiteral("rules"), QJsonArray{c.rule}}},
                           &status);
            ASSERT_EQ(status, 200) << c.what;
        }
        const QString name = c.blob ? QString::fromLatin1(c.blob) : kBlob;
        QFile::remove(folder + name);
        CHostTransfer runner;
        EXPECT_FALSE(runner.getBlob(CProgressReference(), name, spaceUrl(), CPath(folder), {}, c.spaceId))
            << c.what;
        EXPECT_TRUE(runner.m_Result.hasError()) << c.what;
        EXPECT_EQ(runner.zoda3Protocol() != nullptr, c.spaceId == 1) << c.what;
        const QFileInfo left(folder + name);
        EXPECT_EQ(left.exists() ? left.size() : -1, c.left) << c.what;
    }

    // The part is where the next download goes on from.
    m_Host.control("DELETE", QStringLiteral("faults"));
    CHostTransfer runner;
    ASSERT_TRUE(runner.getBlob(CProgressReference(), kBlob, spaceUrl(), CPath(folder), {}, 1))
        << runner.m_Result.toString().toStdString();
    EXPECT_TRUE(readFile(folder + kBlob) == bytes);
}

TEST_F(HostTransferOnHost, aServerSideIdUsesTheV3ClientFromHostVersion354)
{
    for (const char* version : {"3.5.4", "3.5.3"}) {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET ServerVersion = ?"),
                                      {QString::fromLatin1(version)}));
        m_World.reload();
        CHostTransfer runner;
        QList<ATransfer::CSpaceMetaData> reply;
        runner.getMeta(KLID(KLID::eInvitation, 7), spaceUrl(), QString(), {}, 0, CKLPv3SpaceMeta::ZODa3MetaType(1),
                       reply, COptional<qint64>(), COptional<qint64>());
        EXPECT_EQ(runner.zoda3Protocol() != nullptr, QLatin1String(version) == QLatin1String("3.5.4")) << version;
    }
}

// ---- WebDAV on apache

TEST(HostTransferOnApache, aSpaceIsMadeAndCarriesLogAndBlobsWhileV3OperationsFail)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    if (!CApacheDav::isInstalled())
        GTEST_SKIP() << "apache2 is not installed (package apache2)";
    CApacheDav apache;
    ASSERT_TRUE(apache.start("alice", "s3cret pw")) << apache.error().toStdString();
    QTemporaryDir local;

    CHostTransfer runner;
    CTransferUrl spaceUrl;
    ASSERT_TRUE(runner.createSpace(0, CTransferUrl(apache.url(), CTransferUrl::eDAV), {}, 0, QString(),
                                   QStringLiteral("S"), 0, QString(), QString(), QString(), QString(), 0, false,
                                   spaceUrl))
        << runner.m_Result.toString().toStdString();
    EXPECT_NE(qobject_cast<CDAV2*>(runner.storageProtocol()), nullptr);
    ASSERT_EQ(spaceUrl.getType(), CTransferUrl::eDAV);

    QSharedPointer<ATransferProtocol::CLogPos> newPos;
    EXPECT_TRUE(runner.putLog(kBlob.toUtf8(), QByteArray("payload"), spaceUrl,
                              CHostTransfer::getLogPosition(spaceUrl, QString(), 100), {}, 0,
                              CTransferTypes::DB_TRANSFERIN_MESSAGE, newPos))
        << runner.m_Result.toString().toStdString();

    const QByteArray bytes(70000, 'w');
    const QString source = writeFile(local, QStringLiteral("R1"), bytes);
    ASSERT_TRUE(runner.putBlob(CProgressReference(), CPath(source), spaceUrl, QByteArray(), {}, 0, false))
        << runner.m_Result.toString().toStdString();
    QDir().mkpath(local.filePath(QStringLiteral("in")));
    ASSERT_TRUE(runner.getBlob(CProgressReference(), QStringLiteral("R1"), spaceUrl,
                               CPath(local.filePath(QStringLiteral("in"))), {}, 0))
        << runner.m_Result.toString().toStdString();
    EXPECT_TRUE(readFile(local.filePath(QStringLiteral("in/R1"))) == bytes);

    // WebDAV storage keeps no published copies: the request fails as such,
    // and a public address never carries the Space's password.
    EXPECT_FALSE(runner.publishBlob(CProgressReference(), CPath(source), spaceUrl, QStringLiteral("F1"),
                                    QStringLiteral("name.txt"), QByteArray(), QString(), QDateTime(), QByteArray(), {},
                                    0, 0));
    EXPECT_TRUE(runner.m_Result.hasError());
    EXPECT_FALSE(runner.getPublishUrl(spaceUrl, QStringLiteral("F1"), QStringLiteral("name.txt"),
                                      CTransferUrl::Unencoded, {}, 0)
                     .contains(QLatin1String("s3cret")));

    QList<ATransfer::CSpaceMetaData> reply;
    EXPECT_FALSE(runner.getMeta(0, spaceUrl, QString(), {}, 0, CKLPv3SpaceMeta::ZODa3MetaType(1), reply,
                                COptional<qint64>(), COptional<qint64>()));
    EXPECT_TRUE(runner.getShortUrl(spaceUrl, QStringLiteral("abc"), CTransferUrl::Encoded, {}, 0).isEmpty());
    EXPECT_FALSE(runner.setPublicMeta(0, spaceUrl, "F1", QStringLiteral("name.txt"), {}, COptional<QString>(),
                                      COptional<QDateTime>(), 0));
    QPair<QString, QString> positions;
    EXPECT_FALSE(runner.initClup(0, spaceUrl, {}, 0, positions));
    EXPECT_EQ(runner.zoda3Protocol(), nullptr);
}

// ---- Abort

TEST(HostTransferAbort, anAbortFromAnotherThreadEndsAWaitingOperation)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    CLoopbackResponder responder;
    ASSERT_TRUE(responder.isListening());
    responder.setSilent(true);
    QTemporaryDir dir;
    const CTransferUrl url = hostUrl(QStringLiteral("kl2://S:pw@127.0.0.1:%1/base").arg(responder.url().port()));

    std::atomic<CHostTransfer*> running{nullptr};
    std::atomic<bool> returned{false};
    QSemaphore released;
    std::atomic<bool> result{true};
    QThread* worker = QThread::create([&] {
        CHostTransfer runner;
        running = &runner;
        result = runner.getBlob(CProgressReference(), kBlob, url, CPath(dir.path() + QLatin1Char('/')), {}, 0);
        returned = true;
        // Whoever aborts holds a live object, as the transfer queues do.
        released.acquire();
        running = nullptr;
    });
    QSignalSpy finished(worker, &QThread::finished);
    QSignalSpy received(&responder, &CLoopbackResponder::requestReceived);
    worker->start();
    // The request is at the server: the operation waits for its answer.
    ASSERT_TRUE(received.wait(30000));
    CHostTransfer* waiting = running.load();
    ASSERT_NE(waiting, nullptr);
    waiting->abort();
    released.release();
    // The thread may end before the wait begins: its signal is then
    // counted already, and a wait would be for a second one.
    EXPECT_TRUE(!finished.isEmpty() || finished.wait(30000));
    EXPECT_TRUE(returned.load());
    EXPECT_FALSE(result.load());
    worker->wait();
    delete worker;
}
