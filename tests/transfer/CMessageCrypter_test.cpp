// Messages of a Space's log: the bytes the crypter writes, every way a
// received message can be unusable, and the storing of a message's events
// with the next log position in one transaction, on a real database file.
#include "core/CGlobalIDGenerator.h"
#include "core/CServerClock.h"
#include "core/CSpace.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CLocalCrypter.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CUserDataCrypter.h"
#include "events/CEvent.h"
#include "fs/CFile.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/COldSchemaDatabase.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"
#include "transfer/CMessageCrypter.h"
#include "transfer/CMessageFormat.h"
#include "CMemberEventMessages.h"
#include "CTransferTestValues.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

const QString kMessageID = QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");

CKeyAES crypterSpaceKey() { return CKeyAES::fromBase64(QString::fromLatin1(kKeyBytes.toBase64())); }

CEvent directoryEvent(const QString& name, const QDateTime& time = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC))
{
    CEvent event(CEventType::ET_CreateDirectory);
    event.setUserGlobalID("DEV-BOB");
    event.setUserName(QStringLiteral("bob"));
    event.setEventTimeStamp(time);
    event.m_CreateDirectoryEvent.setPath(QStringLiteral("/docs"));
    event.m_CreateDirectoryEvent.setName(name);
    return event;
}

QByteArray web(CEvent event) { return event.storeForWeb(); }

QByteArray encrypted(const QByteArray& plain, quint32 version = 1)
{
    QByteArray container;
    EXPECT_TRUE(CSAESWrapper::encryptWithKey(&always, 1, CSAES::CryptType(0), plain, crypterSpaceKey(), &container));
    return le32(CMessageFormat::encodeVersion(version)) + container;
}

CMessageCrypter::DecryptionStatus read(const QByteArray& message, QByteArray* plain = nullptr)
{
    QByteArray bytes = message;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QByteArray out;
    const CMessageCrypter::DecryptionStatus status =
        CMessageCrypter::decryptAndReadMessage(&always, crypterSpaceKey(), &buffer, out, kMessageID);
    if (plain)
        *plain = out;
    return status;
}

QList<CEvent> eventsOf(const QByteArray& plain, bool fromWeb)
{
    QList<CEvent> events;
    QDataStream stream(plain);
    for (;;) {
        CEvent event;
        if (!(fromWeb ? event.loadEventFromWeb(stream) : event.loadEvent(stream)))
            break;
        events.append(event);
    }
    return events;
}

class MessageCrypter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        m_World.reset(new CTestSpaces());
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("SpaceKey"), QString::fromLatin1(kKeyBytes.toBase64())},
                                                {QStringLiteral("LogPosition"), QStringLiteral("0_0")}}));
        m_Space = m_World->space(kSpace);
        ASSERT_TRUE(m_Space);
        ASSERT_FALSE(m_Space->getSpaceKeyBytes().isEmpty());
    }
    void TearDown() override
    {
        m_Space.clear();
        m_World.reset();
    }

    bool store(CMessageCrypter::DecryptionStatus status, const QByteArray& plain, const QString& next,
               CTransferTypes::Type type = CTransferTypes::DB_TRANSFERIN_MESSAGE)
    {
        return CMessageCrypter::processPlainMessageData(status, plain, m_Space, 0, kMessageID.toLatin1(),
                                                        QStringLiteral("0_100"), &always, type, kSpace,
                                                        COptional<QString>(next));
    }
    // The events of tbl_eventin, oldest first, with their types.
    QList<QPair<CEvent, int>> storedEvents() const
    {
        QList<QPair<CEvent, int>> events;
        const int count = CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_eventin")).toInt();
        for (int i = 0; i < count; ++i) {
            const QByteArray bytes =
                CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventin ORDER BY ID LIMIT 1 OFFSET ?"), {i})
                    .toByteArray();
            const int type =
                CTestSpaces::scalar(QStringLiteral("SELECT Type FROM tbl_eventin ORDER BY ID LIMIT 1 OFFSET ?"), {i})
                    .toInt();
            CEvent event;
            EXPECT_TRUE(event.loadEvent(bytes));
            events.append(qMakePair(event, type));
        }
        return events;
    }
    QString storedPosition(const QString& column = QStringLiteral("LogPosition")) const
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = ?").arg(column), {kSpace})
            .toString();
    }
    CPath transferOut(const QString& name) const
    {
        QDir().mkpath(m_Settings.home().filePath(QStringLiteral("out")));
        return CPath(m_Settings.home().filePath(QStringLiteral("out/") + name));
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    QSharedPointer<CSpace> m_Space;
};

} // namespace

// ---- The bytes of a message ----------------------------------------------------------------

TEST(MessageFormat, versionAndCheckWordsArePinned)
{
    // Stored on servers by every client: these bytes never change.
    EXPECT_EQ(le32(CMessageFormat::encodeVersion(0)).toHex(), QByteArray("00004b4c"));
    EXPECT_EQ(le32(CMessageFormat::encodeVersion(1)).toHex(), QByteArray("01004b4c"));
    EXPECT_EQ(le32(CMessageFormat::encodeVersion(2)).toHex(), QByteArray("02004b4c"));
    EXPECT_EQ(le32(CMessageFormat::checkWordFor(CMessageFormat::encodeVersion(2))).toHex(), QByteArray("3ec3ee16"));
    EXPECT_EQ(CMessageFormat::decodeVersion(CMessageFormat::encodeVersion(4095)), 4095u);
    EXPECT_EQ(CMessageFormat::decodeVersion(0), 0xB3B50000u);  // wraps to an invalid version
}

TEST_F(MessageCrypter, encryptsAPlainFileIntoVersionOneWithOneUtcStamp)
{
    const QByteArray plain = directoryEvent(QStringLiteral("a"), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC)).storeForDB()
                             + directoryEvent(QStringLiteral("b"), QDateTime::fromMSecsSinceEpoch(2000, Qt::UTC)).storeForDB();
    const CPath path = transferOut(kMessageID);
    CFile file;
    ASSERT_TRUE(CMessageCrypter(file).writeUnencryptedMessageFile(plain, path));

    QList<CEvent> taskSync;
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const QByteArray message = CMessageCrypter::encryptMessageFromFile(&always, crypterSpaceKey(), path, taskSync);
    EXPECT_TRUE(taskSync.isEmpty());
    ASSERT_FALSE(message.isEmpty());
    EXPECT_EQ(message.left(6).toHex(), QByteArray("01004b4c0100"));

    QByteArray decrypted;
    ASSERT_EQ(read(message, &decrypted), CMessageCrypter::OK);
    EXPECT_EQ(message.size(), decrypted.size() + 26);
    const QList<CEvent> events = eventsOf(decrypted, true);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].m_CreateDirectoryEvent.getName(), QStringLiteral("a"));
    EXPECT_EQ(events[1].m_CreateDirectoryEvent.getName(), QStringLiteral("b"));
    EXPECT_EQ(events[0].getEventTimeStamp(), events[1].getEventTimeStamp());
    EXPECT_GE(events[0].getEventTimeStamp(), before);
    EXPECT_EQ(events[0].getEventTimeStamp().timeSpec(), Qt::UTC);
}

TEST_F(MessageCrypter, taskSynchronisationEventsAreHandedOverNotSent)
{
    CEvent sync(CEventType::ET_TaskSynchronization);
    sync.setUserGlobalID("DEV-LOCAL");
    sync.setUserName(QStringLiteral("alice"));
    sync.setEventTimeStamp(QDateTime::currentDateTimeUtc());
    sync.m_TaskSynchronizationEvent.setTaskLockID(QStringLiteral("lock-1"));

    CLogCapture log(CLog::LL_Debug);
    const CPath only = transferOut(QStringLiteral("only"));
    CFile file;
    ASSERT_TRUE(CMessageCrypter(file).writeUnencryptedMessageFile(sync.storeForDB(), only));
    QList<CEvent> taskSync;
    EXPECT_TRUE(CMessageCrypter::encryptMessageFromFile(&always, crypterSpaceKey(), only, taskSync).isEmpty());
    ASSERT_EQ(taskSync.size(), 1);
    EXPECT_EQ(taskSync[0].m_TaskSynchronizationEvent.getTaskLockID(), QStringLiteral("lock-1"));
    EXPECT_EQ(log.assertions(), 0);

    const CPath mixed = transferOut(QStringLiteral("mixed"));
    CFile file2;
    ASSERT_TRUE(CMessageCrypter(file2).writeUnencryptedMessageFile(
        directoryEvent(QStringLiteral("a")).storeForDB() + sync.storeForDB(), mixed));
    const QByteArray message = CMessageCrypter::encryptMessageFromFile(&always, crypterSpaceKey(), mixed, taskSync);
    EXPECT_EQ(taskSync.size(), 1);
    QByteArray decrypted;
    ASSERT_EQ(read(message, &decrypted), CMessageCrypter::OK);
    EXPECT_EQ(eventsOf(decrypted, true).size(), 1);
}

// The stamp is put into the events' stored bytes instead of writing each
// event again; the message must come out exactly as writing them again made it.
TEST(MessageRestamping, keepsEveryByteButTheStampsOfEventsOfEveryKind)
{
    const QDateTime then = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
    auto header = [&](CEvent& event, int i) {
        event.setUserGlobalID("DEV-" + QByteArray::number(i));
        event.setUserName(QStringLiteral("m\u00e9mber %1").arg(i));
        event.setEventTimeStamp(then.addSecs(i));
        event.m_Header.setEventGroupGlobalID(QByteArray("G").repeated(32));
        event.m_Header.setEventID(static_cast<uint>(1000 + i));
    };
    CEvent file(CEventType::ET_NewFileVersion);
    header(file, 1);
    file.m_CreateFileVersionEvent.setPath(QStringLiteral("Projects/Client"));
    file.m_CreateFileVersionEvent.setName(QString(300, QLatin1Char('n')));
    file.m_CreateFileVersionEvent.setFileGlobalID(QByteArray("F").repeated(32));
    file.m_CreateFileVersionEvent.setSize(100000);
    file.m_CreateFileVersionEvent.setFileCreateTime(then);
    file.m_CreateFileVersionEvent.setCompressed(true);
    CEvent user(CEventType::ET_SetUserData);
    header(user, 2);
    user.m_SetUserDataEvent.setUserRights(CRightFlags(QFlag(0x541)));
    user.m_SetUserDataEvent.setRegServerName(QStringLiteral("reg.example.org"));
    CEvent web(CEventType::ET_SetWebAccess); // written with the may-ignore flag
    header(web, 3);
    web.m_SetWebAccessEvent.setWebAccess(1);
    CEvent local = directoryEvent(QStringLiteral("with origin")); // a local attribute, left out of the web form
    local.m_Header.setEventOrigin(CEventType::EO_Gui);
    CEvent sync(CEventType::ET_TaskSynchronization);
    header(sync, 4);
    sync.m_TaskSynchronizationEvent.setTaskLockID(QStringLiteral("lock-1"));

    const struct
    {
        const char* name;
        QByteArray plain;
    } messages[] = {
        {"as the builder writes them",
         file.storeForWeb() + directoryEvent(QStringLiteral("d")).storeForWeb() + user.storeForWeb() + web.storeForWeb()},
        {"with a database form and a task synchronisation",
         web.storeForWeb() + local.storeForDB() + sync.storeForDB() + file.storeForWeb()},
    };
    for (const auto& m : messages) {
        QList<CEvent> taskSync;
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        const QByteArray stamped = CMessageCrypter::updateEventTimestamps(&always, m.plain, taskSync);
        ASSERT_FALSE(stamped.isEmpty()) << m.name;
        const QList<CEvent> sent = eventsOf(stamped, true);
        ASSERT_FALSE(sent.isEmpty()) << m.name;
        const QDateTime now = sent.first().getEventTimeStamp();
        EXPECT_GE(now, before) << m.name;

        // Every event read and written again, as the re-stamping used to be done.
        QByteArray expected;
        int syncs = 0;
        for (CEvent event : eventsOf(m.plain, false)) {
            if (event.getEventType() == CEventType::ET_TaskSynchronization) {
                ++syncs;
                continue;
            }
            event.setEventTimeStamp(now);
            expected += event.storeForWeb();
        }
        EXPECT_EQ(stamped.toHex(), expected.toHex()) << m.name;
        EXPECT_EQ(taskSync.size(), syncs) << m.name;
    }
}

TEST_F(MessageCrypter, aFileHoldingAnEncryptedMessageIsOpenedAndSentAgain)
{
    const QByteArray old = encrypted(web(directoryEvent(QStringLiteral("a"))));
    const CPath path = transferOut(kMessageID);
    CFile file;
    ASSERT_TRUE(CMessageCrypter(file).writeUnencryptedMessageFile(old, path));
    QList<CEvent> taskSync;
    const QByteArray message = CMessageCrypter::encryptMessageFromFile(&always, crypterSpaceKey(), path, taskSync);
    QByteArray decrypted;
    ASSERT_EQ(read(message, &decrypted), CMessageCrypter::OK);
    const QList<CEvent> events = eventsOf(decrypted, true);
    ASSERT_EQ(events.size(), 1);
    EXPECT_NE(events[0].getEventTimeStamp(), directoryEvent(QStringLiteral("a")).getEventTimeStamp());
}

TEST_F(MessageCrypter, writingRefusesAnEmptyMessageAndLeavesNoFile)
{
    CLogCapture log(CLog::LL_Debug);
    const CPath path = transferOut(QStringLiteral("empty"));
    CFile file;
    EXPECT_FALSE(CMessageCrypter(file).writeUnencryptedMessageFile(QByteArray(), path));
    EXPECT_FALSE(CFile::exists(path));
    const CPath missingFolder(m_Settings.home().filePath(QStringLiteral("no/such/folder/x")));
    CFile file2;
    EXPECT_FALSE(CMessageCrypter(file2).writeUnencryptedMessageFile("x", missingFolder));
    EXPECT_EQ(log.count(QStringLiteral("Failed to open")), 1);
}

// ---- Reading -------------------------------------------------------------------------------

TEST_F(MessageCrypter, unusableMessagesAreClassified)
{
    const QByteArray good = encrypted(web(directoryEvent(QStringLiteral("a"))));
    const QByteArray v2 = le32(CMessageFormat::encodeVersion(2));
    const QByteArray v2check = le32(CMessageFormat::checkWordFor(CMessageFormat::encodeVersion(2)));
    struct Case {
        const char* name;
        QByteArray message;
        CMessageCrypter::DecryptionStatus status;
        const char* logged;
    } cases[] = {
        {"empty", QByteArray(), CMessageCrypter::Discarded, "Message too short, discarding"},
        {"1 byte", QByteArray(1, '\x01'), CMessageCrypter::Discarded, "Message too short, discarding"},
        {"3 bytes", QByteArray(3, '\x01'), CMessageCrypter::Discarded, "Message too short, discarding"},
        {"version 4096", le32(CMessageFormat::encodeVersion(4096)) + good.mid(4), CMessageCrypter::Discarded,
         "Discarding message with invalid version"},
        {"version 0 reads as 1", le32(CMessageFormat::encodeVersion(0)) + good.mid(4), CMessageCrypter::OK, nullptr},
        {"version 1", good, CMessageCrypter::OK, nullptr},
        {"version 2, check matches, nothing after", v2 + v2check, CMessageCrypter::UpgradeRequired,
         "Message with unsupported version received (upgrade required)"},
        {"version 4095, check matches", le32(CMessageFormat::encodeVersion(4095))
                                            + le32(CMessageFormat::checkWordFor(CMessageFormat::encodeVersion(4095)))
                                            + "more",
         CMessageCrypter::UpgradeRequired, nullptr},
        {"version 2, other check", v2 + le32(0x12345678), CMessageCrypter::Discarded,
         "Discarding message with invalid check"},
        {"version 2, 7 bytes", v2 + v2check.left(3), CMessageCrypter::Discarded, "Message too short, discarding"},
        {"payload not decrypting", le32(CMessageFormat::encodeVersion(1)) + QByteArray(40, '\x07'),
         CMessageCrypter::DecryptFailed, "Failed to decrypt, discarding message"},
        {"no payload", le32(CMessageFormat::encodeVersion(1)), CMessageCrypter::DecryptFailed,
         "Failed to decrypt, discarding message"},
    };
    for (const Case& c : cases) {
        CLogCapture log(CLog::LL_Debug);
        QByteArray plain;
        EXPECT_EQ(read(c.message, &plain), c.status) << c.name;
        if (c.logged)
            EXPECT_EQ(log.count(QString::fromLatin1(c.logged)), 1) << c.name;
        if (c.status != CMessageCrypter::OK)
            EXPECT_TRUE(plain.isEmpty()) << c.name;
        EXPECT_EQ(log.assertions(), 0) << c.name;
    }
}

TEST_F(MessageCrypter, aShortOrUndecryptableFileIsDeletedAnUpgradeIsKept)
{
    struct Case {
        QByteArray bytes;
        CMessageCrypter::DecryptionStatus status;
        bool kept;
    } cases[] = {
        {QByteArray("ab"), CMessageCrypter::Discarded, false},
        {le32(CMessageFormat::encodeVersion(1)) + QByteArray(40, '\x07'), CMessageCrypter::DecryptFailed, false},
        {le32(CMessageFormat::encodeVersion(3)) + le32(CMessageFormat::checkWordFor(CMessageFormat::encodeVersion(3))),
         CMessageCrypter::UpgradeRequired, true},
        {encrypted(web(directoryEvent(QStringLiteral("a")))), CMessageCrypter::OK, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_Settings.home().writeFile(QStringLiteral("in/m"), c.bytes));
        const CPath path(m_Settings.home().filePath(QStringLiteral("in/m")));
        CFile file;
        CMessageCrypter crypter(file);
        QByteArray plain;
        EXPECT_EQ(crypter.decryptAndReadMessageFile(&always, crypterSpaceKey(), path, plain), c.status);
        EXPECT_EQ(CFile::exists(path), c.kept);
        EXPECT_FALSE(file.isOpen());
    }
    CFile file;
    QByteArray plain;
    EXPECT_EQ(CMessageCrypter(file).decryptAndReadMessageFile(&always, crypterSpaceKey(), CPath(m_Settings.home().filePath("gone")),
                                                              plain),
              CMessageCrypter::Discarded);
}

// ---- Storing -------------------------------------------------------------------------------

TEST_F(MessageCrypter, storesEveryEventWithTheMessagePositionAndTheNextPositionInOneCommit)
{
    const QByteArray plain = web(directoryEvent(QStringLiteral("a"))) + web(directoryEvent(QStringLiteral("b")))
                             + web(directoryEvent(QStringLiteral("c")));
    ASSERT_TRUE(store(CMessageCrypter::OK, plain, QStringLiteral("0_200")));
    const auto events = storedEvents();
    ASSERT_EQ(events.size(), 3);
    for (const auto& stored : events) {
        EXPECT_EQ(stored.second, int(CTransferTypes::DB_TRANSFERIN_MESSAGE));
        EXPECT_EQ(stored.first.m_Header.getEventOrigin(), CEventType::EO_Log);
        EXPECT_EQ(stored.first.m_Header.getLogPosition(), QByteArray("0_100"));
    }
    EXPECT_EQ(events[2].first.m_CreateDirectoryEvent.getName(), QStringLiteral("c"));
    EXPECT_EQ(storedPosition(), QStringLiteral("0_200"));

    // The snapshot log keeps its own position.
    ASSERT_TRUE(store(CMessageCrypter::OK, QByteArray(), QStringLiteral("1_7"),
                      CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE));
    EXPECT_EQ(storedPosition(QStringLiteral("SnapshotLogPosition")), QStringLiteral("1_7"));
    EXPECT_EQ(storedPosition(), QStringLiteral("0_200"));
    EXPECT_EQ(storedEvents().size(), 3);
}

// A log event keeps when this member took it in, by the server's clock as
// known here: the rules by age bound what the sender's clock wrote by it.
// Not while the server's clock is unknown, and never for a snapshot's rows,
// which tell old states as they were.
TEST_F(MessageCrypter, logEventsKeepWhenTheyWereTakenInByTheServersClock)
{
    const QString server = m_Space->getEncodedServerString();
    ASSERT_FALSE(server.isEmpty());
    const qint64 year = 365LL * 86400000;
    const struct
    {
        const char* name;
        bool heard;
        qint64 diffMs;
        CTransferTypes::Type type;
        bool marked;
    } cases[] = {
        {"the same clock", true, 0, CTransferTypes::DB_TRANSFERIN_MESSAGE, true},
        {"this computer a year behind the server", true, year, CTransferTypes::DB_TRANSFERIN_MESSAGE, true},
        {"the server never heard", false, 0, CTransferTypes::DB_TRANSFERIN_MESSAGE, false},
        {"a snapshot's rows", true, 0, CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CServerClock::forgetAll();
        if (c.heard)
            CServerClock::noteAccepted(server, c.diffMs);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_eventin")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_appliedmessage")));
        const QByteArray plain = web(directoryEvent(QStringLiteral("d%1").arg(n++)));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(store(CMessageCrypter::OK, plain, QStringLiteral("0_%1").arg(200 + n), c.type));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const auto events = storedEvents();
        ASSERT_EQ(events.size(), 1);
        const QDateTime seen = events[0].first.m_Header.getTakenInTime();
        EXPECT_EQ(seen.isValid(), c.marked);
        if (c.marked) {
            EXPECT_GE(seen.toMSecsSinceEpoch(), before + c.diffMs);
            EXPECT_LE(seen.toMSecsSinceEpoch(), after + c.diffMs);
        }
        // The stamp itself is stored as sent.
        EXPECT_EQ(events[0].first.getEventTimeStamp().toMSecsSinceEpoch(), 1600000000000);
    }
    CServerClock::forgetAll();
}

// A member whose clock differs from the server's writes the server's time as
// it knows it into what it sends: its events' headers and the stamp at
// upload. Its own clock only while the difference is not known.
TEST_F(MessageCrypter, aMemberStampsItsEventsByTheServersClockAsItKnowsIt)
{
    const QString server = m_Space->getEncodedServerString();
    const qint64 year = 365LL * 86400000;
    for (const qint64 diffMs : {-year, 0LL, year}) {
        SCOPED_TRACE(diffMs);
        CServerClock::forgetAll();
        CServerClock::noteAccepted(server, diffMs);
        const qint64 before = QDateTime::currentMSecsSinceEpoch() + diffMs;
        bool known = false;
        const QDateTime stamp = CServerClock::stampTime(server, &known);
        EXPECT_TRUE(known);
        CEvent event(CEventType::ET_CreateDirectory);
        event.m_Header.initHeader(CEventCreator{QByteArray("DEV-ALICE"), QStringLiteral("alice"), server});
        const qint64 after = QDateTime::currentMSecsSinceEpoch() + diffMs;
        for (const QDateTime& time : {stamp, event.getEventTimeStamp()}) {
            EXPECT_GE(time.toMSecsSinceEpoch(), before);
            EXPECT_LE(time.toMSecsSinceEpoch(), after);
        }

        // Put on every event of the message at upload.
        const CPath path = transferOut(QStringLiteral("stamp%1").arg(diffMs < 0 ? 0 : diffMs == 0 ? 1 : 2));
        CFile file;
        ASSERT_TRUE(CMessageCrypter(file).writeUnencryptedMessageFile(
            directoryEvent(QStringLiteral("a")).storeForDB() + directoryEvent(QStringLiteral("b")).storeForDB(), path));
        QList<CEvent> taskSync;
        QByteArray decrypted;
        ASSERT_EQ(read(CMessageCrypter::encryptMessageFromFile(&always, crypterSpaceKey(), path, taskSync, stamp),
                       &decrypted),
                  CMessageCrypter::OK);
        for (const CEvent& sent : eventsOf(decrypted, true))
            EXPECT_EQ(sent.getEventTimeStamp(), stamp);
    }
    // Nothing heard: this computer's clock, said so.
    CServerClock::forgetAll();
    bool known = true;
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QDateTime own = CServerClock::stampTime(server, &known);
    EXPECT_FALSE(known);
    EXPECT_GE(own.toMSecsSinceEpoch(), before);
    EXPECT_LE(own.toMSecsSinceEpoch(), QDateTime::currentMSecsSinceEpoch());
}

TEST_F(MessageCrypter, aCopyOfAMessageTakenInBeforeOnlyMovesThePosition)
{
    const QByteArray plain = web(directoryEvent(QStringLiteral("a")));
    ASSERT_TRUE(store(CMessageCrypter::OK, plain, QStringLiteral("0_200")));
    ASSERT_EQ(storedEvents().size(), 1);

    // The same message in a later slot.
    CLogCapture log;
    ASSERT_TRUE(CMessageCrypter::processPlainMessageData(CMessageCrypter::OK, plain, m_Space, 0,
                                                         kMessageID.toLatin1(), QStringLiteral("0_300"), &always,
                                                         CTransferTypes::DB_TRANSFERIN_MESSAGE, kSpace,
                                                         COptional<QString>(QStringLiteral("0_400"))));
    EXPECT_EQ(storedEvents().size(), 1);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_400"));
    EXPECT_EQ(log.count(QStringLiteral("taken in at log position 0_100; its copy at 0_300 changes nothing")), 1);

    // Read again at its own place, as when the log is read anew from an
    // earlier position, it is taken in as before; so is the same ID in the
    // snapshot log, which is a log of its own.
    ASSERT_TRUE(store(CMessageCrypter::OK, plain, QStringLiteral("0_200")));
    ASSERT_TRUE(store(CMessageCrypter::OK, plain, QStringLiteral("1_7"), CTransferTypes::DB_TRANSFERIN_SNAPSHOTMESSAGE));
    EXPECT_EQ(storedEvents().size(), 3);
}

// Whoever writes a slot chooses the header ID and the version word (0 and 1
// read alike), but not the encrypted bytes: a message of any kind a member
// sends, put into a later slot with those changed, changes nothing. A
// message of older changes, as a member long offline sends, is new and is
// taken in.
TEST_F(MessageCrypter, aCopyUnderAnotherHeaderIDChangesNothingWhateverItCarries)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto take = [&](const QByteArray& bytes, const QByteArray& id, int at) {
        QByteArray data = bytes;
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        return CMessageCrypter::processMessageData(&always, 0, &buffer, id, QStringLiteral("0_%1").arg(at), m_Space,
                                                   &always, CTransferTypes::DB_TRANSFERIN_MESSAGE,
                                                   COptional<QString>(QStringLiteral("0_%1").arg(at + 1)));
    };
    const auto headerID = [](int n) { return QByteArray::number(n).rightJustified(32, 'H'); };
    int slot = 0;
    int stored = 0;
    for (const CMemberEventMessage& m : memberEventMessages(now)) {
        SCOPED_TRACE(m.kind);
        const QByteArray message = encryptedLogMessage(m.plain);
        const QByteArray original = headerID(slot);
        ASSERT_TRUE(take(message, original, slot++));
        ASSERT_EQ(storedEvents().size(), ++stored);

        QByteArray versionZero = message;
        versionZero.replace(0, 4, le32(CMessageFormat::encodeVersion(0)));
        const struct {
            const char* what;
            QByteArray bytes;
            QByteArray id;
        } copies[] = {
            {"a fresh header ID", message, headerID(1000 + slot)},
            {"a fresh header ID and version word", versionZero, headerID(2000 + slot)},
            {"the same header ID", message, original},
        };
        for (const auto& copy : copies) {
            CLogCapture log;
            const int at = slot++;
            EXPECT_TRUE(take(copy.bytes, copy.id, at)) << copy.what;
            EXPECT_EQ(storedEvents().size(), stored) << copy.what;
            EXPECT_EQ(storedPosition(), QStringLiteral("0_%1").arg(at + 1)) << copy.what;
            EXPECT_EQ(log.count(QStringLiteral("changes nothing")), 1) << copy.what;
        }
    }

    // Older changes in new messages: each taken in once.
    const QList<CMemberEventMessage> late = memberEventMessages(now.addDays(-30));
    for (const CMemberEventMessage& m : late) {
        SCOPED_TRACE(m.kind);
        ASSERT_TRUE(take(encryptedLogMessage(m.plain), headerID(3000 + slot), slot));
        ++slot;
        EXPECT_EQ(storedEvents().size(), ++stored);
    }
}

// A message read further on in a log passes the unreadable slots before it
// only when it is evidence that they are done with: a new message of the
// Space. A copy of one taken in before, under any header ID, and a
// container of the legacy form (which opens for random bytes now and then)
// vouch for nothing, and looking at them logs nothing; the legacy form is
// still read as a message.
TEST_F(MessageCrypter, onlyANewMessageInAContainerWithACheckVouchesForTheSlotsBeforeIt)
{
    const QByteArray plain = web(directoryEvent(QStringLiteral("taken")));
    const QByteArray message = encrypted(plain);
    const QByteArray original = kMessageID.toLatin1();
    ASSERT_TRUE(store(CMessageCrypter::OK, plain, QStringLiteral("0_101")));
    const QByteArray legacy = legacyLogMessage(web(directoryEvent(QStringLiteral("old client"))));
    ASSERT_EQ(read(legacy), CMessageCrypter::OK);
    const auto vouches = [](const QByteArray& bytes, const QByteArray& id, const QString& position) {
        return CMessageCrypter::vouchesForEarlierSlots(crypterSpaceKey(), bytes, id, kSpace,
                                                       CTransferTypes::DB_TRANSFERIN_MESSAGE, position);
    };
    const struct {
        const char* what;
        QByteArray bytes;
        QByteArray id;
        QString position;
        bool vouches;
    } cases[] = {
        {"a new message", encrypted(web(directoryEvent(QStringLiteral("new")))), "NEWMESSAGE0000000000000000000001",
         QStringLiteral("0_105"), true},
        {"a copy under a fresh header ID", message, "FRESHID0000000000000000000000001", QStringLiteral("0_105"), false},
        {"a copy under its own ID", message, original, QStringLiteral("0_105"), false},
        {"the message read again at its own position", message, original, QStringLiteral("0_100"), true},
        {"a message of the legacy form", legacy, "LEGACY00000000000000000000000001", QStringLiteral("0_105"), false},
        {"bytes that open under no key", le32(CMessageFormat::encodeVersion(1)) + QByteArray(60, 'x'),
         "NOISE000000000000000000000000001", QStringLiteral("0_105"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CLogCapture log(CLog::LL_Debug);
        EXPECT_EQ(vouches(c.bytes, c.id, c.position), c.vouches);
        EXPECT_EQ(log.withTag(QStringLiteral("[Critical]")).size() + log.withTag(QStringLiteral("[Warning]")).size(), 0)
            << log.messages().join(QLatin1Char('\n')).toStdString();
    }

    // Random bytes in the legacy form open under the Space key now and then
    // (their padding happens to read right); none of them vouches.
    quint32 seed = 4242;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return char(seed >> 24);
    };
    int opened = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray iv(16, '\0');
        QByteArray cipher(32, '\0');
        for (char& byte : iv)
            byte = next();
        for (char& byte : cipher)
            byte = next();
        QByteArray payload;
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << iv << cipher;
        const QByteArray bytes = le32(CMessageFormat::encodeVersion(1)) + payload;
        QByteArray opens;
        if (!CSAESWrapper::decryptWithKey(&always, payload, crypterSpaceKey(), &opens, false))
            continue;
        ++opened;
        EXPECT_FALSE(vouches(bytes, "RANDOM00000000000000000000000001", QStringLiteral("0_105")));
    }
    std::printf("[ legacy   ] %d of 3000 random legacy containers open under the Space key\n", opened);
    EXPECT_GT(opened, 0);
}

TEST_F(MessageCrypter, anEmptyMessageOnlyMovesThePosition)
{
    ASSERT_TRUE(store(CMessageCrypter::OK, QByteArray(), QStringLiteral("0_60")));
    EXPECT_TRUE(storedEvents().isEmpty());
    EXPECT_EQ(storedPosition(), QStringLiteral("0_60"));
}

TEST_F(MessageCrypter, oneRecordNeedingAnUpgradeKeepsNothingOfTheMessage)
{
    // Type 30, not ignorable: a newer client's event.
    const QByteArray upgrade = le32(30) + le32(0) + web(directoryEvent(QStringLiteral("x"))).mid(8);
    CLogCapture log(CLog::LL_Debug);
    EXPECT_FALSE(store(CMessageCrypter::OK, web(directoryEvent(QStringLiteral("a"))) + upgrade,
                       QStringLiteral("0_200")));
    EXPECT_TRUE(storedEvents().isEmpty());
    EXPECT_EQ(storedPosition(), QStringLiteral("0_0"));
    EXPECT_TRUE(m_Space->getSpaceErrors() & CSpace::E_UPGRADE_REQUIRED);
    EXPECT_EQ(log.count(QStringLiteral("Upgrade required")), 1);
}

TEST_F(MessageCrypter, skipsOptionalAndCorruptedRecordsAndStoresTheRest)
{
    // Type 30 marked ignorable (read whole and skipped), and the type word of
    // a reserved type (corrupted).
    const QByteArray optional = le32(30) + le32(1) + web(directoryEvent(QStringLiteral("x"))).mid(8);
    const QByteArray reserved = le32(CEventType::ET_Corrupted);

    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(store(CMessageCrypter::OK,
                      web(directoryEvent(QStringLiteral("a"))) + optional + reserved
                          + web(directoryEvent(QStringLiteral("b"))),
                      QStringLiteral("0_300")));
    const auto events = storedEvents();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].first.m_CreateDirectoryEvent.getName(), QStringLiteral("a"));
    EXPECT_EQ(events[1].first.m_CreateDirectoryEvent.getName(), QStringLiteral("b"));
    EXPECT_EQ(log.count(QStringLiteral("Ignoring optional event in message")), 1);
    EXPECT_EQ(log.count(QStringLiteral("Ignoring corrupted event")), 1);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_300"));
}

TEST_F(MessageCrypter, localRecordsFromOtherMembersAreNeverStored)
{
    // The database form of an import: local, so refused from other members.
    CEvent import(CEventType::ET_ImportFileVersion);
    import.setUserGlobalID("DEV-BOB");
    import.setUserName(QStringLiteral("bob"));
    import.setEventTimeStamp(QDateTime::currentDateTimeUtc());
    const QByteArray local = import.storeForDB();
    ASSERT_FALSE(local.isEmpty());
    CLogCapture log(CLog::LL_Debug);
    store(CMessageCrypter::OK, web(directoryEvent(QStringLiteral("a"))) + local, QStringLiteral("0_300"));
    for (const auto& stored : storedEvents())
        EXPECT_NE(stored.first.getEventType(), CEventType::ET_ImportFileVersion);
    EXPECT_GE(log.count(QStringLiteral("Local event type in an event from another member")), 1);
}

TEST_F(MessageCrypter, aReceivedPublishKeyIsStoredEncryptedForTheAccount)
{
    CEvent publish(CEventType::ET_SetPublishData);
    publish.setUserGlobalID("DEV-BOB");
    publish.setUserName(QStringLiteral("bob"));
    publish.setEventTimeStamp(QDateTime::currentDateTimeUtc());
    publish.m_SetPublishDataEvent.setVersionGlobalID("VERSION1");
    publish.m_SetPublishDataEvent.setPublishEncryptionKey("PUBLISH-KEY-IN-THE-CLEAR");
    publish.m_SetPublishDataEvent.setPublishShortUrlPath("short/path/clear");
    ASSERT_TRUE(store(CMessageCrypter::OK, web(publish), QStringLiteral("0_10")));

    const QByteArray row = CTestSpaces::scalar(QStringLiteral("SELECT Event FROM tbl_eventin")).toByteArray();
    EXPECT_FALSE(row.contains("PUBLISH-KEY-IN-THE-CLEAR"));
    EXPECT_FALSE(row.contains("short/path/clear"));
    CEvent stored;
    ASSERT_TRUE(stored.loadEvent(row));
    CUserDataCrypter crypter(m_World->account()->getRegUserName());
    QByteArray plain;
    ASSERT_TRUE(crypter.decrypt(&always, stored.m_SetPublishDataEvent.getPublishEncryptionKey(), plain));
    EXPECT_EQ(plain, QByteArray("PUBLISH-KEY-IN-THE-CLEAR"));
}

TEST_F(MessageCrypter, readResultsDecideWhetherTheMessageIsConsumed)
{
    struct Case {
        CMessageCrypter::DecryptionStatus status;
        bool consumed;
    } cases[] = {{CMessageCrypter::Discarded, true},
                 {CMessageCrypter::ReadFailed, false},
                 {CMessageCrypter::UpgradeRequired, false},
                 {CMessageCrypter::DecryptFailed, true}};
    for (const Case& c : cases)
        EXPECT_EQ(store(c.status, QByteArray(), QStringLiteral("0_9")), c.consumed) << int(c.status);
    // Nothing is written for any of them; the caller moves the position on.
    EXPECT_EQ(storedPosition(), QStringLiteral("0_0"));
    EXPECT_TRUE(m_Space->getSpaceErrors() & CSpace::E_DATA_DECRYPT);
    EXPECT_TRUE(m_Space->getSpaceErrors() & CSpace::E_UPGRADE_REQUIRED);
    ASSERT_TRUE(store(CMessageCrypter::OK, QByteArray(), QStringLiteral("0_9")));
    EXPECT_FALSE(m_Space->getSpaceErrors() & CSpace::E_DATA_DECRYPT);
}

TEST_F(MessageCrypter, aStopRequestRollsTheMessageBack)
{
    int asked = 0;
    const auto stopAtSecond = [&asked] { return ++asked < 2; };
    EXPECT_FALSE(CMessageCrypter::processPlainMessageData(
        CMessageCrypter::OK, web(directoryEvent(QStringLiteral("a"))) + web(directoryEvent(QStringLiteral("b"))),
        m_Space, 0, kMessageID.toLatin1(), QStringLiteral("0_1"), stopAtSecond,
        CTransferTypes::DB_TRANSFERIN_MESSAGE, kSpace, COptional<QString>(QStringLiteral("0_2"))));
    EXPECT_TRUE(storedEvents().isEmpty());
    EXPECT_EQ(storedPosition(), QStringLiteral("0_0"));
}

TEST_F(MessageCrypter, processMessageReadsAFileOfTheTransferInFolderByGlobalIDOnly)
{
    const CPath good = m_Space->getTransferInPath(kMessageID);
    ASSERT_TRUE(QDir().mkpath(good.absolutePath()));
    CFile file;
    ASSERT_TRUE(CMessageCrypter(file).writeUnencryptedMessageFile(encrypted(web(directoryEvent(QStringLiteral("a")))),
                                                                    good));
    EXPECT_TRUE(CMessageCrypter::processMessage(&always, 0, kMessageID.toLatin1(), QStringLiteral("0_0"), m_Space,
                                                &always, CTransferTypes::DB_TRANSFERIN_MESSAGE,
                                                COptional<QString>(QStringLiteral("0_50"))));
    EXPECT_FALSE(CFile::exists(good));
    EXPECT_EQ(storedEvents().size(), 1);
    EXPECT_EQ(storedPosition(), QStringLiteral("0_50"));

    // Names from outside never reach another folder: a file beside the
    // transfer-in folder stays untouched.
    ASSERT_TRUE(m_Settings.home().writeFile(QStringLiteral("victim"), "keep me"));
    for (const QByteArray& id : {QByteArray("../../../victim"), QByteArray("0123456789abcdefghjkmnpqrstvwxyz"),
                                 QByteArray("0123456789ABCDEFGHJKMNPQRSTVWXYI"), QByteArray()}) {
        EXPECT_TRUE(CMessageCrypter::processMessage(&always, 0, id, QStringLiteral("0_0"), m_Space, &always,
                                                    CTransferTypes::DB_TRANSFERIN_MESSAGE, COptional<QString>()))
            << id.constData();
    }
    EXPECT_EQ(m_Settings.home().readFile(QStringLiteral("victim")), QByteArray("keep me"));
    EXPECT_EQ(storedEvents().size(), 1);
}

// Every ID the generator makes is a name: its alphabet holds U, and a
// message or blob whose ID has one must not be refused as foreign.
TEST_F(MessageCrypter, everyGeneratedGlobalIDIsANameAndNoUnsafeTextIs)
{
    EXPECT_TRUE(CMessageCrypter::isGlobalIDForm("0123456789ABCDEFGHXJKYMNZPQRSTUV"));
    for (int i = 0; i < 200; ++i) {
        const QByteArray id = CGlobalIDGenerator::instance()->createGlobalID();
        EXPECT_TRUE(CMessageCrypter::isGlobalIDForm(id)) << id.constData();
    }
    const QByteArray head("0123456789ABCDEFGHXJKYMNZPQRSTU");
    EXPECT_TRUE(CMessageCrypter::isGlobalIDForm(head + 'W'));
    for (const QByteArray& id : {head + 'I', head + 'L', head + 'O', head + 'v', head,
                                 QByteArray("../../") + head.left(26)})
        EXPECT_FALSE(CMessageCrypter::isGlobalIDForm(id)) << id.constData();
}

// ---- The old incoming-transfer table -------------------------------------------------------

TEST_F(MessageCrypter, oldIncomingMessagesAreStoredOrTheirSpacesRepaired)
{
    ASSERT_TRUE(COldSchemaDatabase::addDeprecatedTransferTables());
    // The keys as an older client kept them: encrypted for the registration's
    // user. Space 4 has no key.
    if (CTestSpaces::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_registration WHERE ID = 1")).toInt() == 0)
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_registration (ID, UserRegName, Current, "
                                                     "LoginData, RegServerList) VALUES (1, 'alice', 1, x'00', x'00')")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_registration SET UserRegName = 'alice' WHERE ID = 1")));
    QByteArray storedKey;
    ASSERT_TRUE(CLocalCrypter(QStringLiteral("alice")).encrypt(&always, kKeyBytes.toBase64(), storedKey));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceKey = ? WHERE ID = ?"), {storedKey, kSpace}));
    ASSERT_TRUE(m_World->addSpace(4, {{QStringLiteral("SpaceKey"), QByteArray("")}}));

    const QString good = QStringLiteral("G00D456789ABCDEFGHJKMNPQRSTVWXYZ");
    const QString bad = QStringLiteral("BAD3456789ABCDEFGHJKMNPQRSTVWXYZ");
    const QString keyless = QStringLiteral("NKEY456789ABCDEFGHJKMNPQRSTVWXYZ");
    const auto place = [](quint32 space, const QString& name, const QByteArray& bytes) {
        const QString folder = CSettings::instance()->getLocalTransferInFolder(space).absolutePathAndName();
        EXPECT_TRUE(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QFileInfo(file).absoluteFilePath();
    };
    const QString goodFile = place(kSpace, good, encrypted(web(directoryEvent(QStringLiteral("a")))));
    const QString badFile = place(kSpace, bad, le32(CMessageFormat::encodeVersion(1)) + QByteArray(40, '\x07'));
    const QString keylessFile = place(4, keyless, encrypted(web(directoryEvent(QStringLiteral("b")))));
    int row = 0;
    for (const auto& entry : {qMakePair(kSpace, good), qMakePair(kSpace, bad), qMakePair(4u, keyless)})
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("INSERT INTO tbl_transferin (ID, SpaceID, Type, GlobalID, "
                                                     "LogPosition) VALUES (?, ?, 1, ?, ?)"),
                                      {++row, entry.first, entry.second.toLatin1(), QStringLiteral("7_%1").arg(row)}));

    const COptional<QSet<unsigned int>> repair = CMessageCrypter::convertFromOldTransferIn();
    ASSERT_TRUE(repair);
    EXPECT_EQ(*repair, (QSet<unsigned int>{kSpace, 4}));
    const auto events = storedEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].first.m_Header.getLogPosition(), QByteArray("7_1"));
    EXPECT_FALSE(QFile::exists(goodFile));
    EXPECT_FALSE(QFile::exists(badFile));
    EXPECT_FALSE(QFile::exists(keylessFile));
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT group_concat(ID) FROM tbl_transferin")).toString(),
              QStringLiteral("2,3"));
}
