// The snapshot events an older database kept, and the statement texts of
// the offline purge and of restoring purged folders.
#include "db/CDBAPI.h"

#include "db/CDBFlags.h"
#include "db/CDBStatement.h"
#include "kernel/CSettings.h"

namespace {

QString snapshotVersionFilter(CDBVersionFlag::Flags required, CDBVersionFlag::Flags forbidden)
{
    return CDBVersionFlag().getFlagFilter(required, forbidden, true);
}

QString snapshotFileFilter(CDBFileFlag::Flags required, CDBFileFlag::Flags forbidden)
{
    return CDBFileFlag().getFlagFilter(required, forbidden, true);
}

} // namespace

QMap<unsigned int, QByteArray> CDBAPI::getNewSnapshotEvents(bool& ok)
{
    QMap<unsigned int, QByteArray> events;
    CDBQuery query = CDBStatement::runPlain(QStringLiteral("SELECT SpaceID, Event FROM tbl_snapshot WHERE "
                                                           "SnapshotPhase = %1")
                                                .arg(int(CSnapshot::New)));
    ok = query.isActive();
    while (query.next())
        events.insert(query.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true),
                      query.valueAsByteArray(QStringLiteral("Event"), nullptr, true));
    return events;
}

// ---- Offline purge --------------------------------------------------------------

QString CDBAPI::mkPurgeVersionStmt(unsigned int limit)
{
    QString statement = QStringLiteral("SELECT v.*, f.Name FROM tbl_version v, tbl_file f WHERE f.SpaceID = ? AND "
                                       "v.FileID = f.ID AND v.Flags IN (%1)")
                            .arg(snapshotVersionFilter(CDBVersionFlag::OfflineArchived,
                                               CDBVersionFlag::VersionOfflineAvailable |
                                                   CDBVersionFlag::TemporaryPinned));
    const CSettings* settings = CSettings::instance();
    if (settings && !settings->isSyncToFileSystemSupported()) {
        statement += QStringLiteral(" AND NOT (v.ID = f.CurrentVersionID AND f.Flags IN (%1))")
                         .arg(snapshotFileFilter(CDBFileFlag::Visible | CDBFileFlag::OfflineAvailable,
                                         CDBFileFlag::Directory | CDBFileFlag::Trashed | CDBFileFlag::Virtual |
                                             CDBFileFlag::InvalidPathName));
    }
    if (limit != 0)
        statement += QStringLiteral(" LIMIT %1").arg(limit);
    return statement;
}

QString CDBAPI::mkPurgeFileStmt()
{
    return QStringLiteral("SELECT f.* FROM tbl_file f WHERE f.SpaceID = ? AND f.Flags IN (%1) AND "
                          "f.CurrentVersionIDInFS != 0")
        .arg(snapshotFileFilter(CDBFileFlag::Virtual, CDBFileFlag::Directory) + QStringLiteral(", ") +
             snapshotFileFilter(CDBFileFlag::None, CDBFileFlag::Directory | CDBFileFlag::OfflineAvailable));
}

QString CDBAPI::mkPurgeDirStmt()
{
    return QStringLiteral("SELECT f.* FROM tbl_file f WHERE f.SpaceID = ? AND f.Flags IN (%1) AND "
                          "f.CurrentVersionIDInFS != 0 AND f.Name != '/' ORDER BY f.Path DESC, f.Name DESC")
        .arg(snapshotFileFilter(CDBFileFlag::Directory | CDBFileFlag::Virtual, CDBFileFlag::None) +
             QStringLiteral(", ") +
             snapshotFileFilter(CDBFileFlag::Directory, CDBFileFlag::OfflineAvailable));
}

QString CDBAPI::mkUnpurgeDirStmt(bool excludeTrashedVirtualInvalid)
{
    const CDBFileFlag::Flags forbidden = excludeTrashedVirtualInvalid
                                             ? CDBFileFlag::Flags(CDBFileFlag::Trashed | CDBFileFlag::Virtual |
                                                                  CDBFileFlag::InvalidPathName)
                                             : CDBFileFlag::Flags(CDBFileFlag::None);
    return QStringLiteral("SELECT f.* FROM tbl_file f WHERE f.SpaceID = ? AND f.Flags IN (%1) AND "
                          "f.CurrentVersionIDInFS = 0 AND f.Name != '/' ORDER BY f.Path ASC, f.Name ASC")
        .arg(snapshotFileFilter(CDBFileFlag::Directory | CDBFileFlag::Visible, forbidden));
}
