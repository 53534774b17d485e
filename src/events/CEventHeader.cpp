#include "events/CEventHeader.h"

#include "core/CServerClock.h"
#include "events/CEvent.h"

// initHeader, isOwnEvent and isOwnReadBackEvent ask the Space and user
// managers; they live in CEventHeaderDevice.cpp so that programs that never
// ask which device wrote an event need not link those services.

QString CEventHeader::getUserName() const
{
    return m_Event->getUserName();
}

void CEventHeader::setUserName(const QString& userName)
{
    m_Event->setUserName(userName);
}

QByteArray CEventHeader::getUserGlobalID() const
{
    return m_Event->getUserGlobalID();
}

void CEventHeader::setUserGlobalID(const QByteArray& id)
{
    m_Event->setUserGlobalID(id);
}

QDateTime CEventHeader::getEventTimeStamp() const
{
    return m_Event->getEventTimeStamp();
}

void CEventHeader::setEventTimeStamp(const QDateTime& time)
{
    m_Event->setEventTimeStamp(time);
}

QByteArray CEventHeader::getEventGroupGlobalID() const
{
    return m_Event->getByteArray(CEvent::AK_EventGroupGlobalID);
}

void CEventHeader::setEventGroupGlobalID(const QByteArray& id)
{
    m_Event->setValue<QByteArray>(CEvent::AK_EventGroupGlobalID, id);
}

unsigned int CEventHeader::getLogID() const
{
    return m_Event->getUInt(CEvent::AK_LogID);
}

void CEventHeader::setLogID(unsigned int id)
{
    m_Event->setValue<uint>(CEvent::AK_LogID, id);
}

unsigned int CEventHeader::getEventID() const
{
    return m_Event->getUInt(CEvent::AK_EventID);
}

void CEventHeader::setEventID(unsigned int id)
{
    m_Event->setValue<uint>(CEvent::AK_EventID, id);
}

CEventType::EventOrigin CEventHeader::getEventOrigin() const
{
    return static_cast<CEventType::EventOrigin>(m_Event->getUInt(CEvent::AK_EventOrigin));
}

void CEventHeader::setEventOrigin(CEventType::EventOrigin origin)
{
    m_Event->setValue<uint>(CEvent::AK_EventOrigin, static_cast<uint>(origin));
}

QByteArray CEventHeader::getLogPosition() const
{
    return m_Event->getByteArray(CEvent::AK_LogPosition);
}

void CEventHeader::setLogPosition(const QByteArray& position)
{
    m_Event->setValue<QByteArray>(CEvent::AK_LogPosition, position);
}

QDateTime CEventHeader::getTakenInTime() const
{
    return m_Event->hasValue(CEvent::AK_TakenInTime) ? m_Event->getDateTime(CEvent::AK_TakenInTime) : QDateTime();
}

void CEventHeader::setTakenInTime(const QDateTime& time)
{
    if (time.isValid())
        m_Event->setValue<QDateTime>(CEvent::AK_TakenInTime, time.toUTC());
    else
        m_Event->removeValue(CEvent::AK_TakenInTime);
}

QDateTime CEventHeader::boundedBySeen(const QDateTime& sent, const QDateTime& known) const
{
    const QDateTime seen = getTakenInTime();
    if (!seen.isValid() || !sent.isValid())
        return sent;
    const qint64 offset = seen.msecsTo(sent);
    if (offset > CServerClock::kMarginMs)
        return seen;
    if (offset < -CServerClock::kMarginMs)
        return known.isValid() ? known : seen;
    return sent;
}

bool CEventHeader::isLogEvent() const
{
    return getEventOrigin() == CEventType::EO_Log;
}

bool CEventHeader::isApiEvent() const
{
    return getEventOrigin() == CEventType::EO_Api;
}

bool CEventHeader::isGuiEvent() const
{
    return getEventOrigin() == CEventType::EO_Gui;
}

bool CEventHeader::isGuiOrApiEvent() const
{
    return isGuiEvent() || isApiEvent();
}

bool CEventHeader::isInternalEvent() const
{
    return getEventOrigin() == CEventType::EO_Internal;
}

bool CEventHeader::isUserEvent() const
{
    const int type = m_Event->getEventType();
    return type >= CEventType::ET_JoinSpace && type <= CEventType::ET_SetUserData;
}

bool CEventHeader::isFileEvent() const
{
    switch (m_Event->getEventType()) {
    case CEventType::ET_NewFileVersion:
    case CEventType::ET_CreateFileVersion:
    case CEventType::ET_MoveFile:
    case CEventType::ET_SetFileData:
    case CEventType::ET_SetFileLifeCycleData:
    case CEventType::ET_ImportFileVersion:
    case CEventType::ET_ExportFileVersion:
        return true;
    default:
        return false;
    }
}

bool CEventHeader::isVersionEvent() const
{
    switch (m_Event->getEventType()) {
    case CEventType::ET_DeleteFileVersion:
    case CEventType::ET_SetCurrentFileVersion:
    case CEventType::ET_SetVersionData:
    case CEventType::ET_SetPublishData:
    case CEventType::ET_SetCommentData:
        return true;
    default:
        return false;
    }
}

bool CEventHeader::isDirEvent() const
{
    const int type = m_Event->getEventType();
    return type >= CEventType::ET_CreateDirectory && type <= CEventType::ET_DeleteDirectory;
}

bool CEventHeader::isFSEvent() const
{
    const int type = m_Event->getEventType();
    return type >= CEventType::ET_FS_FileCreated && type <= CEventType::ET_FS_FileDeleted;
}

bool CEventHeader::isSpaceEvent() const
{
    switch (m_Event->getEventType()) {
    case CEventType::ET_SetServerVersionCount:
    case CEventType::ET_SetSpaceMetaData:
    case CEventType::ET_SetInboxData:
    case CEventType::ET_SetWebAccess:
    case CEventType::ET_SetReadConfirmation:
    case CEventType::ET_SetDataRetention:
    case CEventType::ET_SetAutomaticTrashCleanup:
    case CEventType::ET_SetDefaultJoinMode:
        return true;
    default:
        return false;
    }
}

bool CEventHeader::isSnapshotEvent() const
{
    const int type = m_Event->getEventType();
    return type == CEventType::ET_CreateSnapshot || type == CEventType::ET_DeleteSnapshot;
}

bool CEventHeader::isFileOrVersionEvent() const
{
    return isFileEvent() || isVersionEvent();
}

bool CEventHeader::isFileOrDirEvent() const
{
    return isFileEvent() || isDirEvent();
}

bool CEventHeader::isFileOrVersionOrDirEvent() const
{
    return isFileEvent() || isVersionEvent() || isDirEvent();
}
