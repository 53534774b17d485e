// Whether each Space's trash holds anything (a visible file that is
// trashed), so that the Space list and the local API need no query per
// question. An answer is loaded on demand and forgotten whenever its Space
// is reported modified or its trash content changed; trashStatusChanged
// tells the readers to ask again.
//
// Lock order: the database lock before m_Mutex. m_Mutex is not recursive;
// nothing that holds it calls back into the cache.
#pragma once

#include "kernel/CSingleton.h"

#include <QHash>
#include <QMutex>
#include <QObject>

class CTrashStatusCache : public QObject
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CTrashStatusCache)

public:
    enum TrashStatus { TS_Unknown = 0, TS_Empty = 1, TS_HasTrashedFiles = 2 };

    // The stored answer; without one, and with load set while the program
    // runs, read from the database and stored. 0 when nothing is stored
    // and nothing was loaded.
    int getTrashStatus(quint32 spaceID, bool load);

public slots:
    void onTrashContentChanged(quint32 spaceID);

signals:
    void trashStatusChanged(quint32 spaceID);

protected:
    // Only the holder creates the instance (and tests their own).
    CTrashStatusCache();

private:
    QMutex m_Mutex;
    // Space ID to whether it has a visible trashed file; guarded by m_Mutex.
    QHash<quint32, bool> m_TrashStatus;
};
