#include "core/CSpaceStatistics.h"

#include "db/CDBAPI.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <QList>

namespace {

struct NamedType
{
    CSpaceStatistics::Type type;
    const char* name;
};

const NamedType s_Names[] = {
    {CSpaceStatistics::DepotTrafficLimit, "com.keldarine.depot-traffic-limit"},
    {CSpaceStatistics::DepotTrafficUsed, "com.keldarine.depot-traffic-used"},
    {CSpaceStatistics::DepotDiskLimit, "com.keldarine.depot-disk-limit"},
    {CSpaceStatistics::DepotDiskUsed, "com.keldarine.depot-disk-used"},
    {CSpaceStatistics::SpaceTraffic, "com.keldarine.space-traffic"},
    {CSpaceStatistics::SpaceDisk, "com.keldarine.space-disk"},
    {CSpaceStatistics::PitLastSnapshotId, "com.keldarine.space-pit-last-snapshot-id"},
    {CSpaceStatistics::PitSnapshotFrequency, "com.keldarine.space-pit-snapshot-frequency"},
    {CSpaceStatistics::PitSnapshotMaxAge, "com.keldarine.space-pit-snapshot-max-age"},
    {CSpaceStatistics::BlobCleanupPhase, "com.keldarine.space-blob-cleanup-phase"},
    {CSpaceStatistics::BlobCleanupStartTime, "com.keldarine.space-blob-cleanup-start-time"},
    {CSpaceStatistics::BlobCleanupLogPosition, "com.keldarine.space-blob-cleanup-log-position"},
    {CSpaceStatistics::BlobCleanupSnapshotLogPosition, "com.keldarine.space-blob-cleanup-snapshot-log-position"},
    {CSpaceStatistics::LastServerChangeId, "com.keldarine.space-last-server-change-id"},
    {CSpaceStatistics::SoftLockMaxId, "com.keldarine.space-zoda3-softlock-max-id"},
    {CSpaceStatistics::SoftLockMaxAge, "com.keldarine.space-zoda3-softlock-max-age"},
    {CSpaceStatistics::SoftLockEnabled, "com.keldarine.space-zoda3-softlock-enabled"},
    {CSpaceStatistics::SettingsMaxId, "com.keldarine.space-zoda3-settings-max-id"},
    {CSpaceStatistics::SettingsMaxAge, "com.keldarine.space-zoda3-settings-max-age"},
    {CSpaceStatistics::SettingsEnabled, "com.keldarine.space-zoda3-settings-enabled"},
    {CSpaceStatistics::ReadConfirmationMaxId, "com.keldarine.space-zoda3-read-confirmation-max-id"},
    {CSpaceStatistics::ReadConfirmationMaxAge, "com.keldarine.space-zoda3-read-confirmation-max-age"},
    {CSpaceStatistics::ReadConfirmationEnabled, "com.keldarine.space-zoda3-read-confirmation-enabled"},
    {CSpaceStatistics::TaskSynchronizationMaxId, "com.keldarine.space-zoda3-task-synchronization-max-id"},
    {CSpaceStatistics::TaskSynchronizationMaxAge, "com.keldarine.space-zoda3-task-synchronization-max-age"},
    {CSpaceStatistics::TaskSynchronizationEnabled, "com.keldarine.space-zoda3-task-synchronization-enabled"},
    {CSpaceStatistics::LastTrashTaskTime, "com.keldarine.space-last-trash-task-time"},
    {CSpaceStatistics::LastTrashTaskLogPosition, "com.keldarine.space-last-trash-task-log-position"},
};

} // namespace

uint qHash(CSpaceStatistics::Type type, uint seed)
{
    return ::qHash(static_cast<int>(type), seed);
}

void CSpaceStatistics::CStatisticValues::setFromString(Type type, const QString& text, QMetaType::Type metaType,
                                                       bool ignoreEmpty)
{
    if (text.isEmpty()) {
        if (!ignoreEmpty)
            insert(type, QVariant());
        return;
    }
    QVariant value(text);
    if (value.convert(static_cast<int>(metaType)))
        insert(type, QVariant(text));
}

QString CSpaceStatistics::nameForType(Type type)
{
    for (const NamedType& entry : s_Names) {
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    }
    klPrintAssert("false", __FILE__, __LINE__);
    return QString();
}

CSpaceStatistics::Type CSpaceStatistics::typeForName(const QString& name)
{
    // Built once; a function-local static is safe when two threads ask first.
    static const QHash<QString, Type> types = [] {
        QHash<QString, Type> result;
        for (const NamedType& entry : s_Names)
            result.insert(QString::fromLatin1(entry.name), entry.type);
        return result;
    }();
    return types.value(name, NoStatistic);
}

void CSpaceStatistics::clear()
{
    m_Entries.clear();
    m_SetTime = 0;
    m_Requested = false;
}

bool CSpaceStatistics::hasDepotTrafficInfos() const
{
    return m_Entries.contains(DepotTrafficLimit) && m_Entries.contains(DepotTrafficUsed);
}

bool CSpaceStatistics::hasDepotVolumeInfos() const
{
    return m_Entries.contains(DepotDiskLimit) && m_Entries.contains(DepotDiskUsed);
}

CDBSpaceMeta CSpaceStatistics::createSpaceMeta(Type type, const QVariant& value) const
{
    CDBSpaceMeta meta;
    meta.setType(CDBSpaceMetaType::Local);
    meta.setSpaceID(m_SpaceID);
    meta.setMetaName(nameForType(type));
    meta.setMetaValue(value);
    return meta;
}

bool CSpaceStatistics::updateStats(const QHash<Type, QVariant>& values)
{
    if (values.isEmpty())
        return true;
    // The rows change in one transaction and the entries in memory only
    // once it is committed: a failed update leaves both as they were.
    QHash<Type, CDBSpaceMeta> entries = m_Entries;
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (it.value().isNull()) {
            if (!entries.contains(it.key()))
                continue;
            CDBSpaceMeta meta = entries.take(it.key());
            if (!meta.deleteDB())
                return false;
            continue;
        }
        CDBSpaceMeta meta = entries.contains(it.key()) ? m_Entries.value(it.key()) : createSpaceMeta(it.key(), it.value());
        // Records share their data until written to: the entry in memory
        // keeps its value until the commit.
        meta.setMetaValue(it.value());
        if (!meta.commitDB(CDBSpaceMeta::CM_Auto))
            return false;
        entries.insert(it.key(), meta);
    }
    if (!transaction.commit())
        return false;
    m_Entries.swap(entries);
    m_Requested = false;
    m_SetTime = static_cast<qint64>(CDBAPI::now());
    return true;
}

QHash<CSpaceStatistics::Type, QVariant> CSpaceStatistics::getValues() const
{
    QHash<Type, QVariant> result;
    for (auto it = m_Entries.constBegin(); it != m_Entries.constEnd(); ++it)
        result.insert(it.key(), it->getMetaValue());
    return result;
}

bool CSpaceStatistics::initFromDB()
{
    if (!m_SpaceID) {
        klPrintAssert("m_SpaceID", __FILE__, __LINE__);
        return false;
    }
    clear();
    const QList<CDBSpaceMeta> rows = CDBSpaceMeta::getAllEntriesForSpace(m_SpaceID, CDBSpaceMetaType::Local);
    for (const CDBSpaceMeta& row : rows) {
        const Type type = typeForName(row.getMetaName());
        if (type != NoStatistic)
            m_Entries.insert(type, row);
    }
    return true;
}

bool CSpaceStatistics::set(Type type, const QVariant& value, bool commit, bool touch)
{
    if (value.isNull()) {
        if (!m_Entries.contains(type))
            return true;
        if (!commit)
            return m_Entries.remove(type) > 0;
        CDBSpaceMeta meta = m_Entries.take(type);
        return meta.deleteDB();
    }
    auto entry = m_Entries.find(type);
    if (entry == m_Entries.end())
        entry = m_Entries.insert(type, createSpaceMeta(type, value));
    else
        entry->setMetaValue(value);
    if (commit && !entry->commitDB(CDBSpaceMeta::CM_Auto))
        return false;
    if (touch)
        m_SetTime = static_cast<qint64>(CDBAPI::now());
    return true;
}
