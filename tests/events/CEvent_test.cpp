// The event record: construction, copies, time stamp, classification and the
// text form of log lines.
#include "CEventSamples.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace events_test;

TEST(EventRecord, aNewEventIsEmptyAndValidForItsType)
{
    const CEvent event(CEventType::ET_SetFileData);
    EXPECT_TRUE(event.isValid());
    EXPECT_EQ(event.valueCount(), 0);
    EXPECT_TRUE(event.getUserName().isEmpty());
    EXPECT_TRUE(event.getUserGlobalID().isEmpty());
    EXPECT_EQ(event.getEventTimeStamp(), QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(event.hasStreamError());

    EXPECT_FALSE(CEvent().isValid());
    EXPECT_EQ(CEvent().getEventType(), CEventType::ET_EndOfStream);
}

TEST(EventRecord, timeStamp)
{
    CEvent event(CEventType::ET_SetFileData);
    const QDateTime local = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::OffsetFromUTC, 3600);
    event.setEventTimeStamp(local);
    EXPECT_EQ(event.getEventTimeStamp(), local);
    EXPECT_EQ(event.getEventTimeStamp().offsetFromUtc(), 3600);

    event.setEventTimeStamp(QDateTime());
    EXPECT_EQ(event.getEventTimeStamp(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_FALSE(event.getEventTimeStamp().isNull());

    // After a read the time is built from the stored milliseconds, in UTC.
    CEvent read;
    ASSERT_TRUE(read.loadEvent(rawEvent(11, 0)));
    EXPECT_EQ(read.getEventTimeStamp(), sampleTime());
    EXPECT_EQ(read.getEventTimeStamp().timeSpec(), Qt::UTC);
}

TEST(EventRecord, copiesAreIndependentAndTheirViewsReadTheCopy)
{
    CEvent original = referenceEvent();
    CEvent copy(original);
    copy.m_CreateDirectoryEvent.setName(QStringLiteral("b.txt"));
    copy.m_Header.setEventID(8);
    EXPECT_EQ(original.m_CreateDirectoryEvent.getName(), QString("a.txt"));
    EXPECT_EQ(original.m_Header.getEventID(), 7u);
    EXPECT_EQ(copy.m_CreateDirectoryEvent.getName(), QString("b.txt"));

    CEvent assigned(CEventType::ET_MoveFile);
    assigned = copy;
    assigned.setUserName(QStringLiteral("carol"));
    assigned.m_CreateDirectoryEvent.setPath(QStringLiteral("Elsewhere"));
    EXPECT_EQ(assigned.getEventType(), CEventType::ET_CreateDirectory);
    EXPECT_EQ(copy.getUserName(), QString("alice"));
    EXPECT_EQ(copy.m_CreateDirectoryEvent.getPath(), QString("/Docs/"));
    EXPECT_EQ(assigned.m_CreateDirectoryEvent.getPath(), QString("/Elsewhere/"));
    EXPECT_EQ(assigned.m_Header.getUserName(), QString("carol"));

    QList<CEvent> list;
    list.append(assigned);
    list.first().m_Header.setEventID(1);
    EXPECT_EQ(list.first().m_Header.getEventID(), 1u);
    EXPECT_EQ(assigned.m_Header.getEventID(), 8u);
}

TEST(EventRecord, headerAccessorsAndOrigins)
{
    CEvent event(CEventType::ET_SetFileData);
    const QByteArray group = event.m_Header.getEventGroupGlobalID();
    EXPECT_TRUE(group.isEmpty());
    EXPECT_FALSE(group.isNull());
    EXPECT_FALSE(event.m_Header.getLogPosition().isNull());
    EXPECT_EQ(event.m_Header.getEventOrigin(), 0);

    struct Case {
        CEventType::EventOrigin origin;
        bool log, api, gui, guiOrApi, internal;
    };
    const Case cases[] = {
        {CEventType::EO_Log, true, false, false, false, false},
        {CEventType::EO_Api, false, true, false, true, false},
        {CEventType::EO_Gui, false, false, true, true, false},
        {CEventType::EO_Internal, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        event.m_Header.setEventOrigin(c.origin);
        EXPECT_EQ(event.m_Header.isLogEvent(), c.log) << c.origin;
        EXPECT_EQ(event.m_Header.isApiEvent(), c.api) << c.origin;
        EXPECT_EQ(event.m_Header.isGuiEvent(), c.gui) << c.origin;
        EXPECT_EQ(event.m_Header.isGuiOrApiEvent(), c.guiOrApi) << c.origin;
        EXPECT_EQ(event.m_Header.isInternalEvent(), c.internal) << c.origin;
    }
    event.m_Header.setLogID(12);
    event.m_Header.setLogPosition("3:4");
    event.m_Header.setUserName(QStringLiteral("u"));
    EXPECT_EQ(event.m_Header.getLogID(), 12u);
    EXPECT_EQ(event.m_Header.getLogPosition(), QByteArray("3:4"));
    EXPECT_EQ(event.getUserName(), QString("u"));
}

TEST(EventRecord, classificationByType)
{
    // Letters: U user, F file, V version, D directory, S file system,
    // P Space, N snapshot.
    const char* const classes[] = {"", "U", "U", "U", "U", "U", "F", "F", "F", "V", "V", "F", "V",
                                   "D", "D", "D", "V", "V", "P", "N", "N", "P", "P", "P", "P", "P",
                                   "P", "F", "P"};
    auto check = [](int type, const QString& expected) {
        CEvent event(static_cast<CEventType::EventType>(type));
        const CEventHeader& h = event.m_Header;
        QString got;
        if (h.isUserEvent())
            got += 'U';
        if (h.isFileEvent())
            got += 'F';
        if (h.isVersionEvent())
            got += 'V';
        if (h.isDirEvent())
            got += 'D';
        if (h.isFSEvent())
            got += 'S';
        if (h.isSpaceEvent())
            got += 'P';
        if (h.isSnapshotEvent())
            got += 'N';
        EXPECT_EQ(got, expected) << type;
        EXPECT_EQ(h.isFileOrVersionEvent(), h.isFileEvent() || h.isVersionEvent()) << type;
        EXPECT_EQ(h.isFileOrDirEvent(), h.isFileEvent() || h.isDirEvent()) << type;
        EXPECT_EQ(h.isFileOrVersionOrDirEvent(), h.isFileEvent() || h.isVersionEvent() || h.isDirEvent()) << type;
    };
    for (int type = 0; type <= 28; ++type)
        check(type, QString::fromLatin1(classes[type]));
    const char* const local[] = {"F", "F", "S", "S", "S", "S", ""};
    for (int i = 0; i < 7; ++i)
        check(10001 + i, QString::fromLatin1(local[i]));
    check(29, QString());
    check(64536, QString());
}

TEST(EventRecord, textForm)
{
    CEvent event = referenceEvent();
    event.m_CreateDirectoryEvent.setFileCreateTime(sampleTime());
    event.setValue<QByteArray>(CEvent::AK_FileFingerPrint, QByteArray::fromHex("0aff"));
    const QString expected =
        "[ET_CreateDirectory] TimeStamp=14.11.2023 22:13:20:000 UserGlobalID=\"DEV1\" UserName=\"alice\""
        " EventID=7 LogID=0 Origin:EO_Gui EventGroupGlobalID= LogPosition=\"\""
        " [AK_FilePath]=\"Docs\" [AK_FileName]=\"a.txt\" [AK_FileFingerPrint]=\"0AFF\""
        " [AK_FileCreateTime]=14.11.2023 22:13:20:000 [AK_EventOrigin]=3 [AK_EventID]=7 ";
    EXPECT_EQ(event.toString(), expected);

    QString streamed;
    QDebug(&streamed).noquote() << event << "next";
    EXPECT_EQ(streamed, expected + " next ");
}

TEST(EventRecord, textFormHidesSecrets)
{
    CEvent event = headedEvent(CEventType::ET_SetPublishData);
    event.m_SetPublishDataEvent.setPublishPassword("hunter2");
    event.m_SetPublishDataEvent.setPublishEncryptionKey("0123456789abcdef");
    event.m_SetPublishDataEvent.setPublishShortUrlPath("s3cr3t");
    event.setValue<QByteArray>(CEvent::AK_InboxPasswordHash, "hash!");
    event.setValue<QString>(CEvent::AK_UserPublicSecret, QString::fromUtf8("1:2:\xc3\xa9"));
    event.m_SetPublishDataEvent.setPublishName(QStringLiteral("visible"));
    const QString text = event.toString();
    for (const char* secret : {"hunter2", "0123456789abcdef", "s3cr3t", "hash!", "1:2:"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    EXPECT_TRUE(text.contains("[AK_VersionPublishPassword]=<redacted, 7 bytes>"));
    EXPECT_TRUE(text.contains("[AK_VersionPublishEncryptionKey]=<redacted, 16 bytes>"));
    EXPECT_TRUE(text.contains("[AK_VersionPublishShortUrlPath]=<redacted, 6 bytes>"));
    EXPECT_TRUE(text.contains("[AK_InboxPasswordHash]=<redacted, 5 bytes>"));
    EXPECT_TRUE(text.contains("[AK_UserPublicSecret]=<redacted, 6 bytes>"));
    EXPECT_TRUE(text.contains("[AK_VersionPublishName]=\"visible\""));
    EXPECT_TRUE(text.contains("[AK_HasVersionPublishPassword]=true"));
}

TEST(EventRecord, textFormOfPlaceholderLikeValuesStaysLiteral)
{
    CEvent event = headedEvent(CEventType::ET_SetFileData);
    event.setUserName(QStringLiteral("%1 %2"));
    event.setUserGlobalID("%3");
    EXPECT_TRUE(event.toString().contains("UserGlobalID=\"%3\" UserName=\"%1 %2\" EventID=0"));
}
