// What every storage protocol shares: downloaded messages go into the
// pipeline one by one with the position after each, the device's snapshot
// distance, the local files of blob transfers and the temporary folder.
#include "core/CSpace.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "transfer/ATransferProtocol.h"
#include "transfer/CMessageFormat.h"
#include "transfer/CTempFileHandler.h"
#include "CTransferTestValues.h"

#include <QDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A protocol whose "downloaded buffer" is a list of messages with their
// positions; the operations that talk to a server are not used here.
class CListProtocol : public ATransferProtocol
{
public:
    struct Message {
        QByteArray id;
        QString position;
        QString next;
        QByteArray data;
    };
    QList<Message> m_Messages;

    void getLog(const QSharedPointer<CSpace>&, const CTransferUrl&, const QSharedPointer<CLogPos>&, const CPath&,
                CTransferTypes::Type) override {}
    void putLog(const QByteArray&, const QByteArray&, const CTransferUrl&, const QSharedPointer<CLogPos>&,
                CTransferTypes::Type) override {}
    void getBlob(const CTransferUrl&, const QString&, const CPath&, unsigned int) override {}
    void putBlob(const CPath&, const CTransferUrl&, const QString&, const QByteArray&, BlobType, unsigned int) override {}
    void deleteBlob(const CTransferUrl&, const QString&, BlobType, unsigned int) override {}
    void createSpace(quint64, CTransferUrl, unsigned int, const QString&, const QString&, unsigned int, const QString&,
                     const QString&, const QString&, const QString&, unsigned int, bool) override {}
    void deleteSpace(const CTransferUrl&) override {}
    CTransferUrl getBlobUrl(const CTransferUrl& url, const QString&, BlobType, unsigned int) override { return url; }
    QSharedPointer<CLogPos> parseLogPosition(const QString&, int) override { return {}; }
    bool isRequestFinished() override { return true; }
    void abort() override {}
    ATransfer::ProtocolError deserializeNextMessage2(QString& position, QByteArray& id, QString& next,
                                                     QByteArray& data) override
    {
        if (m_Messages.isEmpty())
            return ATransfer::eProtocolNoData;
        const Message m = m_Messages.takeFirst();
        position = m.position;
        id = m.id;
        next = m.next;
        data = m.data;
        return ATransfer::eProtocolNoError;
    }
};

CKeyAES spaceKey() { return CKeyAES::fromBase64(QString::fromLatin1(kKeyBytes.toBase64())); }

QByteArray message(const QByteArray& plain)
{
    QByteArray container;
    EXPECT_TRUE(CSAESWrapper::encryptWithKey(&always, 1, CSAES::CryptType(0), plain, spaceKey(), &container));
    return le32(CMessageFormat::encodeVersion(1)) + container;
}

QByteArray directory(const QString& name)
{
    CEvent event(CEventType::ET_CreateDirectory);
    event.setUserGlobalID("DEV-BOB");
    event.setUserName(QStringLiteral("bob"));
    event.setEventTimeStamp(QDateTime::currentDateTimeUtc());
    event.m_CreateDirectoryEvent.setPath(QStringLiteral("/"));
    event.m_CreateDirectoryEvent.setName(name);
    return event.storeForWeb();
}

class StorageProtocolBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                                                {QStringLiteral("LogPosition"), QStringLiteral("0_0")}}));
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
    }
    void TearDown() override
    {
        m_Space.clear();
        m_World.reset();
    }
    static int storedEvents() { return CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin")).toInt(); }
    static QString storedPosition()
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT LogPosition FROM tbl_space WHERE ID = ?"), {kSpace}).toString();
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    QSharedPointer<CSpace> m_Space;
};

} // namespace

TEST_F(StorageProtocolBase, eachMessageMovesThePositionByItselfUntilOneCannotBeStored)
{
    // The second message holds a record of a newer client: not stored.
    const QByteArray upgrade = le32(30) + le32(0) + directory(QStringLiteral("x")).mid(8);
    CListProtocol protocol;
    protocol.m_Messages = {{"M1", "0_0", "0_100", message(directory(QStringLiteral("a")))},
                           {"M2", "0_100", "0_200", message(directory(QStringLiteral("b")) + upgrade)},
                           {"M3", "0_200", "0_300", message(directory(QStringLiteral("c")))}};
    protocol.initGetLog(m_Space, CTransferTypes::DB_TRANSFERIN_MESSAGE);
    EXPECT_FALSE(protocol.validMessagesFound());

    CLogCapture log(CLog::LL_Debug);
    QByteArray id;
    EXPECT_EQ(protocol.deserializeAndInsertMessages(QStringLiteral("0_0"), id), ATransfer::eProtocolWritingDestination);
    EXPECT_EQ(id, QByteArray("M2"));
    EXPECT_TRUE(protocol.validMessagesFound());
    EXPECT_EQ(storedEvents(), 1);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_100"));
    EXPECT_EQ(m_Space->getLogPositionText(CTransferTypes::DB_TRANSFERIN_MESSAGE), QStringLiteral("0_100"));
    EXPECT_EQ(log.count(QStringLiteral("failed to insert Message")), 1);
    EXPECT_EQ(protocol.m_Messages.size(), 1);
}

TEST_F(StorageProtocolBase, aBufferUsedUpEndsTheLoopWithNoData)
{
    CListProtocol protocol;
    protocol.m_Messages = {{"M1", "0_0", "0_100", message(directory(QStringLiteral("a")))},
                           {"M2", "0_100", "0_160", message(QByteArray())}};
    protocol.initGetLog(m_Space, CTransferTypes::DB_TRANSFERIN_MESSAGE);
    QByteArray id;
    EXPECT_EQ(protocol.deserializeAndInsertMessages(QStringLiteral("0_0"), id), ATransfer::eProtocolNoData);
    EXPECT_EQ(storedEvents(), 1);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_160"));
}

TEST_F(StorageProtocolBase, withoutSpaceNothingIsStoredAndAnEmptyNextPositionStopsTheLoop)
{
    CListProtocol protocol;
    EXPECT_TRUE(protocol.insertMessageUpdateLogPosition("M1", "0_0", "0_100", message(directory("a"))));
    EXPECT_EQ(storedEvents(), 0);

    protocol.m_Messages = {{"M1", "0_0", QString(), message(directory(QStringLiteral("a")))}};
    protocol.initGetLog(m_Space, CTransferTypes::DB_TRANSFERIN_MESSAGE);
    CLogCapture log(CLog::LL_Debug);
    QByteArray id;
    EXPECT_EQ(protocol.deserializeAndInsertMessages(QStringLiteral("0_0"), id), ATransfer::eProtocolWritingDestination);
    EXPECT_EQ(log.assertions(QStringLiteral("!nextLogPos.isEmpty()")), 1);
    EXPECT_EQ(storedEvents(), 0);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_0"));
}

TEST(LogPosition, deviceSnapshotDistanceLiesWithinTwentyPerCent)
{
    ATransferProtocol::CLogPos position;
    EXPECT_EQ(position.getDeviceSnapshotOffset(1000, "A"), 1040);       // 65 mod 41 = 24
    EXPECT_EQ(position.getDeviceSnapshotOffset(1000, ")"), 800);        // 41 mod 41 = 0
    EXPECT_EQ(position.getDeviceSnapshotOffset(1000, "(("), 1190);      // 80 mod 41 = 39
    EXPECT_EQ(position.getDeviceSnapshotOffset(333, "A"), 333 + 13);    // 13.32 truncated
    EXPECT_EQ(position.getDeviceSnapshotOffset(1000, "\xff"), 950);      // -1 read as 2^64 - 1: 15
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(position.getDeviceSnapshotOffset(1000, QByteArray()), 0);
    EXPECT_EQ(log.assertions(QStringLiteral("!deviceID.isEmpty()")), 1);
}

TEST(StorageProtocolFiles, writingMakesTheMissingFolderReadingNeedsTheFile)
{
    QTemporaryDir dir;
    const CPath target(dir.filePath(QStringLiteral("a/b/blob")));
    std::unique_ptr<CFile> out(ATransferProtocol::createNewFileForWriting(target));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->write("blob bytes"), 10);
    out->close();
    std::unique_ptr<CFile> in(ATransferProtocol::createNewFileForReading(target));
    ASSERT_TRUE(in);
    EXPECT_EQ(in->readAll(), QByteArray("blob bytes"));

    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(ATransferProtocol::createNewFileForReading(CPath(dir.filePath(QStringLiteral("none")))), nullptr);
    EXPECT_EQ(log.count(QStringLiteral("Src does not exists")), 1);
    EXPECT_EQ(ATransferProtocol::createNewFileForWriting(CPath()), nullptr);
}

TEST(TempFileHandler, theFirstUseEmptiesTheFolderAndFilesGoWithTheirObjects)
{
    CTestSettings settings;
    ASSERT_NE(settings.load(), nullptr);
    const QString folder = CSettings::instance()->getLocalTransferInTmpFolder().absolutePathAndName();
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/left/over")));
    QFile left(folder + QStringLiteral("/kl2_protocol_temp.abc123"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();

    // The handler lives for the whole process: when an earlier test made it,
    // run the emptying its first use did, so the case holds in any order.
    const bool firstUse = !CTempFileHandler::exists();
    CTempFileHandler* handler = CTempFileHandler::instance();
    ASSERT_TRUE(handler);
    if (!firstUse)
        handler->initialize();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());

    QString name;
    {
        std::unique_ptr<QTemporaryFile> file(handler->newTempFile());
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->open());
        name = file->fileName();
        EXPECT_TRUE(name.startsWith(folder + QStringLiteral("/kl2_protocol_temp.")));
        EXPECT_TRUE(QFile::exists(name));
    }
    EXPECT_FALSE(QFile::exists(name));
}
