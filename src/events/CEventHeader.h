// The data every event carries, reached through the event it points at:
// creator, user name and time stamp, the group, log and event IDs, the
// origin, the log position, and the predicates on origin, creator and type.
// An event holds one header pointing at itself.
#pragma once

#include "events/CEventType.h"
#include "kernel/CKernel.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

class CEvent;

// Who writes a Space's events on this device: the local device's global ID
// in the Space and that device's user name. Asked once for many events
// (a scan writes one per changed entry) instead of once per event.
struct CEventCreator
{
    QByteArray m_DeviceGlobalID;
    // Empty when the device's user is not known; no event can be written then.
    QString m_UserName;
    // The Space's server, whose clock dates the events (see CServerClock);
    // empty: this computer's clock.
    QString m_Server;
};

class CEventHeader : public CKernel
{
public:
    explicit CEventHeader(CEvent* event)
        : m_Event(event)
    {
    }
    CEventHeader(const CEventHeader&) = default;
    CEventHeader& operator=(const CEventHeader&) = default;
    virtual ~CEventHeader() = default;

    QString getUserName() const;
    void setUserName(const QString& userName);
    QByteArray getUserGlobalID() const;
    void setUserGlobalID(const QByteArray& id);
    QDateTime getEventTimeStamp() const;
    void setEventTimeStamp(const QDateTime& time);
    QByteArray getEventGroupGlobalID() const;
    void setEventGroupGlobalID(const QByteArray& id);
    unsigned int getLogID() const;
    void setLogID(unsigned int id);
    unsigned int getEventID() const;
    void setEventID(unsigned int id);
    CEventType::EventOrigin getEventOrigin() const;
    void setEventOrigin(CEventType::EventOrigin origin);
    QByteArray getLogPosition() const;
    void setLogPosition(const QByteArray& position);
    // When this member took the log event in, by the server's clock as it
    // knew it then (a local attribute, never sent); null when not known.
    QDateTime getTakenInTime() const;
    void setTakenInTime(const QDateTime& time);
    // A time the sender's clock wrote (the stamp, a trash time) as a rule by
    // age may judge it: the event cannot have been made after the server
    // took it, so a time more than the clocks' margin after that is taken
    // as then; and a time more than the margin before it, written by a
    // clock behind, counts from then too, so that no wrong clock ever dates
    // a member's new work into the past. A time within the margin, or any
    // time without a taken-in time (own events, older queues), stays as
    // sent. known: what this member knew before (a trashed row's own trash
    // time), kept instead of a time far before when valid.
    QDateTime boundedBySeen(const QDateTime& sent, const QDateTime& known = QDateTime()) const;

    // Fills a new event's header for a Space: the local device's global ID
    // in the Space as creator, that device's user name, and the current time
    // by the Space server's clock as far as this member knows it.
    // When the user name cannot be found it asserts "ok" and leaves it empty;
    // such an event cannot be written.
    void initHeader(unsigned int spaceID);
    // The same with a creator asked before (see creatorOf).
    void initHeader(const CEventCreator& creator);
    // The creator initHeader(spaceID) would write, asserting "ok" as it does
    // when the user name cannot be found.
    static CEventCreator creatorOf(unsigned int spaceID);

    bool isLogEvent() const;
    bool isApiEvent() const;
    bool isGuiEvent() const;
    bool isGuiOrApiEvent() const;
    bool isInternalEvent() const;

    // Whether this device wrote the event: its creator ID equals the local
    // device's global ID in the Space. A read-back event is one of those that
    // came back through the Space log.
    bool isOwnEvent(unsigned int spaceID) const;
    bool isOwnReadBackEvent(unsigned int spaceID) const;

    bool isUserEvent() const;
    bool isFileEvent() const;
    bool isVersionEvent() const;
    bool isDirEvent() const;
    bool isFSEvent() const;
    bool isSpaceEvent() const;
    bool isSnapshotEvent() const;
    bool isFileOrVersionEvent() const;
    bool isFileOrDirEvent() const;
    bool isFileOrVersionOrDirEvent() const;

private:
    CEvent* m_Event;
};
