// The figures of a Space that only its host server knows (traffic and disk
// of the storage account, point-in-time snapshot settings, the state of a
// blob clean-up, the newest server-side change, the limits of the meta item
// types) and two the client keeps for itself (the last trash task). Each
// value is one Local row of tbl_spacemeta under a fixed name, so it survives
// a restart; in memory the rows are held by type.
//
// No lock of its own: every Space owns one in its private data and reads
// and changes it under the Space's lock.
#pragma once

#include "db/CDBSpaceMeta.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

class CSpaceStatistics
{
public:
    enum Type : int {
        NoStatistic = 0,
        DepotTrafficLimit = 1,
        DepotTrafficUsed = 2,
        DepotDiskLimit = 3,
        DepotDiskUsed = 4,
        SpaceTraffic = 5,
        SpaceDisk = 6,
        PitLastSnapshotId = 7,
        PitSnapshotFrequency = 8,
        PitSnapshotMaxAge = 9,
        BlobCleanupPhase = 10,
        BlobCleanupStartTime = 11,
        BlobCleanupLogPosition = 12,
        BlobCleanupSnapshotLogPosition = 13,
        LastServerChangeId = 14,
        SoftLockMaxId = 16,
        SoftLockMaxAge = 17,
        SoftLockEnabled = 18,
        SettingsMaxId = 19,
        SettingsMaxAge = 20,
        SettingsEnabled = 21,
        ReadConfirmationMaxId = 22,
        ReadConfirmationMaxAge = 23,
        ReadConfirmationEnabled = 24,
        TaskSynchronizationMaxId = 25,
        TaskSynchronizationMaxAge = 26,
        TaskSynchronizationEnabled = 27,
        LastTrashTaskTime = 28,
        LastTrashTaskLogPosition = 29
    };

    // Values fetched by the statistics poller, by type.
    class CStatisticValues : public QHash<Type, QVariant>
    {
    public:
        // An empty text with ignoreEmpty stores nothing; otherwise the text
        // (null when empty) is stored when it is null or converts to type.
        void setFromString(Type type, const QString& text, QMetaType::Type metaType, bool ignoreEmpty);
    };

    explicit CSpaceStatistics(quint32 spaceID = 0) : m_SpaceID(spaceID) {}

    quint32 spaceID() const { return m_SpaceID; }
    void setSpaceID(quint32 spaceID) { m_SpaceID = spaceID; }

    // The stored name of a type; empty (after an assertion) outside the
    // table.
    static QString nameForType(Type type);
    // Exact, case-sensitive; NoStatistic for an unknown name.
    static Type typeForName(const QString& name);

    void clear();
    bool hasDepotTrafficInfos() const;
    bool hasDepotVolumeInfos() const;
    bool has(Type type) const { return m_Entries.contains(type); }
    CDBSpaceMeta createSpaceMeta(Type type, const QVariant& value) const;

    // Stores a set of values in one transaction; a null value deletes its
    // row. On success the set time becomes now and the requested mark goes.
    bool updateStats(const QHash<Type, QVariant>& values);
    QHash<Type, QVariant> getValues() const;
    // Loads the Space's rows; false without a Space ID.
    bool initFromDB();

    // The value as T; the default when absent, null or not convertible.
    template <typename T>
    T get(Type type, const T& defaultValue) const
    {
        const auto it = m_Entries.constFind(type);
        if (it == m_Entries.constEnd())
            return defaultValue;
        const QVariant value = it->getMetaValue();
        if (value.isNull() || !value.canConvert<T>())
            return defaultValue;
        return value.value<T>();
    }

    // Stores one value (null: removes it); commit writes its row, touch
    // sets the set time to now.
    bool set(Type type, const QVariant& value, bool commit, bool touch);
    bool set(Type type, qint64 value, bool commit, bool touch) { return set(type, QVariant(value), commit, touch); }

    qint64 getSetTime() const { return m_SetTime; }
    void setSetTime(qint64 ms) { m_SetTime = ms; }
    bool isRequested() const { return m_Requested; }
    void setRequested(bool requested) { m_Requested = requested; }

private:
    quint32 m_SpaceID = 0;
    QHash<Type, CDBSpaceMeta> m_Entries;
    qint64 m_SetTime = 0;
    bool m_Requested = false;
};

uint qHash(CSpaceStatistics::Type type, uint seed = 0);
