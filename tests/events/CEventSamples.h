// Events and raw event bytes the event tests share.
#pragma once

#include "events/CEvent.h"
#include "support/CLogCapture.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace events_test {

inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// 1700000000000 ms, the time stamp of the sample events.
inline QDateTime sampleTime()
{
    return QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
}

// An event with the sample header: creator "DEV1", user "alice".
CEvent headedEvent(CEventType::EventType type);

// The reference event: a folder "a.txt" created in "Docs" from the GUI.
CEvent referenceEvent();

// One writable event of every known type, with a few attributes each.
QList<CEvent> oneEventOfEveryType();

// Raw bytes of one event: type and flags words, the sample time stamp,
// creator and user, the attribute records given, and the end marker.
QByteArray rawEvent(quint32 type, quint32 flags, const QByteArray& attributes = QByteArray());

// Reads events from the bytes until an outcome that is not a valid event.
QList<CEvent> readAll(const QByteArray& bytes, bool fromPeer);

// Number of assertion reports with this condition text.
int assertions(const CLogCapture& log, const char* condition);

} // namespace events_test
