// The snapshot events an older database kept, and the statement texts of
// the offline purge and of restoring purged folders.
#include "db/CDBAPI.h"

#include "db/CDBFlags.h"
#include "db/CDBIndexTerms.h"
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
    // Every listed value holds the offline cache's bit, and a version's
    // Space is its file's: the index of the offline versions serves.
    QString statement = QStringLiteral("SELECT v.*, f.Name FROM %1, tbl_file f WHERE f.SpaceID = ? AND "
                                       "v.FileID = f.ID AND v.SpaceID = f.SpaceID AND %2 AND v.Flags IN (%3)")
                            .arg(CDBIndexTerms::tableUsing(QStringLiteral("tbl_version"), QStringLiteral("v"),
                                                           CDBIndexTerms::offlineVersionIndex()),
                                 CDBIndexTerms::offlineVersion(QStringLiteral("v")),
                                 snapshotVersionFilter(CDBVersionFlag::OfflineArchived,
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
    // Every listed value is a virtual or not offline-available file: the
    // index of the files to purge serves.
    return QStringLiteral("SELECT f.* FROM %1 WHERE f.SpaceID = ? AND f.Flags IN (%2) AND %3")
        .arg(CDBIndexTerms::tableUsing(QStringLiteral("tbl_file"), QStringLiteral("f"), CDBIndexTerms::fileToPurgeIndex()),
             snapshotFileFilter(CDBFileFlag::Virtual, CDBFileFlag::Directory) + QStringLiteral(", ") +
                 snapshotFileFilter(CDBFileFlag::None, CDBFileFlag::Directory | CDBFileFlag::OfflineAvailable),
             CDBIndexTerms::fileToPurge(QStringLiteral("f")));
}

QString CDBAPI::mkPurgeDirStmt()
{
    // Folders only: the index of the folders serves, in this order.
    return QStringLiteral("SELECT f.* FROM %1 WHERE f.SpaceID = ? AND %2 AND f.Flags IN (%3) AND "
                          "f.CurrentVersionIDInFS != 0 AND f.Name != '/' ORDER BY f.Path DESC, f.Name DESC")
        .arg(CDBIndexTerms::tableUsing(QStringLiteral("tbl_file"), QStringLiteral("f"), CDBIndexTerms::folderIndex()),
             CDBIndexTerms::folder(QStringLiteral("f")),
             snapshotFileFilter(CDBFileFlag::Directory | CDBFileFlag::Virtual, CDBFileFlag::None) +
                 QStringLiteral(", ") + snapshotFileFilter(CDBFileFlag::Directory, CDBFileFlag::OfflineAvailable));
}

QString CDBAPI::mkUnpurgeDirStmt(bool excludeTrashedVirtualInvalid)
{
    const CDBFileFlag::Flags forbidden = excludeTrashedVirtualInvalid
                                             ? CDBFileFlag::Flags(CDBFileFlag::Trashed | CDBFileFlag::Virtual |
                                                                  CDBFileFlag::InvalidPathName)
                                             : CDBFileFlag::Flags(CDBFileFlag::None);
    return QStringLiteral("SELECT f.* FROM %1 WHERE f.SpaceID = ? AND %2 AND f.Flags IN (%3) AND "
                          "f.CurrentVersionIDInFS = 0 AND f.Name != '/' ORDER BY f.Path ASC, f.Name ASC")
        .arg(CDBIndexTerms::tableUsing(QStringLiteral("tbl_file"), QStringLiteral("f"), CDBIndexTerms::folderIndex()),
             CDBIndexTerms::folder(QStringLiteral("f")),
             snapshotFileFilter(CDBFileFlag::Directory | CDBFileFlag::Visible, forbidden));
}
