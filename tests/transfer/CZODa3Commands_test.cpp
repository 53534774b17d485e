// The ZODa3 commands against the host stand-in: the requests as the server
// records them, the publishing arguments, meta paging by version, the
// families of Space commands, public links, and inputs that must never
// become a request.
#include "cryptography/CHashMd5.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"
#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CTestSpaces.h"
#include "transfer/CHostServerProtocolV3.h"
#include "transfer/CHostServerProtocolV3Private.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const qint64 kCommandNow = 1700000000;

struct CFixedClock
{
    CFixedClock() { previous = CDBAPI::setClock([] { return kCommandNow * 1000; }); }
    ~CFixedClock() { CDBAPI::setClock(previous); }
    CDBAPI::Clock previous;
};

struct CIntSettingScope
{
    CIntSettingScope(CSetting::ID id, long long value) : m_Id(id)
    {
        m_Previous = CSettings::instance()->getSettingAsInt(id);
        CSettings::instance()->setSetting(id, value);
    }
    ~CIntSettingScope() { CSettings::instance()->setSetting(m_Id, m_Previous); }
    CSetting::ID m_Id;
    long long m_Previous;
};

std::tuple<int, int, int> version(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    return std::make_tuple(parts.value(0).toInt(), parts.value(1).toInt(), parts.value(2).toInt());
}

class ZODa3Commands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_World.isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        m_Host.control("POST", QStringLiteral("clock"), {{"fixed", kCommandNow}});
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(m_World.addSpace(
            1, {{QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port())}}));
        m_World.reload();
        m_Url = m_World.space(1)->getSpaceURL();
        ASSERT_TRUE(m_Files.isValid());
    }
    void setVersion(const QString& text)
    {
        m_Host.control("POST", QStringLiteral("version"), {{"version", text}});
        m_Protocol.reset(new CHostServerProtocolV3(version(text), 0));
    }
    CHostServerProtocolV3& protocol()
    {
        if (!m_Protocol)
            setVersion(QStringLiteral("3.7.5"));
        return *m_Protocol;
    }
    QStringList paths(const QString& command = QString()) const
    {
        QStringList found;
        for (const QJsonObject& line : m_Host.requestLog()) {
            const QString path = line.value(QStringLiteral("path")).toString();
            if (command.isEmpty() || path.contains(QLatin1Char('/') + command + QLatin1Char('/')))
                found << path;
        }
        return found;
    }
    CPath file(const QString& name, const QByteArray& content)
    {
        QFile out(m_Files.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return CPath(m_Files.filePath(name));
    }
    bool addRule(const QJsonObject& rule)
    {
        int status = 0;
        m_Host.control("POST", QStringLiteral("faults"), {{QStringLiteral("rules"), QJsonArray{rule}}}, &status);
        return status == 200;
    }

    CFixedClock m_Clock;
    CTestSpaces m_World;
    CHostStandIn m_Host;
    CTransferUrl m_Url;
    QTemporaryDir m_Files;
    std::unique_ptr<CHostServerProtocolV3> m_Protocol;
};

} // namespace

TEST_F(ZODa3Commands, theServerRecordsTheDocumentedRequests)
{
    QSharedPointer<ATransferProtocol::CLogPos> position;
    const ATransfer put = protocol().putLog(1, "0123456789ABCDEF0123456789ABCDEF", "abc", m_Url, {}, 0,
                                            CTransferTypes::DB_TRANSFERIN_MESSAGE, position);
    EXPECT_FALSE(put.hasError()) << put.toString().toStdString();
    EXPECT_EQ(put.getJob(), ATransfer::ePutLog);
    ASSERT_FALSE(position.isNull());
    EXPECT_EQ(position->toString(), QStringLiteral("0_49"));
    protocol().putLog(1, "0123456789ABCDEF0123456789ABCDEF", "abc", m_Url, {}, 0,
                      CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, position);

    struct Case
    {
        const char* version;
        const char* path;
    };
    const Case cases[] = {
        {"3.6.1", "/base/listchng/spid~42/rid~7/ts~1700000000/auth~V_ibtK896hpoK01b26qsvQtFjKNJxy0D_H5aEMpWz4k"},
        {"3.6.2", "/base/listchng/spid~42/rid~7/pv~2/ts~1700000000/auth~7iEylPBhJqrRflSeWqaNqktxQiscRO-QaphZqMVC0mU"},
    };
    CTransferUrl withRestore = m_Url;
    withRestore.setRestoreID(7);
    for (const Case& c : cases) {
        setVersion(QLatin1String(c.version));
        QList<ATransfer::CSpaceChangesData> changes;
        const ATransfer result = protocol().listChng(1, withRestore, {}, 7, changes);
        EXPECT_EQ(result.getJob(), ATransfer::eListChng);
        EXPECT_EQ(paths(QStringLiteral("listchng")).last(), QLatin1String(c.path));
    }
    const QStringList putlogs = paths(QStringLiteral("putlog"));
    ASSERT_EQ(putlogs.size(), 2);
    EXPECT_EQ(putlogs.first(), QStringLiteral("/base/putlog/protolog/spid~42/rid~0/dlen~49/"
                                              "bmd5~582715c7c7778025c24b639e34042402/pv~2/ts~1700000000/"
                                              "auth~RTxdb2KDlv3L38RG_3duNx-8gFW2GcuPFuGBhEhmQXw"));
    EXPECT_TRUE(putlogs.last().startsWith(QLatin1String("/base/putlog/snapshot/")));
    for (const QJsonObject& line : m_Host.requestLog()) {
        EXPECT_TRUE(line.value(QStringLiteral("query")).toString().isEmpty());
        EXPECT_FALSE(line.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")));
    }
}

TEST_F(ZODa3Commands, publishedCopiesCarryTheirSettingsOnTheFirstAndLastBlock)
{
    CIntSettingScope size(CSetting::BlockSizeV3, 256);
    const QDateTime expiry = QDateTime::fromSecsSinceEpoch(kCommandNow + 3600, Qt::UTC);
    const QByteArray one(1000, 'p');
    EXPECT_FALSE(protocol()
                     .putPublic(1, file(QStringLiteral("F1"), one), m_Url, QStringLiteral("one.txt"),
                                CHashMd5::hash(one), {}, QStringLiteral("pw"), expiry, "key", 0)
                     .hasError());
    QStringList puts = paths(QStringLiteral("putpub"));
    ASSERT_EQ(puts.size(), 1);
    for (const char* part : {"/k~a2V5/", "/boff~0/", "/expi~1700003600/", "/u_p~", "/fmd5~"})
        EXPECT_TRUE(puts.first().contains(QLatin1String(part))) << part;

    const QByteArray three(600000, 'q');
    EXPECT_FALSE(protocol()
                     .putPublic(1, file(QStringLiteral("F3"), three), m_Url, QStringLiteral("three.txt"),
                                CHashMd5::hash(three), {}, QStringLiteral("pw"), expiry, QByteArray(), 0)
                     .hasError());
    puts = paths(QStringLiteral("putpub")).mid(1);
    ASSERT_EQ(puts.size(), 3);
    const bool expected[3][2] = {{true, false}, {false, false}, {true, true}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(puts.at(i).contains(QLatin1String("/expi~")), expected[i][0]) << i;
        EXPECT_EQ(puts.at(i).contains(QLatin1String("/u_p~")), expected[i][0]) << i;
        EXPECT_EQ(puts.at(i).contains(QLatin1String("/fmd5~")), expected[i][1]) << i;
        EXPECT_FALSE(puts.at(i).contains(QLatin1String("/k~"))) << i;
    }

    // A given empty password and a given invalid expiry still travel.
    EXPECT_FALSE(protocol()
                     .setPublicMeta(1, m_Url, "F1", QStringLiteral("one.txt"), {}, COptional<QString>(QString()),
                                    COptional<QDateTime>(QDateTime()), 0)
                     .hasError());
    const QString setpub = paths(QStringLiteral("setpub")).last();
    EXPECT_TRUE(setpub.contains(QLatin1String("/expi~/u_p~"))) << setpub.toStdString();
    // The server keeps only a digest of "u_p": that of "Og", the encoding of ":".
    const QJsonObject settings = m_Host.control("GET", QStringLiteral("dump"))
                                     .value(QStringLiteral("spaces")).toObject()
                                     .value(QStringLiteral("42")).toObject()
                                     .value(QStringLiteral("public")).toObject()
                                     .value(QStringLiteral("F1/one.txt")).toObject();
    EXPECT_EQ(settings.value(QStringLiteral("u_p")).toString(),
              QString::fromLatin1(QCryptographicHash::hash("Og", QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(settings.value(QStringLiteral("expi")).isNull());
    QString link;
    EXPECT_FALSE(protocol().pubUrl(1, m_Url, "F1", QStringLiteral("one.txt"), {}, {}, {}, 0, link).hasError());
    // The host answers the short path; the public link puts the base before it.
    EXPECT_EQ(link, QStringLiteral("42/F1/one.txt"));
    const QString shortLink = CHostServerProtocolV3::getShortUrl(m_Url, link, {}).toString(QUrl::FullyEncoded);
    EXPECT_TRUE(shortLink.endsWith(QLatin1String("/base/public/42/F1/one.txt"))) << shortLink.toStdString();
    EXPECT_FALSE(paths(QStringLiteral("puburl")).last().contains(QLatin1String("u_p~")));
}

TEST_F(ZODa3Commands, metaPagingIsSentFrom372AndOptionsAreReadBack)
{
    for (const char* v : {"3.7.1", "3.7.2"}) {
        setVersion(QLatin1String(v));
        QList<ATransfer::CSpaceMetaData> metas;
        EXPECT_FALSE(protocol()
                         .getMeta(KLID(KLID::eSpace, 1), m_Url, QString(), {}, 0, 1, metas, COptional<qint64>(5),
                                  COptional<qint64>(10))
                         .hasError());
        const QString path = paths(QStringLiteral("getmeta")).last();
        const bool paging = QByteArray(v) == "3.7.2";
        EXPECT_EQ(path.contains(QLatin1String("/mid~5/mlim~10/")), paging) << v;
        EXPECT_EQ(path.contains(QLatin1String("mid~")), paging) << v;
    }
    COptional<bool> mq(true);
    COptional<qint64> mage(30);
    EXPECT_FALSE(protocol().optMeta(1, m_Url, {}, 1000, mq, mage, QStringLiteral("alice")).hasError());
    COptional<bool> readMq;
    COptional<qint64> readMage;
    EXPECT_FALSE(protocol().optMeta(1, m_Url, {}, 1000, readMq, readMage, QString()).hasError());
    ASSERT_TRUE(readMq && readMage);
    EXPECT_TRUE(*readMq);
    EXPECT_EQ(*readMage, 30);
    EXPECT_FALSE(paths(QStringLiteral("optmeta")).first().contains(QLatin1String("rid~")));
}

TEST_F(ZODa3Commands, eachFamilyOfSpaceCommandsWorksAgainstTheServer)
{
    QList<ATransfer::CSpaceMetaData> metas;
    EXPECT_FALSE(protocol().newMeta(1, m_Url, QStringLiteral("lock-1"), "encrypted", {}, 0, 1, metas).hasError());
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas.first().mGlobalId, QStringLiteral("lock-1"));
    EXPECT_EQ(metas.first().mData, QByteArray("encrypted"));
    EXPECT_TRUE(protocol().newMeta(1, m_Url, QStringLiteral("lock-1"), "again", {}, 0, 1, metas).hasError());
    EXPECT_FALSE(protocol().putMeta(1, m_Url, QStringLiteral("lock-1"), "changed", {}, 0, 1, metas).hasError());
    EXPECT_FALSE(protocol().getMeta(KLID(KLID::eSpace, 1), m_Url, QString(), {}, 0, 1, metas, {}, {}).hasError());
    ASSERT_EQ(metas.size(), 1);
    EXPECT_EQ(metas.first().mData, QByteArray("changed"));
    EXPECT_FALSE(protocol().delMeta(1, m_Url, QStringLiteral("lock-1"), {}, 0).hasError());

    ATransfer::CSpacePITSnapshotData snapshot;
    EXPECT_FALSE(protocol().newSnap(1, m_Url, {}, 0, snapshot).hasError());
    EXPECT_EQ(snapshot.mSnapshotId, 1u);
    QList<ATransfer::CSpacePITSnapshotData> snapshots;
    EXPECT_FALSE(protocol().listSnap(1, m_Url, {}, 0, snapshots).hasError());
    EXPECT_EQ(snapshots.size(), 1);
    EXPECT_FALSE(protocol().modiSnap(1, m_Url, {}, 0, QStringLiteral("alice"), true, 3600, {}).hasError());
    EXPECT_FALSE(protocol().delSnap(1, m_Url, {}, 0, 1, QStringLiteral("alice")).hasError());
    QList<ATransfer::CSpaceChangesData> changes;
    EXPECT_FALSE(protocol().listChng(1, m_Url, {}, 0, changes).hasError());
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().mWhat, QStringLiteral("snapshot-deleted"));
    EXPECT_EQ(changes.first().mUser, QStringLiteral("alice"));

    QPair<QString, QString> ends;
    EXPECT_FALSE(protocol().initClup(1, m_Url, {}, 0, ends).hasError());
    EXPECT_EQ(ends.first, QStringLiteral("0_0"));
    EXPECT_EQ(ends.second, QStringLiteral("0_0"));
    EXPECT_FALSE(protocol().compClup(1, m_Url, {}, 0, QStringLiteral("alice"), R"({"data":[]})").hasError());

    EXPECT_FALSE(protocol().deleteSpace(1, m_Url, {}, QStringLiteral("alice"), 0).hasError());
    EXPECT_EQ(protocol().listSnap(1, m_Url, {}, 0, snapshots).getHostServerErrorCode(),
              ATransfer::eHostServerErrorSpaceDoesNotExist);
}

TEST_F(ZODa3Commands, blobsGoUpAndComeBackAndAreDeleted)
{
    const QByteArray data(5000, 'b');
    EXPECT_FALSE(protocol().putBlob(1, file(QStringLiteral("BLOB1"), data), m_Url, CHashMd5::hash(data), {}, 0, false)
                     .hasError());
    const CPath target(m_Files.filePath(QStringLiteral("BLOB1-copy")));
    // The target's name is the blob's name on the server.
    QFile::remove(target.absolutePathAndName());
    EXPECT_TRUE(protocol().getBlob(1, target, m_Url, {}, 0).hasError());
    const CPath copy(m_Files.filePath(QStringLiteral("down/BLOB1")));
    QDir().mkpath(m_Files.filePath(QStringLiteral("down")));
    EXPECT_FALSE(protocol().getBlob(1, copy, m_Url, {}, 0).hasError());
    QFile read(copy.absolutePathAndName());
    ASSERT_TRUE(read.open(QIODevice::ReadOnly));
    EXPECT_TRUE(read.readAll() == data);

    EXPECT_FALSE(protocol().deleteBlob(1, "BLOB1", m_Url, {}, 0).hasError());
    int status = 0;
    m_Host.control("GET", QStringLiteral("blob/42/data/BLOB1"), {}, &status);
    EXPECT_EQ(status, 404);

    // A target that cannot be opened is the writing side's error.
    EXPECT_EQ(protocol().getBlob(1, CPath(m_Files.filePath(QStringLiteral("no/such/BLOB1"))), m_Url, {}, 0)
                  .getProtocolError(),
              ATransfer::eProtocolWritingDestination);
}

TEST_F(ZODa3Commands, refusedInputsNeverBecomeRequests)
{
    CLogCapture log;
    const int before = m_Host.requestLog().size();
    // One blob id longer than a request may be: no endless halving.
    EXPECT_EQ(protocol().deleteBlob(1, QByteArray(1600, 'i'), m_Url, {}, 0).getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(protocol().getOneLog(1, m_Url, QString(), CPath(), {}, 0, 0, CTransferTypes::DB_TRANSFERIN_MESSAGE)
                  .transfer.getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(protocol().deletePublic(1, "F", "..", m_Url, {}, 0).getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(protocol().setPublicMeta(1, m_Url, "", QStringLiteral("n"), {}, {}, {}, 0).getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(protocol()
                  .putBlob(1, CPath(m_Files.filePath(QStringLiteral("missing"))), m_Url, QByteArray(), {}, 0, true)
                  .getProtocolError(),
              ATransfer::eProtocolReadingSource);
    EXPECT_EQ(m_Host.requestLog().size(), before);

    // Many ids are split into requests that fit.
    QVector<QByteArray> ids;
    for (int i = 0; i < 60; ++i)
        ids.append(QByteArray::number(i).rightJustified(32, '0'));
    EXPECT_FALSE(protocol().deleteBlobs(1, ids, m_Url, {}, 0).hasError());
    EXPECT_EQ(paths(QStringLiteral("delblob")).size(), 2);
}

TEST_F(ZODa3Commands, oneSpacesLogComesBackWithItsPosition)
{
    QSharedPointer<ATransferProtocol::CLogPos> position;
    ASSERT_FALSE(protocol()
                     .putLog(1, "0123456789ABCDEF0123456789ABCDEF", "abc", m_Url, {}, 0,
                             CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, position)
                     .hasError());
    const CHostServerProtocolV3::GetOneLogResult result = protocol().getOneLog(
        1, m_Url, QStringLiteral("0_0"), CPath(), {}, 0, 0, CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE);
    EXPECT_FALSE(result.transfer.hasError()) << result.transfer.toString().toStdString();
    EXPECT_EQ(result.transfer.getJob(), ATransfer::eGetLog);
    ASSERT_TRUE(result.data && result.newLogPosition);
    EXPECT_EQ(result.data->size(), 49);
    EXPECT_EQ(*result.newLogPosition, QStringLiteral("0_49"));
    // Whatever the store makes of the frame, a result it took leaves the
    // Space at the position after it.
    CLogCapture log;
    bool changed = false;
    if (CHostServerProtocolV3::handleGetOneLogResult(result, 1, CPath(), CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE,
                                                     changed))
        EXPECT_EQ(m_World.space(1)->getLogPosition(CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE)->toString(),
                  QStringLiteral("0_49"));
}

TEST_F(ZODa3Commands, applyingALogResult)
{
    bool changed = true;
    EXPECT_TRUE(CHostServerProtocolV3::handleGetOneLogResult({}, 1, CPath(), CTransferTypes::DB_TRANSFERIN_MESSAGE,
                                                             changed));
    EXPECT_FALSE(changed);
    CHostServerProtocolV3::GetOneLogResult result;
    result.newLogPosition = QStringLiteral("0_2");
    result.data = QByteArray("abc");
    CLogCapture log;
    EXPECT_FALSE(CHostServerProtocolV3::handleGetOneLogResult(result, 99, CPath(),
                                                              CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, changed));
}

TEST(ZODa3Links, publicLinksAndTheirPrefix)
{
    CTransferUrl url;
    url.setEncodedUrl("kl2://0:pw@host.example:8080/base");
    EXPECT_EQ(CHostServerProtocolV3::applyPublishPrefix(url).getUrl().path(), QStringLiteral("/bbwcjggn"));
    url.setEncodedUrl("kl2://1:pw@host.example:8080/base");
    EXPECT_EQ(CHostServerProtocolV3::applyPublishPrefix(url).getUrl().path(), QStringLiteral("/dhjqsvzs"));

    const CDBHostFlag::Flags none;
    EXPECT_EQ(CHostServerProtocolV3::getShortUrl(url, QStringLiteral("/s/x"), none).getUrl().path(),
              QStringLiteral("/base/s/x"));
    EXPECT_EQ(CHostServerProtocolV3::getShortUrl(url, QStringLiteral("s/x"), none).getUrl().path(),
              QStringLiteral("/base/public/s/x"));
    const CTransferUrl prefixed = CHostServerProtocolV3::getPublishUrl(
        url, "F1", QStringLiteral("a b.txt"), CDBHostFlag::Flags(CDBHostFlag::PublicUrlPrefix) | CDBHostFlag::UseHttpsForPublish);
    EXPECT_EQ(prefixed.getUrl().path(QUrl::FullyEncoded), QStringLiteral("/dhjqsvzs/public/1/F1/a%20b.txt"));
    EXPECT_EQ(prefixed.getUrl().scheme(), QStringLiteral("https"));
    EXPECT_TRUE(CHostServerProtocolV3::getPublishUrl(url, "F1", QStringLiteral(".."), none).isEmpty());
}

TEST_F(ZODa3Commands, secretsNeverReachTheLog)
{
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(addRule({{"path", "/putpub/"}, {"action", "status"}, {"status", 500}, {"count", 0}}));
    const QByteArray data(100, 's');
    const ATransfer result = protocol().putPublic(1, file(QStringLiteral("S1"), data), m_Url,
                                                  QStringLiteral("s.txt"), QByteArray(), {},
                                                  QStringLiteral("linkpass"), QDateTime(), "KEYBYTES", 0);
    EXPECT_TRUE(result.hasError());
    const QString key = QString::fromLatin1(QByteArray("KEYBYTES").toBase64(QByteArray::Base64UrlEncoding |
                                                                            QByteArray::OmitTrailingEquals));
    const QString password = QString::fromLatin1(
        QByteArray(":linkpass").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    EXPECT_GT(log.records().size(), 0);
    QStringList lines;
    for (const CCapturedRecord& record : log.records())
        lines << record.line;
    lines << result.toString();
    for (const QString& line : lines) {
        for (const QString& secret : {QStringLiteral("s3cr3tkey"), QStringLiteral("linkpass"), key, password})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("auth~[A-Za-z0-9_-]{43}")))) << line.toStdString();
    }
}
