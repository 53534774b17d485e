// One change in a Space: a type, a time stamp, the global ID of the device
// that created it, its user's name and typed attributes. Events are values,
// copied freely (the attributes are shared until one copy changes them), and
// kept in three binary forms:
//   - the database form: everything the event holds, for the event tables;
//   - the web form: what other members of the Space receive, only global
//     types and without local attributes;
//   - the hash form: the input of the event hash, without the time stamp and
//     the attributes that only say when, where or through which channel the
//     event was recorded.
// Events follow one another in a stream without separators. Reading never
// fails loudly: the type left in the event tells the outcome (a known type,
// or ET_EndOfStream, ET_Ignore, ET_Upgrade, ET_Corrupted).
//
// Every event carries a header and one typed view of each kind, all pointing
// at the event itself; copies keep pointing at themselves.
#pragma once

#include "events/CEventAttribute.h"
#include "events/CEventHeader.h"
#include "events/CEventType.h"
#include "events/CEventWrapper.h"
#include "misc/CStreamer.h"

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QString>

class QDebug;

class CEvent : public CStreamer<CEventAttribute, CEventAttributeBase::EventAttributeKey>, public CEventType
{
public:
    using Key = CEventAttributeBase::EventAttributeKey;

    // Meanings of events this program understands; an event that requires a
    // higher one (AK_RequiredFeatureID) reads as ET_Upgrade.
    static constexpr uint s_CurrentFeatureID = 2;
    // Creator IDs and user names are written with a 1-byte length.
    static constexpr int s_MaxHeaderFieldBytes = 255;

    explicit CEvent(EventType type = ET_EndOfStream);
    CEvent(const CEvent& other);
    CEvent& operator=(const CEvent& other);
    ~CEvent() override;

    // A value is kept under a key only when its type fits the key's
    // declared type.
    bool acceptValueForKey(Key key, int metaTypeId) const override;

    EventType getEventType() const { return m_EventType; }
    // A known global or local type; events left with an internal type by a
    // read are not valid.
    bool isValid() const { return isKnownEventType(m_EventType); }

    void setUserName(const QString& userName) { m_UserName = userName; }
    const QString& getUserName() const { return m_UserName; }
    void setUserGlobalID(const QByteArray& id) { m_UserGlobalID = id; }
    const QByteArray& getUserGlobalID() const { return m_UserGlobalID; }
    // A null or invalid time clears the stamp (0 ms).
    void setEventTimeStamp(const QDateTime& time);
    // Exactly what was set, or after a read the UTC time of the stored
    // milliseconds; the epoch for an event whose time was never set.
    QDateTime getEventTimeStamp() const;

    // ---- Binary forms
    // Writes the form chosen (forWeb, forHash or neither for the database
    // form). Refuses, with an assertion and before writing anything, an
    // event without creator ID, user name or time stamp, and a local type
    // for the web form. True when everything was written.
    bool store(QDataStream& stream, bool forWeb, bool forHash);
    bool storeForDB(QDataStream& stream) { return store(stream, false, false); }
    bool storeForWeb(QDataStream& stream) { return store(stream, true, false); }
    // The form as bytes, or a null array when it cannot be written.
    QByteArray storeForDB();
    QByteArray storeForWeb();
    QByteArray storeForHash();
    // The database form, with the event hash put into hash.
    QByteArray storeForDB(QByteArray& hash);
    // MD5 of the hash form; of no bytes when the event cannot be written.
    QByteArray hashEvent();
    // Puts time into bytes, the size bytes this event was just read from, as
    // the web form written after setEventTimeStamp(time) would hold it, so an
    // event need not be written again for a new stamp. Only where that web
    // form is those bytes apart from the stamp: a global type with the flag
    // word store() writes, creator ID and user name present and as stored,
    // and no local attribute (the web form leaves them out). False, with the
    // bytes untouched, otherwise; the event is then written anew.
    bool restampStoredWebForm(char* bytes, int size, const QDateTime& time) const;

    // Reads one event of the database form (this device's own event tables).
    void load(QDataStream& stream);
    // Reads one event that came from another member. The message pipeline
    // reads peers' events only through this reader, before it queues them:
    // it accepts exactly what the web form may carry, so a local type, a
    // local attribute (AK_EventOrigin, import and export paths, row IDs...),
    // an empty creator ID or user name and a missing time stamp give a logged
    // ET_Corrupted. Unknown types and keys follow the same rules as load.
    void loadFromWeb(QDataStream& stream);
    // load, then whether a known type was read.
    bool loadEvent(QDataStream& stream);
    bool loadEvent(const QByteArray& bytes);
    bool loadEventFromWeb(QDataStream& stream);
    bool loadEventFromWeb(const QByteArray& bytes);

    // The text form of log lines. Secrets (passwords, keys, short URLs, the
    // inbox password hash, public secrets) show only their size.
    QString toString() const;

private:
    EventType m_EventType;
    mutable QDateTime m_TimeStamp;  // built lazily from m_TimeStampDouble
    double m_TimeStampDouble = 0;   // whole ms since the epoch, UTC; 0: unset
    QByteArray m_UserGlobalID;
    QString m_UserName;

public:
    // ---- Typed access; every one points at this event.
    CEventHeader m_Header{this};
    CJoinSpaceEvent m_JoinSpaceEvent{this};
    CLeaveSpaceEvent m_LeaveSpaceEvent{this};
    CKickUserEvent m_KickUserEvent{this};
    CInviteUserEvent m_InviteUserEvent{this};
    CSetUserDataEvent m_SetUserDataEvent{this};
    CCreateFileVersionEvent m_CreateFileVersionEvent{this};
    CMoveFileEvent m_MoveFileEvent{this};
    CDeleteFileVersionEvent m_DeleteFileVersionEvent{this};
    CSetCurrentFileVersionEvent m_SetCurrentFileVersionEvent{this};
    CSetFileDataEvent m_SetFileDataEvent{this};
    CSetVersionDataEvent m_SetVersionDataEvent{this};
    CSetPublishDataEvent m_SetPublishDataEvent{this};
    CSetCommentDataEvent m_SetCommentDataEvent{this};
    CCreateDirectoryEvent m_CreateDirectoryEvent{this};
    CMoveDirectoryEvent m_MoveDirectoryEvent{this};
    CDeleteDirectoryEvent m_DeleteDirectoryEvent{this};
    CSetServerVersionCountEvent m_SetServerVersionCountEvent{this};
    CCreateSnapshotEvent m_CreateSnapshotEvent{this};
    CDeleteSnapshotEvent m_DeleteSnapshotEvent{this};
    CSetSpaceMetaDataEvent m_SetSpaceMetaDataEvent{this};
    CSetInboxDataEvent m_SetInboxDataEvent{this};
    CSetWebAccessEvent m_SetWebAccessEvent{this};
    CSetReadConfirmationEvent m_SetReadConfirmationEvent{this};
    CSetDataRetentionEvent m_SetDataRetentionEvent{this};
    CSetAutomaticTrashCleanupEvent m_SetAutomaticTrashCleanupEvent{this};
    CSetFileLifeCycleDataEvent m_SetFileLifeCycleDataEvent{this};
    CSetDefaultJoinModeEvent m_SetDefaultJoinModeEvent{this};
    CImportFileVersionEvent m_ImportFileVersionEvent{this};
    CExportFileVersionEvent m_ExportFileVersionEvent{this};
    CFSFileCreatedEvent m_FSFileCreatedEvent{this};
    CFSFileModifiedEvent m_FSFileModifiedEvent{this};
    CFSFileMovedEvent m_FSFileMovedEvent{this};
    CFSFileDeletedEvent m_FSFileDeletedEvent{this};
    CTaskSynchronizationEvent m_TaskSynchronizationEvent{this};

private:
    void reset();
    void readEvent(QDataStream& stream, bool fromPeer);
    // Writes a creator ID or user name with its 1-byte length.
    void storeHeaderField(QDataStream& stream, const QByteArray& bytes);
};

QDebug operator<<(QDebug debug, const CEvent& event);
