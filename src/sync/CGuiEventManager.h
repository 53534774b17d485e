// The events that user actions of one Space wait to have applied. Until local
// change capture makes them, it holds the ones it is given.
#pragma once

#include "events/CEvent.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QtGlobal>

#include <atomic>

class CGuiEventManager
{
public:
    explicit CGuiEventManager(quint32 spaceID) : m_SpaceID(spaceID) {}

    quint32 getSpaceID() const { return m_SpaceID; }
    // Drops every waiting GUI event of the Space.
    void removeAll();
    int getClearCount() const { return m_Cleared.load(); }

    // Until local change capture keeps the GUI and API events, the manager
    // holds the ones handed to enqueue() and records how each one ended.
    enum ProcessingState { PS_Waiting = 1 };
    void enqueue(const CEvent& event);
    // Whether an event of that processing state is queued.
    bool hasNext(int processingState) const;
    // Hands out the next waiting event (ET_EndOfStream when there is none).
    CEvent getNext();
    // Marks the event done.
    void complete(const CEvent& event, bool success);
    // The completed events with their results, oldest first.
    QList<QPair<CEvent, bool>> getCompleted() const;
    // Queues the blob download (user-requested, downloader at once) for the
    // event; true when it was queued. Until GUI events are kept, nothing is
    // parked: the download alone goes ahead.
    bool waitForDownload(const CEvent& event, const QByteArray& resourceGlobalID, qint64 size);

private:
    const quint32 m_SpaceID;
    std::atomic<int> m_Cleared{0};
    mutable QMutex m_Mutex;
    QList<CEvent> m_Waiting;
    QList<QPair<CEvent, bool>> m_Completed;
};
