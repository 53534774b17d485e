// The three binary forms of events, the event hash, and what the two readers
// make of every kind of input.
#include "CEventSamples.h"

#include "support/QtPrinters.h"

#include <QDataStream>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace events_test;

namespace {
// An event that keeps any value under any key, to get keys into the map
// that a real event refuses.
class CPermissiveEvent : public CEvent
{
public:
    using CEvent::CEvent;
    bool acceptValueForKey(Key, int) const override { return true; }
};

QByteArray le16(int value)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(value));
    bytes.append(static_cast<char>(value >> 8));
    return bytes;
}

QByteArray le32(quint32 value)
{
    return le16(static_cast<int>(value & 0xFFFF)) + le16(static_cast<int>(value >> 16));
}

QByteArray doubleBytes(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return le32(static_cast<quint32>(bits)) + le32(static_cast<quint32>(bits >> 32));
}

// One attribute record: key, flags byte, tagged value.
QByteArray record(int key, int flags, const QByteArray& taggedValue)
{
    return le16(key) + QByteArray(1, static_cast<char>(flags)) + taggedValue;
}

const char* const kReferenceDB = "0d000000 00000000 0000 8056febc7842 04 44455631 05 616c696365"
                                 " 0a00 00 0c 04 446f6373 0c00 00 0c 05 612e747874"
                                 " 1127 00 03 03 1527 00 03 07 18fc";
} // namespace

// ---- Writing ------------------------------------------------------------------

TEST(EventForms, referenceEventInAllThreeForms)
{
    CEvent event = referenceEvent();
    const QByteArray db = event.storeForDB();
    EXPECT_EQ(db.toHex(), hex(kReferenceDB).toHex());
    EXPECT_EQ(db.size(), 58);

    const QByteArray web = event.storeForWeb();
    EXPECT_EQ(web.size(), 48);
    EXPECT_EQ(web, db.left(46) + hex("18fc"));

    const QByteArray hash = event.storeForHash();
    EXPECT_EQ(hash.size(), 40);
    EXPECT_EQ(hash, db.left(8) + db.mid(16, 30) + hex("18fc"));

    EXPECT_EQ(event.hashEvent().toHex(), QByteArray("be743738ab2f2a4cd354ab9d8b3d9a59"));
    QByteArray fromDB;
    EXPECT_EQ(event.storeForDB(fromDB), db);
    EXPECT_EQ(fromDB, event.hashEvent());
}

TEST(EventForms, headerLayoutAndFlagsWord)
{
    CEvent webAccess = headedEvent(CEventType::ET_SetWebAccess);
    EXPECT_TRUE(webAccess.storeForDB().startsWith(hex("1700000001000000")));

    CEvent small(CEventType::ET_SetFileData);
    small.setEventTimeStamp(sampleTime());
    small.setUserGlobalID("D");
    small.setUserName(QStringLiteral("u"));
    const QByteArray db = small.storeForDB();
    EXPECT_EQ(db.size(), 22);
    EXPECT_TRUE(db.startsWith(hex("0b00000000000000")));
    EXPECT_TRUE(db.endsWith(hex("18fc")));
    EXPECT_EQ(small.storeForHash().size(), 14);
}

TEST(EventForms, attributeRecordsByKey)
{
    struct Case {
        const char* what;
        std::function<void(CEvent&)> set;
        QByteArray records;
    };
    const Case cases[] = {
        {"an empty path writes nothing",
         [](CEvent& e) { e.setValue<QString>(CEvent::AK_FilePath, QString()); }, QByteArray()},
        {"a zero number writes nothing", [](CEvent& e) { e.setValue<uint>(CEvent::AK_LogID, 0); }, QByteArray()},
        {"false is written", [](CEvent& e) { e.setValue<bool>(CEvent::AK_HasUserRights, false); },
         hex("07000001")},
        {"ignorable keys carry flag 1", [](CEvent& e) { e.setValue<uint>(CEvent::AK_ReadConfirmationMode, 2); },
         hex("5f000103 02")},
        {"other keys flag 0", [](CEvent& e) { e.setValue<QByteArray>(CEvent::AK_InboxGlobalID, "I"); },
         hex("4700000901 49")},
        {"ascending key order",
         [](CEvent& e) {
             e.setValue<uint>(CEvent::AK_TrashExpiry, 1);
             e.setValue<bool>(CEvent::AK_VersionPublished, true);
         },
         hex("2a000002" "64000003 01")},
    };
    for (const Case& c : cases) {
        CEvent event = headedEvent(CEventType::ET_SetFileData);
        c.set(event);
        const QByteArray db = event.storeForDB();
        EXPECT_EQ(db.mid(27, db.size() - 29).toHex(), c.records.toHex()) << c.what;
    }
}

TEST(EventForms, everyKeyCarriesItsFlagsByte)
{
    for (int key = 1; key < CEvent::AK_GlobalEnd; ++key) {
        const bool mayIgnore = (key >= 66 && key <= 70) || (key >= 89 && key <= 96);
        EXPECT_EQ(CEvent::flagsOfKey(key), mayIgnore ? CEvent::AF_MayIgnore : CEvent::AF_None) << key;
    }
    EXPECT_EQ(CEvent::flagsOfKey(CEvent::AK_EventOrigin), CEvent::AF_None);
}

TEST(EventForms, refusalsWriteNothing)
{
    struct Case {
        const char* assertion;
        std::function<void(CEvent&)> spoil;
        bool forWeb;
    };
    const Case cases[] = {
        {"!m_UserGlobalID.isEmpty()", [](CEvent& e) { e.setUserGlobalID(QByteArray()); }, false},
        {"!m_UserName.isEmpty()", [](CEvent& e) { e.setUserName(QString()); }, false},
        {"(m_TimeStampDouble)", [](CEvent& e) { e.setEventTimeStamp(QDateTime()); }, false},
        {"!forWeb || CEventType::isGlobalEventType(m_EventType)", [](CEvent& e) { e = headedEvent(CEventType::ET_FS_FileCreated); },
         true},
    };
    for (const Case& c : cases) {
        CLogCapture log(CLog::LL_Debug);
        CEvent event = referenceEvent();
        c.spoil(event);
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        EXPECT_FALSE(event.store(stream, c.forWeb, false)) << c.assertion;
        EXPECT_TRUE(bytes.isEmpty()) << c.assertion;
        EXPECT_EQ(assertions(log, c.assertion), 1) << c.assertion;
        EXPECT_TRUE((c.forWeb ? event.storeForWeb() : event.storeForDB()).isNull()) << c.assertion;
    }
}

TEST(EventForms, localTypesAreWrittenOnlyToTheDatabaseForm)
{
    CEvent event = headedEvent(CEventType::ET_FS_FileCreated);
    event.m_FSFileCreatedEvent.setPath(QStringLiteral("x"));
    EXPECT_TRUE(event.storeForWeb().isNull());
    EXPECT_FALSE(event.storeForDB().isNull());
    EXPECT_FALSE(event.storeForHash().isNull());
}

TEST(EventForms, anUnknownKeyFailsEveryForm)
{
    CPermissiveEvent event(CEventType::ET_SetFileData);
    event.setEventTimeStamp(sampleTime());
    event.setUserGlobalID("DEV1");
    event.setUserName(QStringLiteral("alice"));
    event.setValue<uint>(static_cast<CEvent::Key>(200), 1);
    for (int form = 0; form < 3; ++form) {
        CLogCapture log(CLog::LL_Debug);
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        EXPECT_FALSE(event.store(stream, form == 1, form == 2)) << form;
        EXPECT_EQ(log.containing("Attribute key is unknown, AttributeKey: 200").size(), 1) << form;
    }
    EXPECT_EQ(event.hashEvent().toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
}

TEST(EventForms, tooLongHeaderFieldsAreCutToWholeCharacters)
{
    CLogCapture log(CLog::LL_Debug);
    CEvent event = headedEvent(CEventType::ET_SetFileData);
    event.setUserGlobalID(QByteArray(300, 'g'));
    // 254 bytes, then a two-byte character that does not fit.
    event.setUserName(QString(254, QChar('n')) + QChar(0xE9));
    const QByteArray db = event.storeForDB();
    EXPECT_EQ(log.containing("Event creator ID too long: 255").size(), 1);
    EXPECT_EQ(log.containing("Event user name too long").size(), 1);
    EXPECT_EQ(static_cast<quint8>(db.at(16)), 255);
    EXPECT_EQ(static_cast<quint8>(db.at(16 + 256)), 254);

    CEvent back;
    ASSERT_TRUE(back.loadEvent(db));
    EXPECT_EQ(back.getUserName(), QString(254, QChar('n')));
    EXPECT_EQ(back.getUserGlobalID(), QByteArray(255, 'g'));
    // The reader holds the name the writer hashed.
    EXPECT_EQ(back.hashEvent(), event.hashEvent());
}

// ---- The hash -----------------------------------------------------------------

TEST(EventHash, ignoresWhenWhereAndThroughWhichChannel)
{
    CEvent base = referenceEvent();
    const QByteArray hash = base.hashEvent();

    const std::function<void(CEvent&)> keeping[] = {
        [](CEvent& e) { e.setEventTimeStamp(sampleTime().addDays(1)); },
        [](CEvent& e) { e.m_Header.setEventID(99); },
        [](CEvent& e) { e.m_Header.setLogID(5); },
        [](CEvent& e) { e.m_Header.setEventOrigin(CEventType::EO_Log); },
        [](CEvent& e) { e.m_Header.setEventGroupGlobalID("G"); },
        [](CEvent& e) { e.setValue<QDateTime>(CEvent::AK_EventTime, sampleTime()); },
        [](CEvent& e) { e.setValue<quint64>(CEvent::AK_FS_FSID, 1); },
        [](CEvent& e) { e.setValue<quint64>(CEvent::AK_FS_NewFSID, 2); },
        [](CEvent& e) { e.setValue<quint64>(CEvent::AK_FS_FileSize, 3); },
        [](CEvent& e) { e.setValue<QDateTime>(CEvent::AK_FS_FileCreateTime, sampleTime()); },
        [](CEvent& e) { e.setValue<QDateTime>(CEvent::AK_FS_FileModifyTime, sampleTime()); },
        [](CEvent& e) { e.setValue<bool>(CEvent::AK_FS_Force, true); },
    };
    for (const auto& change : keeping) {
        CEvent event = base;
        change(event);
        EXPECT_EQ(event.hashEvent(), hash);
        EXPECT_NE(event.storeForDB(), base.storeForDB());
    }

    const std::function<void(CEvent&)> changing[] = {
        [](CEvent& e) { e.m_CreateDirectoryEvent.setPath(QStringLiteral("Other")); },
        [](CEvent& e) { e.setUserName(QStringLiteral("bob")); },
        [](CEvent& e) { e.m_Header.setLogPosition("1:2"); },
    };
    for (const auto& change : changing) {
        CEvent event = base;
        change(event);
        EXPECT_NE(event.hashEvent(), hash);
    }
}

TEST(EventHash, anEventThatCannotBeWrittenHashesLikeNoBytes)
{
    CLogCapture log(CLog::LL_Debug);
    CEvent event = referenceEvent();
    event.setUserName(QString());
    EXPECT_EQ(event.hashEvent().toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
    QByteArray hash;
    EXPECT_TRUE(event.storeForDB(hash).isNull());
    EXPECT_EQ(hash.toHex(), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
}

// ---- Reading ------------------------------------------------------------------

TEST(EventRead, everyTypeReadsBackAsWritten)
{
    for (CEvent event : oneEventOfEveryType()) {
        const QByteArray db = event.storeForDB();
        ASSERT_FALSE(db.isNull()) << event.toString().toStdString();
        CEvent back;
        ASSERT_TRUE(back.loadEvent(db)) << event.toString().toStdString();
        EXPECT_EQ(back.getEventType(), event.getEventType());
        EXPECT_EQ(back.storeForDB(), db);
        EXPECT_EQ(back.hashEvent(), event.hashEvent());
        EXPECT_EQ(back.getEventTimeStamp(), sampleTime());
        EXPECT_EQ(back.getUserGlobalID(), QByteArray("DEV1"));
        EXPECT_EQ(back.getUserName(), QString("alice"));

        if (CEventType::isGlobalEventType(event.getEventType())) {
            CEvent fromPeer;
            EXPECT_TRUE(fromPeer.loadEventFromWeb(event.storeForWeb())) << event.toString().toStdString();
        }
    }
}

TEST(EventRead, outcomes)
{
    const QByteArray db = referenceEvent().storeForDB();
    struct Case {
        const char* what;
        QByteArray bytes;
        CEventType::EventType outcome;
        const char* log;  // a fragment of a critical line, or null for none at all
    };
    const Case cases[] = {
        {"no bytes", QByteArray(), CEventType::ET_EndOfStream, nullptr},
        {"end marker type", hex("18fc0000"), CEventType::ET_EndOfStream, nullptr},
        {"ignorable unknown type", rawEvent(30, 1, record(12, 0, hex("0c0178"))), CEventType::ET_Ignore, nullptr},
        {"unknown type", rawEvent(30, 0), CEventType::ET_Upgrade, "Unknown event type that cannot be ignored: 30 0"},
        {"unknown flags", rawEvent(13, 2), CEventType::ET_Upgrade, "Unknown event flags: 2"},
        {"ignorable unknown key", rawEvent(13, 0, record(500, 1, hex("0301"))), CEventType::ET_CreateDirectory,
         "unknown AK 500"},
        {"unknown key", rawEvent(13, 0, record(500, 0, hex("0301"))), CEventType::ET_Upgrade,
         "Unknown event attribute type cannot be ignored: 500 0"},
        {"unknown attribute flags", rawEvent(13, 0, record(12, 2, hex("0c0178"))), CEventType::ET_Upgrade,
         "Unknown event attribute flags: 2"},
        {"feature 2", rawEvent(13, 0, record(55, 0, hex("0302"))), CEventType::ET_CreateDirectory, nullptr},
        {"feature 3", rawEvent(13, 0, record(55, 0, hex("0303"))), CEventType::ET_Upgrade,
         "Unknown required feature id: 3 current feature id: 2"},
        {"unknown tag", rawEvent(13, 0, record(12, 0, hex("13"))), CEventType::ET_Upgrade,
         "Cannot load this event type, upgrade required: 19"},
        {"type 64537", rawEvent(64537, 0), CEventType::ET_Corrupted, "Invalid event type encountered: 64537"},
        {"type 64538", rawEvent(64538, 0), CEventType::ET_Corrupted, "Invalid event type encountered: 64538"},
        {"type 64539", rawEvent(64539, 0), CEventType::ET_Corrupted, "Invalid event type encountered: 64539"},
        {"highest bit", rawEvent(0x8000000D, 0), CEventType::ET_Corrupted, nullptr},
        {"bad list tag", rawEvent(17, 0, record(10028, 0, hex("1001000000" "0901 61"))), CEventType::ET_Corrupted,
         "Invalid Attribute value, AttributeKey: AK_EmailUsers, AttributeType: AT_Utf8_List"},
        {"NaN time stamp", hex("0d000000 00000000") + doubleBytes(std::numeric_limits<double>::quiet_NaN()) +
                               hex("0144 0161 18fc"),
         CEventType::ET_Corrupted, "Invalid event time stamp:"},
        {"infinite time attribute",
         rawEvent(13, 0, record(20, 0, hex("08") + doubleBytes(std::numeric_limits<double>::infinity()))),
         CEventType::ET_Corrupted, "Invalid date and time value:"},
        {"metadata nested too deep",
         rawEvent(21, 0,
                  record(63, 0,
                         hex("12") + QByteArray(9, 0).replace(QByteArray(1, 0), hex("0c016e12")) + hex("0c016e0301"))),
         CEventType::ET_Corrupted, "nested deeper"},
        {"length beyond the data", rawEvent(13, 0, record(12, 0, hex("0e ffffff7f 61"))), CEventType::ET_Corrupted,
         "CStreamer failed to read"},
    };
    for (const Case& c : cases) {
        CLogCapture log(CLog::LL_Debug);
        QDataStream stream(c.bytes);
        CEvent event(CEventType::ET_SetFileData);
        event.load(stream);
        EXPECT_EQ(event.getEventType(), c.outcome) << c.what;
        EXPECT_EQ(event.isValid(), CEventType::isKnownEventType(c.outcome)) << c.what;
        if (!c.log)
            EXPECT_TRUE(log.records().isEmpty()) << c.what << ": " << log.messages().join('|').toStdString();
        else
            EXPECT_EQ(log.containing(c.log).size(), 1) << c.what << ": " << log.messages().join('|').toStdString();
    }
}

TEST(EventRead, anIgnoredEventIsConsumedWhole)
{
    const QByteArray bytes = rawEvent(30, 1, record(12, 0, hex("0c0178"))) + referenceEvent().storeForDB();
    const QList<CEvent> events = readAll(bytes, false);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.at(0).getEventType(), CEventType::ET_Ignore);
    EXPECT_EQ(events.at(1).getEventType(), CEventType::ET_CreateDirectory);
    EXPECT_EQ(events.at(2).getEventType(), CEventType::ET_EndOfStream);
}

TEST(EventRead, aSequenceOfEventsEndsAtTheEndOfTheData)
{
    CEvent reference = referenceEvent();
    const QByteArray db = reference.storeForDB();
    QList<CEvent> events = readAll(db + db, false);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].storeForDB(), db);
    EXPECT_EQ(events[1].storeForDB(), db);
    EXPECT_EQ(events[0].toString(), events[1].toString());
    EXPECT_EQ(events[2].getEventType(), CEventType::ET_EndOfStream);
}

TEST(EventRead, aCutEventIsNeverValid)
{
    const QByteArray db = referenceEvent().storeForDB();
    for (int length = 1; length < db.size(); ++length) {
        CLogCapture log(CLog::LL_Debug);
        for (bool fromPeer : {false, true}) {
            QDataStream stream(db.left(length));
            CEvent event;
            fromPeer ? event.loadFromWeb(stream) : event.load(stream);
            // A reader that cannot even complete the type word has met the
            // end of the data.
            const CEventType::EventType expected = length < 4 ? CEventType::ET_EndOfStream : CEventType::ET_Corrupted;
            EXPECT_EQ(event.getEventType(), expected) << length << (fromPeer ? " from a peer" : "");
        }
    }
}

TEST(EventRead, zeroLengthTextsAndBytesReadAsEmptyValues)
{
    const QByteArray attributes = record(12, 0, hex("0c00")) + record(15, 0, hex("0900"));
    for (bool fromPeer : {false, true}) {
        const QList<CEvent> events = readAll(rawEvent(13, 0, attributes), fromPeer);
        ASSERT_EQ(events.first().getEventType(), CEventType::ET_CreateDirectory) << fromPeer;
        const CEvent& event = events.first();
        bool ok = false;
        EXPECT_EQ(event.getString(CEvent::AK_FileName, &ok), QString());
        EXPECT_TRUE(ok);
        EXPECT_TRUE(event.getByteArray(CEvent::AK_FileGlobalID, &ok).isEmpty());
        EXPECT_TRUE(ok);
    }
    // Such an event writes itself without the empty values.
    CEvent event;
    ASSERT_TRUE(event.loadEvent(rawEvent(13, 0, attributes)));
    EXPECT_EQ(event.storeForDB(), rawEvent(13, 0));
}

TEST(EventRead, loadReplacesEverythingTheEventHeld)
{
    CEvent event = referenceEvent();
    event.setValue<uint>(CEvent::AK_LogID, 4);
    ASSERT_TRUE(event.loadEvent(rawEvent(11, 0)));
    EXPECT_EQ(event.getEventType(), CEventType::ET_SetFileData);
    EXPECT_EQ(event.valueCount(), 0);
    EXPECT_EQ(event.getEventTimeStamp(), sampleTime());
    EXPECT_FALSE(event.loadEvent(QByteArray()));
    EXPECT_EQ(event.getEventType(), CEventType::ET_EndOfStream);
    EXPECT_TRUE(event.getUserName().isEmpty());
}

// ---- Events from other members ------------------------------------------------

TEST(EventReadFromPeer, localContentIsRefusedThatOurOwnTablesMayHold)
{
    CEvent import = headedEvent(CEventType::ET_ImportFileVersion);
    import.m_ImportFileVersionEvent.setImportPathAndName(QStringLiteral("/etc/passwd"));
    import.m_ImportFileVersionEvent.setImportFileDeleteSource(true);

    CEvent posing = referenceEvent();  // carries AK_EventOrigin = EO_Gui
    CEvent exportEvent = headedEvent(CEventType::ET_ExportFileVersion);
    exportEvent.m_ExportFileVersionEvent.setExportPathAndName(QStringLiteral("/tmp/x"));

    struct Case {
        const char* what;
        QByteArray bytes;
        const char* log;
    };
    const Case cases[] = {
        {"import", import.storeForDB(), "Local event type in an event from another member: 10001"},
        {"export", exportEvent.storeForDB(), "Local event type in an event from another member: 10002"},
        {"origin", posing.storeForDB(), "Local attribute in an event from another member, AttributeKey: 10001"},
        {"ignorable local key", rawEvent(13, 0, record(10033, 1, hex("0601000000 00000000"))),
         "Local attribute in an event from another member"},
        {"no creator", hex("0d000000 00000000 00008056febc7842 00 05616c696365 18fc"),
         "without creator ID, user name or time stamp"},
        {"no user name", hex("0d000000 00000000 00008056febc7842 0444455631 00 18fc"),
         "without creator ID, user name or time stamp"},
        {"no time stamp", hex("0d000000 00000000 0000000000000000 0444455631 05616c696365 18fc"),
         "without creator ID, user name or time stamp"},
    };
    for (const Case& c : cases) {
        CLogCapture log(CLog::LL_Debug);
        CEvent ours;
        EXPECT_TRUE(ours.loadEvent(c.bytes)) << c.what;
        CEvent theirs;
        EXPECT_FALSE(theirs.loadEventFromWeb(c.bytes)) << c.what;
        EXPECT_EQ(theirs.getEventType(), CEventType::ET_Corrupted) << c.what;
        EXPECT_EQ(log.containing(c.log).size(), 1) << c.what << ": " << log.messages().join('|').toStdString();
    }
}

TEST(EventReadFromPeer, theWebFormOfTheSameEventsIsAccepted)
{
    CEvent posing = referenceEvent();
    CEvent fromPeer;
    ASSERT_TRUE(fromPeer.loadEventFromWeb(posing.storeForWeb()));
    EXPECT_EQ(fromPeer.m_Header.getEventOrigin(), 0);
    EXPECT_EQ(fromPeer.hashEvent(), posing.hashEvent());
}

TEST(EventReadFromPeer, unknownTypesAndKeysKeepTheirRules)
{
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(readAll(rawEvent(30, 1), true).first().getEventType(), CEventType::ET_Ignore);
    EXPECT_EQ(readAll(rawEvent(30, 0), true).first().getEventType(), CEventType::ET_Upgrade);
    EXPECT_EQ(readAll(rawEvent(13, 0, record(500, 1, hex("0301"))), true).first().getEventType(),
              CEventType::ET_CreateDirectory);
    EXPECT_EQ(readAll(rawEvent(13, 0, record(10035, 0, hex("0301"))), true).first().getEventType(),
              CEventType::ET_Upgrade);
}
