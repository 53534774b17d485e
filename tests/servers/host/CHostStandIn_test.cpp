// The host-server stand-in as the client's tests meet it: started and stopped
// by CHostStandIn, reached over real sockets, its encrypted Space creation
// checked against the client's own container code, and shared by a second
// client process. The stand-in's own rules are tested by test_hoststandin.py.
#include "cryptography/CSAESWrapper.h"
#include "support/CHostStandIn.h"
#include "support/QtPrinters.h"
#include "support/TestHelperProcess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <gtest/gtest.h>

namespace {

const auto kAlways = [] { return true; };
const QString kPassword = QStringLiteral("00112233445566778899aabbccddeeff");
const int kWaitMs = 60000;

// The documented session key code: MD5 over the next code laid on the
// password's bytes, in capitals.
QByteArray keyCode(const QString& passwordHex, const QByteArray& nextCode)
{
    const QByteArray p = QByteArray::fromHex(passwordHex.toUtf8());
    QByteArray mixed(p.size(), '\0');
    for (int i = 0; i < p.size(); ++i) {
        const char c = i < nextCode.size() ? nextCode.at(i) : '\0';
        mixed[i] = c == p.at(i) ? char(1) : char(c ^ p.at(i));
    }
    return QCryptographicHash::hash(mixed, QCryptographicHash::Md5).toHex().toUpper();
}

// A log frame as documented: magic, checksum, length, 32-byte id, data, magic.
QByteArray frame(QByteArray id, const QByteArray& data)
{
    id = id.leftJustified(32, '\0');
    quint32 h = 0;
    for (const char ch : id + data) {
        h = (h << 4) + quint8(ch);
        const quint32 g = h & 0xF0000000u;
        if (g)
            h ^= g ^ quint32(qint32(g) >> 24);
    }
    QByteArray out = QByteArray::fromHex("fa01ab02");
    QDataStream stream(&out, QIODevice::Append);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << quint16((h & 0xFFFF) ^ (h >> 16)) << quint32(data.size());
    return out + id + data + QByteArray::fromHex("fa02cdfe");
}

// Logs in on the Space's log page and appends `count` frames tagged `tag`.
bool appendFrames(const CHostStandIn& standIn, const QByteArray& tag, int count)
{
    const QByteArray page = "/base/42/protolog/last.log";
    CHostStandIn::CReply login = standIn.request("POST", page, "LOGIN\r\n");
    if (login.status != 200)
        return false;
    const QByteArray session = login.headers.value("p1session");
    QByteArray next = QByteArray::fromHex(login.headers.value("p1nextcode"));
    for (int i = 0; i < count; ++i) {
        const QByteArray body = frame(tag + QByteArray::number(i), QByteArray(1 + i % 97, char('a' + i % 26)));
        const CHostStandIn::CReply put = standIn.request(
            "PUT", page, body,
            {{"P1Session", session}, {"P1KeyCode", keyCode(kPassword, next)}, {"Seek-Pos", "EOF"}});
        if (put.status != 200 || !put.body.isEmpty())
            return false;
        next = QByteArray::fromHex(put.headers.value("p1nextcode"));
    }
    return true;
}

// Counts whole frames that follow each other from the start; -1 on junk.
int wholeFrames(const QByteArray& log)
{
    int count = 0;
    int pos = 0;
    while (pos < log.size()) {
        if (log.size() - pos < 46 || log.mid(pos, 4) != QByteArray::fromHex("fa01ab02"))
            return -1;
        QDataStream stream(log.mid(pos + 6, 4));
        stream.setByteOrder(QDataStream::LittleEndian);
        quint32 length = 0;
        stream >> length;
        const QByteArray whole = log.mid(pos, int(46 + length));
        if (whole.size() != int(46 + length) || frame(whole.mid(10, 32), whole.mid(42, int(length))) != whole)
            return -1;
        pos += whole.size();
        ++count;
    }
    return count;
}

QByteArray createDocument(const QByteArray& title)
{
    return "<?xml version='1.0' encoding='utf-8'?><keldarine><version>1000</version><command>newspace</command>"
           "<requesttime>2024-05-06 07:08:09.010</requesttime><space><title>" +
           title + "</title><version>1.0.0</version></space></keldarine>";
}

QByteArray httpGet(const QUrl& url, const QString& trustedCertificate = QString())
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    if (!trustedCertificate.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(QSslCertificate::fromPath(trustedCertificate));
        request.setSslConfiguration(ssl);
    }
    QNetworkReply* reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(kWaitMs))
        return QByteArray("<no reply>");
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll()
                                                                     : reply->errorString().toUtf8();
    delete reply;
    return body;
}

} // namespace

// A second client process: appends frames to the stand-in on the given port.
KL_TEST_HELPER(hostStandInAppendFrames)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    CHostStandIn standIn;
    standIn.attach(quint16(QByteArray(argv[1]).toUInt()));
    return appendFrames(standIn, "second", QByteArray(argv[2]).toInt()) ? 0 : 1;
}

class CHostStandInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CHostStandIn::COptions options;
        options.klpPassword = QStringLiteral("pässwort");
        options.tls = true;
        ASSERT_TRUE(m_StandIn.start(options)) << m_StandIn.errorString().toStdString();
        ASSERT_TRUE(m_StandIn.createSpace(QStringLiteral("42"), kPassword));
    }

    CHostStandIn m_StandIn;
};

TEST_F(CHostStandInTest, createsSpacesFromTheClientsContainer)
{
    QByteArray sealed;
    ASSERT_TRUE(CSAESWrapper::encryptForDAVO(kAlways, createDocument("Pl&amp;äne"), QStringLiteral("pässwort"), &sealed));
    const CHostStandIn::CReply reply = m_StandIn.request("POST", "/base", sealed);
    ASSERT_EQ(reply.status, 200);
    QByteArray plain;
    ASSERT_TRUE(CSAESWrapper::decryptFromDAVO(kAlways, reply.body, QStringLiteral("pässwort"), &plain));
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("<spaceurl>(.*)</spaceurl>")).match(QString::fromUtf8(plain));
    ASSERT_TRUE(match.hasMatch()) << plain.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^klp://[0-9]+:[0-9a-f]{32}@127\\.0\\.0\\.1:%1/base$")
                                       .arg(m_StandIn.port()))
                    .match(match.captured(1))
                    .hasMatch())
        << match.captured(1).toStdString();
    const QString id = match.captured(1).section(QLatin1Char(':'), 1, 1).mid(2);
    EXPECT_EQ(m_StandIn.control("GET", QStringLiteral("dump"))
                  .value(QStringLiteral("spaces"))
                  .toObject()
                  .value(id)
                  .toObject()
                  .value(QStringLiteral("title"))
                  .toString(),
              QStringLiteral("Pl&äne"));
}

TEST_F(CHostStandInTest, refusesAContainerUnderAnotherPassword)
{
    QByteArray sealed;
    ASSERT_TRUE(CSAESWrapper::encryptForDAVO(kAlways, createDocument("t"), QStringLiteral("passwort"), &sealed));
    const CHostStandIn::CReply reply = m_StandIn.request("POST", "/base/", sealed);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.contains("<errorcode>-25104</errorcode>")) << reply.body.toStdString();
    EXPECT_FALSE(reply.body.contains("<status>"));
}

TEST_F(CHostStandInTest, answersThePingOverPlainAndTls)
{
    m_StandIn.control("POST", QStringLiteral("version"), {{QStringLiteral("version"), QStringLiteral("3.5.3")}});
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ping><intresult>0</intresult>"
                                "<sver>3.5.3</sver></ping>";
    EXPECT_EQ(httpGet(m_StandIn.url(QStringLiteral("/vxas/p1_as/p1a/ping.xml"))), expected);
    EXPECT_EQ(httpGet(m_StandIn.url(QStringLiteral("/vxas/p1_as/p1a/ping.xml"), true), m_StandIn.certificateFile()),
              expected);
}

TEST_F(CHostStandInTest, keepsItsStateAcrossARestart)
{
    ASSERT_TRUE(appendFrames(m_StandIn, "before", 3));
    const QString state = m_StandIn.stateDir();
    m_StandIn.stop();
    EXPECT_FALSE(m_StandIn.isRunning());
    CHostStandIn::COptions options;
    options.stateDir = state;
    ASSERT_TRUE(m_StandIn.start(options)) << m_StandIn.errorString().toStdString();
    EXPECT_EQ(wholeFrames(m_StandIn.request("GET", "/base/42/protolog/last.log").body), 3);
    ASSERT_TRUE(appendFrames(m_StandIn, "after", 2));
    EXPECT_EQ(wholeFrames(m_StandIn.request("GET", "/base/42/protolog/last.log").body), 5);
}

TEST_F(CHostStandInTest, isSharedWithASecondClientProcess)
{
    QProcess second;
    startTestHelper(second, QStringLiteral("hostStandInAppendFrames"),
                    {QString::number(m_StandIn.port()), QStringLiteral("60")});
    ASSERT_TRUE(appendFrames(m_StandIn, "first", 60));
    ASSERT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(wholeFrames(m_StandIn.request("GET", "/base/42/protolog/last.log").body), 120);
    int puts = 0;
    for (const QJsonObject& line : m_StandIn.requestLog())
        puts += line.value(QStringLiteral("method")).toString() == QStringLiteral("PUT") ? 1 : 0;
    EXPECT_EQ(puts, 120);
}
