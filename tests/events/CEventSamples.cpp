#include "CEventSamples.h"

#include <QDataStream>

namespace events_test {

CEvent headedEvent(CEventType::EventType type)
{
    CEvent event(type);
    event.setEventTimeStamp(sampleTime());
    event.setUserGlobalID("DEV1");
    event.setUserName(QStringLiteral("alice"));
    return event;
}

CEvent referenceEvent()
{
    CEvent event = headedEvent(CEventType::ET_CreateDirectory);
    event.m_CreateDirectoryEvent.setPath(QStringLiteral("Docs"));
    event.m_CreateDirectoryEvent.setName(QStringLiteral("a.txt"));
    event.m_Header.setEventOrigin(CEventType::EO_Gui);
    event.m_Header.setEventID(7);
    return event;
}

QList<CEvent> oneEventOfEveryType()
{
    QList<CEvent> events;
    const QByteArray id("0123456789abcdef0123456789abcdef");
    for (int type = CEventType::ET_JoinSpace; type < CEventType::ET_LocalEnd; ++type) {
        if (!CEventType::isKnownEventType(type))
            continue;
        CEvent event = headedEvent(static_cast<CEventType::EventType>(type));
        event.m_Header.setEventGroupGlobalID(id);
        switch (type) {
        case CEventType::ET_JoinSpace:
            event.m_JoinSpaceEvent.setUserRights(CRightFlags(QFlag(0xFFF)));
            event.m_JoinSpaceEvent.setDeviceName(QStringLiteral("laptop"));
            break;
        case CEventType::ET_SetUserData:
            event.m_SetUserDataEvent.setUserRights(CRightFlags(QFlag(0x541)));
            break;
        case CEventType::ET_NewFileVersion:
        case CEventType::ET_CreateFileVersion:
            event.m_CreateFileVersionEvent.setPath(QStringLiteral("Docs/Reports"));
            event.m_CreateFileVersionEvent.setName(QStringLiteral("plan.odt"));
            event.m_CreateFileVersionEvent.setFileGlobalID(id);
            event.m_CreateFileVersionEvent.setVersionGlobalID(id);
            event.m_CreateFileVersionEvent.setSize(123456);
            event.m_CreateFileVersionEvent.setFingerPrint(QByteArray(16, '\x5a'));
            event.m_CreateFileVersionEvent.setVersionCreateTime(sampleTime());
            break;
        case CEventType::ET_SetCurrentFileVersion:
            event.m_SetCurrentFileVersionEvent.setConflictedVersionGlobalIDs({id, id.left(8)});
            break;
        case CEventType::ET_SetPublishData:
            event.m_SetPublishDataEvent.setPublishFlags(CPublish::P_Encrypted);
            event.m_SetPublishDataEvent.setPublishExpiryTime(sampleTime());
            break;
        case CEventType::ET_SetCommentData:
            event.m_SetCommentDataEvent.setComment(QStringLiteral("looks good"));
            event.m_SetCommentDataEvent.setEmailUsers({QStringLiteral("bob"), QStringLiteral("carol")});
            break;
        case CEventType::ET_SetSpaceMetaData:
            event.m_SetSpaceMetaDataEvent.setSpaceMetaData(QStringLiteral("colour"), QStringLiteral("blue"));
            break;
        case CEventType::ET_SetInboxData:
            event.m_SetInboxDataEvent.setMaxFileCount(10);
            event.m_SetInboxDataEvent.setDesciption(QStringLiteral("uploads"));
            break;
        case CEventType::ET_SetWebAccess:
            event.m_SetWebAccessEvent.setWebAccess(2);
            break;
        case CEventType::ET_SetReadConfirmation:
            event.m_SetReadConfirmationEvent.setMode(3);
            break;
        case CEventType::ET_ImportFileVersion:
            event.m_ImportFileVersionEvent.setImportPathAndName(QStringLiteral("/home/alice/plan.odt"));
            break;
        case CEventType::ET_FS_FileMoved:
            event.m_FSFileMovedEvent.setPath(QStringLiteral("a"));
            event.m_FSFileMovedEvent.setNewPath(QStringLiteral("b"));
            event.m_FSFileMovedEvent.setFSID(-1);
            break;
        case CEventType::ET_TaskSynchronization:
            event.m_TaskSynchronizationEvent.setTaskLockID(QStringLiteral("lock"));
            break;
        default:
            event.m_CreateDirectoryEvent.setPath(QStringLiteral("Docs"));
            event.m_CreateDirectoryEvent.setName(QStringLiteral("x"));
            break;
        }
        events.append(event);
    }
    return events;
}

QByteArray rawEvent(quint32 type, quint32 flags, const QByteArray& attributes)
{
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>(type >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>(flags >> (8 * i)));
    bytes += hex("00008056febc7842") + hex("04") + "DEV1" + hex("05") + "alice";
    return bytes + attributes + hex("18fc");
}

QList<CEvent> readAll(const QByteArray& bytes, bool fromPeer)
{
    QList<CEvent> events;
    QDataStream stream(bytes);
    for (;;) {
        CEvent event;
        if (fromPeer)
            event.loadFromWeb(stream);
        else
            event.load(stream);
        events.append(event);
        if (!event.isValid() && event.getEventType() != CEventType::ET_Ignore)
            break;
    }
    return events;
}

int assertions(const CLogCapture& log, const char* condition)
{
    return log.containing(QStringLiteral("ASSERT: \"%1\"").arg(QLatin1String(condition))).size();
}

} // namespace events_test
