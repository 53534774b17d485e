// The WebDAV layout every member's client must keep: positions and their
// text, message and blob URLs, page and message names, the free-slot
// search, the message-file bytes, the local log buffer and the reading of
// folder listings.
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "transfer/CDAV2.h"
#include "transfer/CDAVLayout.h"
#include "transfer/CDavLogMessage.h"
#include "transfer/CTempFileHandler.h"
#include "transfer/CWebDAVSteps.h"

#include <QBuffer>
#include <QDataStream>
#include <QTemporaryFile>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <iterator>

using namespace NDAVLayout;

namespace {

CTransferUrl spaceUrl(const char* path = "/dav/team/Projects/")
{
    CTransferUrl url;
    url.setUrl(QStringLiteral("dav://alice:pw@127.0.0.1:18080") + QString::fromLatin1(path));
    return url;
}

const QByteArray kGlobalID("0123456789abcdef0123456789ABCDEF");

} // namespace

TEST(DAVLogPosition, textsReadWithThePageSize)
{
    struct Case
    {
        const char* text;
        qint64 page;
        qint64 message;
        const char* log;
        const char* snapshot;
        const char* back;
    };
    const Case cases[] = {
        {"", 0, 0, "/dav/team/Projects/log/0L/0M", "/dav/team/Projects/snapshot/0L/0M", "0"},
        {"x", 0, 0, "/dav/team/Projects/log/0L/0M", "/dav/team/Projects/snapshot/0L/0M", "0"},
        {"25", 2, 5, "/dav/team/Projects/log/2L/5M", "/dav/team/Projects/snapshot/2L/5M", "25"},
        {"30", 3, 0, "/dav/team/Projects/log/3L/0M", "/dav/team/Projects/snapshot/3L/0M", "30"},
    };
    for (const Case& c : cases) {
        const CDAV2::CDAVLogPos position(QString::fromLatin1(c.text), 10);
        EXPECT_EQ(position.getLogPage(), c.page) << c.text;
        EXPECT_EQ(position.getLogOffset(), c.message) << c.text;
        EXPECT_EQ(position.toString(), QString::fromLatin1(c.back));
        const CTransferUrl log = createLogUrl(spaceUrl(), position.getLogPage(), position.getLogOffset(),
                                              CTransferTypes::DB_TRANSFERIN_MESSAGE);
        EXPECT_EQ(log.getPath().toString(), QString::fromLatin1(c.log));
        EXPECT_EQ(log.getUserName(), QStringLiteral("alice"));
        const CTransferUrl snapshot = createLogUrl(spaceUrl(), position.getLogPage(), position.getLogOffset(),
                                                   CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE);
        EXPECT_EQ(snapshot.getPath().toString(), QString::fromLatin1(c.snapshot));
    }
    const CDAV2::CDAVLogPos big(QStringLiteral("1234"), 100);
    EXPECT_EQ(createLogUrl(spaceUrl(), big.getLogPage(), big.getLogOffset(), CTransferTypes::DB_TRANSFERIN_MESSAGE)
                  .getPath()
                  .toString(),
              QStringLiteral("/dav/team/Projects/log/12L/34M"));
}

TEST(DAVLogPosition, aPageSizeBelowOneFormsNoPositionAndNeverDivides)
{
    CDAV2 protocol;
    EXPECT_TRUE(protocol.parseLogPosition(QStringLiteral("25"), 0).isNull());
    EXPECT_TRUE(protocol.parseLogPosition(QStringLiteral("25"), -3).isNull());
    const CDAV2::CDAVLogPos none(QStringLiteral("25"), 0);
    EXPECT_EQ(none.getLogPage(), -1);
    EXPECT_EQ(none.getLogOffset(), -1);
    const CDAV2::CDAVLogPos unset;
    EXPECT_EQ(unset.getLogPage(), -1);
    EXPECT_EQ(unset.getPageSize(), -1);
    EXPECT_FALSE(protocol.isRequestFinished());
}

TEST(DAVLogPosition, devicesSnapshotAtTheirOwnDistance)
{
    CLogCapture log(CLog::LL_Debug);
    const auto at = [](qint64 n) { return CDAV2::CDAVLogPos(n, 10); };
    EXPECT_FALSE(at(41).shouldCreateSnapshot("A", 0, {}));
    EXPECT_TRUE(at(42).shouldCreateSnapshot("A", 0, {}));
    const QSharedPointer<ATransferProtocol::CLogPos> last = QSharedPointer<CDAV2::CDAVLogPos>::create(100, 10);
    EXPECT_FALSE(at(141).shouldCreateSnapshot("A", 0, last));
    EXPECT_TRUE(at(142).shouldCreateSnapshot("A", 0, last));
    EXPECT_FALSE(at(500).shouldCreateSnapshot(QByteArray(), 0, {}));
    EXPECT_EQ(log.assertions(QStringLiteral("!deviceID.isEmpty()")), 1);
}

TEST(DAVLayout, pageAndMessageNames)
{
    struct Case
    {
        QString name;
        unsigned int number;
        bool ok;
    };
    const Case cases[] = {
        {QStringLiteral("12M"), 12, true},   {QStringLiteral("5L"), 5, true},
        {QStringLiteral("0L"), 0, true},     {QStringLiteral("12M/"), 0, true},
        {QStringLiteral("X12M"), 0, true},   {QStringLiteral("99999999999M"), 0, false},
        {QStringLiteral("M"), 0, true},      {QStringLiteral("4294967295M"), 4294967295u, true},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(logOrMessagePosToInt(c.name, ok), c.number) << c.name.toStdString();
        EXPECT_EQ(ok, c.ok) << c.name.toStdString();
    }
    EXPECT_EQ(getLogMessageNumber(spaceUrl("/S/log/7L/3M")), quint64(7) | (quint64(3) << 32));
}

// A writer takes the slot it tried unless the page holds it or a later
// one: then the one after the last taken, never a gap below it (a hole that
// readers may have passed).
TEST(DAVLayout, aWriterTakesNoSlotBelowTheLastTakenOne)
{
    struct Case
    {
        QList<unsigned int> taken;
        unsigned int tried;
        unsigned int slot;
    };
    const Case cases[] = {
        {{0, 1, 2}, 2, 3},    // the race for the next slot: the next free one
        {{0, 1, 2, 4}, 3, 5}, // a hole at 3 with 4 behind it
        {{0, 2, 3}, 0, 4},    // back after long offline: after the end
        {{5, 6, 9}, 5, 10},   {{5, 6, 9}, 12, 12}, {{}, 4, 4}, {{4}, 4, 5}, {{3, 0, 7, 1}, 2, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(getSlotAfterLog(c.taken, c.tried, 20), c.slot) << c.tried;
}

// Only a name a writer of the page can have made is a slot: "<n>M" in
// decimal without leading zeros or sign, below the page size. Anything else
// in a page folder, however it reads, is no position: the free-slot search
// and the listing's slots leave it out, so that one name on the server moves
// no writer past the page's end (where no reader goes), and the number after
// the largest 32-bit one never wraps to slot 0.
TEST(DAVLayout, onlyNamesBelowThePageSizeWithoutLeadingZerosAreSlots)
{
    struct Case {
        const char* name;
        bool slot;
        unsigned int number;
    };
    const Case cases[] = {
        {"0M", true, 0},      {"12M", true, 12},        {"1999M", true, 1999},   {"2000M", false, 0},
        {"6007M", false, 0},  {"4294967295M", false, 0}, {"99999999999M", false, 0}, {"00012M", false, 0},
        {"012M", false, 0},   {"-1M", false, 0},        {"+5M", false, 0},       {"5L", false, 0},
        {"5m", false, 0},     {"M", false, 0},          {" 5M", false, 0},
    };
    for (const Case& c : cases) {
        unsigned int number = 77;
        EXPECT_EQ(isSlotName(QString::fromLatin1(c.name), 2000, &number), c.slot) << c.name;
        EXPECT_EQ(number, c.slot ? c.number : 77u) << c.name;
    }
    // The free-slot search in a page of 2,000 with such names in it.
    EXPECT_EQ(getSlotAfterLog({0, 1, 2, 2000, 6007, 4294967295u}, 3, 2000), 3u);
    EXPECT_EQ(getSlotAfterLog({0, 1, 4294967295u}, 0, 2000), 2u);
    EXPECT_EQ(getSlotAfterLog({1998, 1999}, 5, 2000), 2000u) << "a full page";

    // A listing of page 0 that holds them: only the slots, and the other
    // names shaped like slots handed back to be told.
    QByteArray answer = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/S/log/0L/</D:href></D:response>";
    for (const char* name : {"3M", "2000M", "6007M", "4294967295M", "00012M", "-1M", "1999M"})
        answer += "<D:response><D:href>/S/log/0L/" + QByteArray(name) + "</D:href></D:response>";
    answer += "<D:response><D:href>/S/log/0L/" + QByteArray(kGlobalID) + "</D:href></D:response></D:multistatus>";
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    QStringList strays;
    ASSERT_TRUE(parseLogPageListing(answer, entries, QStringLiteral("0L"), nullptr, nullptr, 2000, &strays));
    EXPECT_EQ(entries.keys(), (QList<unsigned int>{3, 1999}));
    EXPECT_EQ(strays, (QStringList{QStringLiteral("2000M"), QStringLiteral("6007M"), QStringLiteral("4294967295M"),
                                   QStringLiteral("00012M"), QStringLiteral("-1M")}));
}

TEST(DAVLayout, anotherWritersTemporaryFileDoesNotTakeSlotZeroButAFolderTakesItsSlot)
{
    // 3M, a temporary upload named by a global ID, a sub-folder, a folder
    // of a page's name, a folder of a slot's name.
    const QByteArray answer = "<D:multistatus xmlns:D=\"DAV:\">"
                              "<D:response><D:href>/S/log/0L/</D:href></D:response>"
                              "<D:response><D:href>/S/log/0L/3M</D:href></D:response>"
                              "<D:response><D:href>/S/log/0L/" +
                              QByteArray(kGlobalID) +
                              "</D:href></D:response>"
                              "<D:response><D:href>/S/log/0L/sub/</D:href></D:response>"
                              "<D:response><D:href>/S/log/0L/7L/</D:href></D:response>"
                              "<D:response><D:href>/S/log/0L/4M/</D:href></D:response>"
                              "</D:multistatus>";
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    ASSERT_TRUE(parseLogPageListing(answer, entries));
    EXPECT_EQ(entries.keys(), (QList<unsigned int>{3, 4}));
    EXPECT_TRUE(entries.value(4).m_Folder);
    EXPECT_EQ(getSlotAfterLog(entries.keys(), 0, 20), 5u);
    EXPECT_EQ(getSlotAfterLog(entries.keys(), 3, 20), 5u);
    EXPECT_EQ(getSlotAfterLog({}, 0, 20), 0u);
}

TEST(DAVLayout, blobUrlsAndNamesFromOtherMembers)
{
    CDAV2 protocol;
    const CTransferUrl blob = protocol.getBlobUrl(spaceUrl(), QStringLiteral("R1 x"), ATransferProtocol::eDataBlob, 0);
    EXPECT_EQ(blob.getPath().toString(), QStringLiteral("/dav/team/Projects/data/R1 x"));
    EXPECT_EQ(protocol.getBlobUrl(spaceUrl(), QStringLiteral("R1 x"), ATransferProtocol::ePublicBlob, 0).getUrl(),
              blob.getUrl());
    EXPECT_TRUE(protocol.getBlobUrl(spaceUrl(), QStringLiteral("R1"), ATransferProtocol::BlobType(2), 0).isEmpty());

    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                               QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a\nb"),
                               QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")})
        EXPECT_FALSE(isSafeComponent(bad)) << bad.toStdString();
    EXPECT_TRUE(isSafeComponent(QStringLiteral("R1_part.x")));
}

TEST(DAVLogMessage, bytesOfAMessageFile)
{
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(CDavLogMessage::serialize(kGlobalID, "D;,x"), QByteArray("1.0,XX,") + kGlobalID + ";D;,x");
    EXPECT_TRUE(CDavLogMessage::serialize(kGlobalID.left(29), "D").isEmpty());
    EXPECT_TRUE(CDavLogMessage::serialize(kGlobalID, QByteArray()).isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("globalID.size() < 30")), 1);
    EXPECT_EQ(log.count(QStringLiteral("data is empty")), 1);

    CDavLogMessage message;
    ASSERT_TRUE(message.fill("1.0,XX,G;D;x,y", 4));
    EXPECT_EQ(message.m_Version, QByteArray("1.0"));
    EXPECT_EQ(message.m_Reserved, QByteArray("XX"));
    EXPECT_EQ(message.m_GlobalID, QByteArray("G"));
    EXPECT_EQ(message.m_Data, QByteArray("D;x,y"));
    for (const QByteArray& bad : {QByteArray(";1.0,XX,G"), QByteArray("1.0,XX,G;"), QByteArray("1.0,XX;D"),
                                  QByteArray("1.0,XX,G,H;D"), QByteArray(), QByteArray("no separator")}) {
        CDavLogMessage m;
        EXPECT_FALSE(m.fill(bad, 7)) << bad.toStdString();
    }
}

namespace {

class DAVLogBuffer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE(m_Settings.load(), nullptr); }

    // A buffer of records as a log download writes them, read by a fresh
    // protocol from its first record.
    QTemporaryFile* fill(const QList<QByteArray>& records)
    {
        QTemporaryFile* file = CTempFileHandler::instance()->newTempFile();
        file->open();
        QDataStream stream(file);
        for (const QByteArray& record : records)
            stream << record;
        file->seek(0);
        return file;
    }

    CTestSettings m_Settings;
};

} // namespace

TEST_F(DAVLogBuffer, aCorruptRecordUsesUpItsPosition)
{
    CDAV2 protocol;
    QTemporaryFile* buffer = fill({CDavLogMessage::serialize(kGlobalID, "first"), QByteArray("junk"),
                                             CDavLogMessage::serialize(kGlobalID.toLower(), "third")});
    protocol.adoptLogBuffer(buffer);
    CLogCapture log(CLog::LL_Debug);
    QString position = QStringLiteral("99");
    QString next;
    QByteArray id;
    QByteArray data;
    ASSERT_EQ(protocol.deserializeNextMessage2(position, id, next, data), ATransfer::eProtocolNoError);
    EXPECT_EQ(position, QStringLiteral("100"));
    EXPECT_EQ(next, QStringLiteral("101"));
    EXPECT_EQ(data, QByteArray("first"));
    ASSERT_EQ(protocol.deserializeNextMessage2(position, id, next, data), ATransfer::eProtocolNoError);
    EXPECT_EQ(position, QStringLiteral("102"));
    EXPECT_EQ(next, QStringLiteral("103"));
    EXPECT_EQ(id, kGlobalID.toLower());
    EXPECT_EQ(data, QByteArray("third"));
    EXPECT_EQ(log.count(QStringLiteral("corrupt log at 101")), 1);
    EXPECT_EQ(protocol.deserializeNextMessage2(position, id, next, data), ATransfer::eProtocolNoData);
}

TEST_F(DAVLogBuffer, junkAtTheEndAndEmptyBuffers)
{
    CLogCapture log(CLog::LL_Debug);
    {
        CDAV2 protocol;
        protocol.adoptLogBuffer(fill({CDavLogMessage::serialize(kGlobalID, "a"), "bad"}));
        QString position = QStringLiteral("-1");
        QString next;
        QByteArray id;
        QByteArray data;
        EXPECT_EQ(protocol.deserializeNextMessage2(position, id, next, data), ATransfer::eProtocolNoError);
        EXPECT_EQ(protocol.deserializeNextMessage2(position, id, next, data), ATransfer::eProtocolJunkAtEndOfLog);
        EXPECT_EQ(log.count(QStringLiteral("junk at end of log")), 1);
    }
    {
        CDAV2 protocol;
        protocol.adoptLogBuffer(fill({}));
        QString position = QStringLiteral("-1");
        QString next;
        QByteArray id;
        QByteArray data;
        EXPECT_EQ(protocol.deserializeNextMessage2(position, id, next, data), ATransfer::eProtocolNoData);
        position = QStringLiteral("007");
        EXPECT_EQ(protocol.deserializeNextMessage2(position, id, next, data), ATransfer::eProtocolWritingDestination);
    }
    CDAV2 none;
    QString position;
    QString next;
    QByteArray id;
    QByteArray data;
    EXPECT_EQ(none.deserializeNextMessage2(position, id, next, data), ATransfer::eProtocolWritingDestination);
}

TEST(DAVListing, hrefsBecomeNamesBelowTheListedFolder)
{
    const QByteArray answer =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<D:multistatus xmlns:D=\"DAV:\">"
        "<D:response><D:href>/dav/S/log/2L/</D:href><D:propstat><D:prop><D:displayname/></D:prop></D:propstat>"
        "</D:response>"
        "<D:response><D:href>/dav/S/log/2L/0M</D:href></D:response>"
        "<D:response><D:href>/dav/S/log/2L/a%20b</D:href></D:response>"
        "<D:response><D:href>/dav/S/log/2L/sub/</D:href></D:response>"
        "</D:multistatus>";
    QStringList names;
    ASSERT_TRUE(parseListedNames(answer, names));
    EXPECT_EQ(names, (QStringList{QStringLiteral("2L"), QStringLiteral("0M"), QStringLiteral("a b"),
                                  QStringLiteral("sub")}));
}

TEST(DAVListing, documentTypesAndHugeAnswersAreRefused)
{
    CLogCapture log(CLog::LL_Debug);
    const QByteArray bomb = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaa\">]>"
                            "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>&a;</D:href></D:response>"
                            "</D:multistatus>";
    QStringList entries;
    EXPECT_FALSE(parseListedNames(bomb, entries));
    QByteArray huge = "<D:multistatus xmlns:D=\"DAV:\">";
    while (huge.size() <= s_MaxListingBytes)
        huge += "<D:response><D:href>/dav/S/log/2L/0M</D:href></D:response>";
    huge += "</D:multistatus>";
    EXPECT_FALSE(parseListedNames(huge, entries));
    EXPECT_EQ(log.count(QStringLiteral("refused XML answer")), 2);
}

TEST(DAVListing, onlyUtf8IsReadSoThatNoDocumentTypeHidesInAnotherEncoding)
{
    const QString bomb = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>"
                                        "<!DOCTYPE m [<!ENTITY a \"0M\">]><D:multistatus xmlns:D=\"DAV:\">"
                                        "<D:response><D:href>/S/</D:href></D:response>"
                                        "<D:response><D:href>/S/&a;</D:href></D:response></D:multistatus>");
    const QString plain = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?><D:multistatus xmlns:D=\"DAV:\">"
                                         "<D:response><D:href>/S/</D:href></D:response>"
                                         "<D:response><D:href>/S/0M</D:href></D:response></D:multistatus>");
    QTextCodec* utf16 = QTextCodec::codecForName("UTF-16");     // with BOM
    QTextCodec* utf16be = QTextCodec::codecForName("UTF-16BE"); // without
    QTextCodec* utf32 = QTextCodec::codecForName("UTF-32LE");
    const QByteArray cases[] = {
        utf16->fromUnicode(bomb.arg(QStringLiteral("UTF-16"))),
        utf16be->fromUnicode(bomb.arg(QStringLiteral("UTF-16"))),
        utf32->fromUnicode(bomb.arg(QStringLiteral("UTF-32"))),
        // Plain ASCII that declares another encoding, and bytes that are
        // no UTF-8 at all.
        plain.arg(QStringLiteral("ISO-8859-1")).toLatin1(),
        plain.arg(QStringLiteral("utf-8")).toLatin1().replace("0M", "0M\xE9"),
    };
    CLogCapture log(CLog::LL_Debug);
    for (const QByteArray& answer : cases) {
        QStringList entries;
        EXPECT_FALSE(parseListedNames(answer, entries)) << answer.toHex().left(80).constData();
        EXPECT_TRUE(entries.isEmpty());
    }
    EXPECT_EQ(log.count(QStringLiteral("refused XML answer")), int(std::size(cases)));
    // UTF-8, declared or not, with or without its BOM, is read.
    for (const QByteArray& answer : {plain.arg(QStringLiteral("UTF-8")).toUtf8(),
                                     QByteArray("\xEF\xBB\xBF").append(plain.arg(QStringLiteral("utf-8")).toUtf8()),
                                     plain.arg(QStringLiteral("utf-8")).toUtf8().replace("0M", "0M\xC3\xA9")}) {
        QStringList entries;
        EXPECT_TRUE(parseListedNames(answer, entries)) << answer.constData();
        EXPECT_EQ(entries.size(), 2);
    }
}

TEST(DAVListing, anAnswerFromOutsideIsAnErrorNeverAnAssertion)
{
    const QByteArray refused[] = {
        QByteArray(), "<", "not xml at all", "<?xml version=\"1.0\"?><a/>", QByteArray("<a>\0</a>", 8),
    };
    CLogCapture log(CLog::LL_Debug);
    for (const QByteArray& answer : refused) {
        QStringList names;
        EXPECT_FALSE(parseListedNames(answer, names)) << answer.constData();
        QMap<unsigned int, CWebDavLogPage::CEntry> entries;
        EXPECT_FALSE(parseLogPageListing(answer, entries)) << answer.constData();
    }
    // A multistatus that names nothing, or an empty href, names no slot.
    for (const QByteArray& answer :
         {QByteArray("<D:multistatus xmlns:D=\"DAV:\"/>"),
          QByteArray("<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href></D:href></D:response></D:multistatus>")}) {
        QMap<unsigned int, CWebDavLogPage::CEntry> entries;
        EXPECT_TRUE(parseLogPageListing(answer, entries)) << answer.constData();
        EXPECT_TRUE(entries.isEmpty());
    }
    EXPECT_EQ(log.assertions(), 0) << log.messages().join(QLatin1Char('\n')).toStdString();
}

// A log page's listing as apache gives it: the folder itself, message files
// with sizes and times, a temporary upload, a folder under a message's name,
// properties the server lacks in a propstat of their own.
TEST(DAVListing, aLogPageListingNamesMessageFilesWithWhatTheServerSaidOfThem)
{
    const QByteArray answer =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:ns0=\"DAV:\">"
        "<D:response><D:href>/dav/S/log/0L/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
        "</D:resourcetype><D:getlastmodified>Thu, 17 Dec 2026 19:00:00 GMT</D:getlastmodified></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
        "<D:response><D:href>/dav/S/log/0L/3M</D:href><D:propstat><D:prop><D:getcontentlength>120"
        "</D:getcontentlength><D:getlastmodified>Thu, 17 Dec 2026 19:01:02 GMT</D:getlastmodified>"
        "<D:resourcetype/></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
        "<D:propstat><D:prop><D:displayname/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>"
        "</D:response>"
        "<D:response><lp1:href xmlns:lp1=\"DAV:\">http://127.0.0.1:8080/dav/S/log/0L/1%34M</lp1:href><D:propstat>"
        "<D:prop><D:getcontentlength>0</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status>"
        "</D:propstat></D:response>"
        "<D:response><D:href>/dav/S/log/0L/GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG1</D:href></D:response>"
        "<D:response><D:href>/dav/S/log/0L/5M/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
        "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
        "<D:response><D:href>/dav/S/log/0L/7M</D:href><D:propstat><D:prop><D:getcontentlength>9"
        "</D:getcontentlength></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat></D:response>"
        "</D:multistatus>";
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    ASSERT_TRUE(parseLogPageListing(answer, entries));
    EXPECT_EQ(entries.keys(), (QList<unsigned int>{3, 5, 7, 14}));
    EXPECT_EQ(entries.value(3).m_Size, 120);
    EXPECT_EQ(entries.value(3).m_Modified, QDateTime(QDate(2026, 12, 17), QTime(19, 1, 2), Qt::UTC));
    EXPECT_FALSE(entries.value(3).m_Folder);
    EXPECT_EQ(entries.value(14).m_Size, 0);
    EXPECT_FALSE(entries.value(14).m_Modified.isValid());
    EXPECT_TRUE(entries.value(5).m_Folder);
    // What comes with a status other than 200 is not what the server has.
    EXPECT_EQ(entries.value(7).m_Size, -1);

    // A response whose own status is not 2xx names nothing: a Depth 0 look
    // answered with a 207 that names the missing path with its 404, or
    // some responses of a listing so.
    const QByteArray statuses =
        "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\">"
        "<D:response><D:href>/dav/S/log/0L/4M</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>"
        "<D:response><D:href>/dav/S/log/0L/5M</D:href><D:status>HTTP/1.1 200 OK</D:status></D:response>"
        "<D:response><D:href>/dav/S/log/0L/6M</D:href><D:status>HTTP/1.1 403 Forbidden</D:status>"
        "<D:propstat><D:prop><D:getcontentlength>9</D:getcontentlength></D:prop>"
        "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
        "<D:response><D:href>/dav/S/log/0L/8M</D:href><D:propstat><D:prop><D:getcontentlength>9"
        "</D:getcontentlength></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>"
        "</D:multistatus>";
    QMap<unsigned int, CWebDavLogPage::CEntry> named;
    ASSERT_TRUE(parseLogPageListing(statuses, named));
    EXPECT_EQ(named.keys(), (QList<unsigned int>{5, 8}));
    EXPECT_EQ(named.value(8).m_Size, 9);
    QStringList names;
    ASSERT_TRUE(parseListedNames(statuses, names));
    EXPECT_EQ(names, (QStringList{QStringLiteral("5M"), QStringLiteral("8M")}));

    CWebDavLogPage page;
    page.m_Listed = true;
    page.m_Entries = entries;
    EXPECT_TRUE(page.namesFile(3));
    EXPECT_FALSE(page.namesFile(5));
    EXPECT_FALSE(page.namesFile(4));

    // A portal's page is no listing, nor is a document with a type.
    const QByteArray typed = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"3M\">]>"
                             "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/0L/&a;</D:href></D:response>"
                             "</D:multistatus>";
    for (const QByteArray& other : {QByteArray("<html>portal</html>"), QByteArray(), QByteArray("<D:x"), typed}) {
        EXPECT_FALSE(parseLogPageListing(other, entries)) << other.constData();
        EXPECT_TRUE(entries.isEmpty());
    }
    EXPECT_EQ(parseHttpDate(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT")),
              QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC));
    EXPECT_FALSE(parseHttpDate(QStringLiteral("yesterday")).isValid());
}

// A page folder's own stamp in a Depth 0 answer, as the servers give it:
// apache with a weak tag (a fresh one; the same strong a second later),
// lighttpd with a typed time, nginx without a tag; a 207 that names the
// folder with its 404, or one whose stamp a forwarder dropped, gives none.
TEST(DAVListing, aPageFolderStampIsItsOwnTimeAndTagAsTheServerGaveThem)
{
    const QDateTime date(QDate(2026, 12, 19), QTime(17, 10, 41), Qt::UTC);
    const QDateTime at(QDate(2026, 12, 19), QTime(17, 10, 39), Qt::UTC);
    const auto answer = [](const QByteArray& props, const QByteArray& status = "200 OK") {
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\" "
               "xmlns:ns0=\"urn:uuid:c2f41010-65b3-11d1-a29f-00aa00c14882/\">"
               "<D:response><D:href>/dav/S/log/0L/</D:href><D:propstat><D:prop>" +
               props + "</D:prop><D:status>HTTP/1.1 " + status + "</D:status></D:propstat></D:response>"
               "</D:multistatus>";
    };
    const QByteArray time = "<D:getlastmodified>Sat, 19 Dec 2026 17:10:39 GMT</D:getlastmodified>";
    struct Case {
        const char* name;
        QByteArray answer;
        QDateTime modified;
        QString tag;
    };
    const Case cases[] = {
        {"apache, a fresh folder", answer(time + "<lp1:getetag xmlns:lp1=\"DAV:\">W/\"1000-662ffb4325506\"</lp1:getetag>"),
         at, QStringLiteral("\"1000-662ffb4325506\"")},
        {"apache, a second later", answer(time + "<lp1:getetag xmlns:lp1=\"DAV:\">\"1000-662ffb4325506\"</lp1:getetag>"),
         at, QStringLiteral("\"1000-662ffb4325506\"")},
        {"lighttpd", answer("<D:getlastmodified ns0:dt=\"dateTime.rfc1123\">Sat, 19 Dec 2026 17:10:39 GMT"
                            "</D:getlastmodified><D:getetag>\"1955275276\"</D:getetag>"),
         at, QStringLiteral("\"1955275276\"")},
        {"nginx", answer(time + "<D:resourcetype><D:collection/></D:resourcetype>"), at, QString()},
        {"named with its 404", answer(time, "404 Not Found"), QDateTime(), QString()},
        {"the stamp dropped", answer("<D:resourcetype><D:collection/></D:resourcetype><D:getetag/>"), QDateTime(),
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<unsigned int, CWebDavLogPage::CEntry> entries;
        CWebDavLogPage::CEntry self;
        ASSERT_TRUE(parseLogPageListing(c.answer, entries, QStringLiteral("0L"), nullptr, &self));
        const CDavLogState::CFolderStamp stamp = folderStampOf(self, date);
        EXPECT_EQ(stamp.m_Modified, c.modified);
        EXPECT_EQ(stamp.m_ETag, c.tag);
        EXPECT_EQ(stamp.isValid(), c.modified.isValid());
        EXPECT_EQ(stamp.m_Date, date);
        EXPECT_TRUE(entries.isEmpty());
    }
    // The weak tag and the strong one name the same state.
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    CWebDavLogPage::CEntry weak;
    CWebDavLogPage::CEntry strong;
    ASSERT_TRUE(parseLogPageListing(cases[0].answer, entries, QStringLiteral("0L"), nullptr, &weak));
    ASSERT_TRUE(parseLogPageListing(cases[1].answer, entries, QStringLiteral("0L"), nullptr, &strong));
    EXPECT_TRUE(folderStampOf(weak, date).sameAs(folderStampOf(strong, date.addSecs(1))));
}

// Some servers slip in escaping their hrefs (a raw "#", "+" or "&", raw
// blanks). A listed name is read as the server sent it, so that the page's
// slots keep their numbers; a relative reference names a slot of the folder.
TEST(DAVListing, hrefsAreReadAsTheServerSentThem)
{
    const QString space = QStringLiteral("/dav/Team Ablage \u00e4+&%#");
    struct Case
    {
        const char* href;   // as it stands in the XML
        QString path;
        int slot;           // -1: no slot (7 is a folder)
    };
    const Case cases[] = {
        {"/dav/Team%20Ablage%20%C3%A4+&amp;%25#/log/0L/", space + QStringLiteral("/log/0L/"), -1},
        {"/dav/Team%20Ablage%20%C3%A4+&amp;%25#/log/0L/0M", space + QStringLiteral("/log/0L/0M"), 0},
        {"/dav/Team%20Ablage%20%C3%A4%2B%26%25%23/log/0L/1M", space + QStringLiteral("/log/0L/1M"), 1},
        {" /dav/Team Ablage \xC3\xA4+&amp;%25#/log/0L/2M ", space + QStringLiteral("/log/0L/2M"), 2},
        {"http://127.0.0.1:8080/dav/Team%20Ablage%20%C3%A4+&amp;%25#/log/0L/3M", space + QStringLiteral("/log/0L/3M"), 3},
        {"https://user@dav.example:443/dav/a?b/log/0L/4M", QStringLiteral("/dav/a?b/log/0L/4M"), 4},
        {"/dav/100%25/log/0L/5%4D", QStringLiteral("/dav/100%/log/0L/5M"), 5},
        {"6M", QStringLiteral("6M"), 6},
        {"/dav/S/log/0L/7M/", QStringLiteral("/dav/S/log/0L/7M/"), 7},
        {"/dav/S/log/0L/8M%00", QStringLiteral("/dav/S/log/0L/8M"), 8},
    };
    QByteArray answer = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">";
    QList<unsigned int> numbers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.href);
        QString raw = QString::fromUtf8(c.href);
        raw.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        EXPECT_EQ(listedHrefPath(raw), c.path);
        answer += "<D:response><D:href>" + QByteArray(c.href) + "</D:href></D:response>";
        if (c.slot >= 0)
            numbers.append(unsigned(c.slot));
    }
    answer += "</D:multistatus>";
    QMap<unsigned int, CWebDavLogPage::CEntry> entries;
    bool namesFolder = false;
    ASSERT_TRUE(parseLogPageListing(answer, entries, QStringLiteral("0L"), &namesFolder));
    EXPECT_EQ(entries.keys(), numbers);
    EXPECT_TRUE(namesFolder);
    EXPECT_TRUE(entries.value(7).m_Folder);
    QStringList names;
    ASSERT_TRUE(parseListedNames(answer, names));
    EXPECT_EQ(names.size(), int(std::size(cases)));
    EXPECT_EQ(names.first(), QStringLiteral("0L"));

    // A server that lost what follows the "#" names nothing of the page:
    // no slot, and the caller learns that the listing is no listing of it.
    const QByteArray cut = "<D:multistatus xmlns:D=\"DAV:\">"
                           "<D:response><D:href>/dav/Team%20Ablage%20%C3%A4+&amp;%25</D:href></D:response>"
                           "<D:response><D:href>/dav/Team%20Ablage%20%C3%A4+&amp;%25</D:href></D:response>"
                           "</D:multistatus>";
    ASSERT_TRUE(parseLogPageListing(cut, entries, QStringLiteral("0L"), &namesFolder));
    EXPECT_TRUE(entries.isEmpty());
    EXPECT_FALSE(namesFolder);
    for (const QByteArray& empty : {QByteArray("<D:multistatus xmlns:D=\"DAV:\"/>"),
                                    QByteArray("<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href></D:href>"
                                               "</D:response></D:multistatus>")}) {
        ASSERT_TRUE(parseLogPageListing(empty, entries, QStringLiteral("0L"), &namesFolder)) << empty.constData();
        EXPECT_FALSE(namesFolder) << empty.constData();
    }
}
