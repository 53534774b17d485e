// The rows of a file list, computed on FETCH from the GUI caches, the
// database and the Space manager; it reads and never changes anything.
//
// The request's key is a CSpaceModelKey. What comes back:
// - a key that neither names a folder (Space ID and path) nor searches
//   (text or filter number): a result of the request with no rows;
// - a full fetch: every entry of the folder whose trashed state is the
//   key's trash flag, or every hit of the search, as the result's row list,
//   folder rows before file rows (the model sorts);
// - a partial fetch: the rows of the requested IDs in the result's row map,
//   keyed by a QVariant of the unsigned file ID; a requested ID that is no
//   longer in the view (moved, trashed, failing the search, its Space gone)
//   answers an empty row, so the model drops that row;
// - a request it cannot answer (not a CSpaceModelKey, an ID that is not a
//   number, a failed cache read, the program stopping): the invalid
//   CFetchResult(), which the model drops, keeping its rows.
// Each row maps CFileListModel::Role numbers (5 to 97) to their values;
// HasSizeInfo, Files and FolderSize stay neutral for the model to fill.
#pragma once

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "models/CFileListModel.h"
#include "models/CModelDataFetcher.h"
#include "models/CSpaceListModel.h"
#include "models/CSpaceModelKey.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariant>

class CFileModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CFileModelDataFetcher(QObject* parent = nullptr);
    ~CFileModelDataFetcher() override;

    CFetchResult fetch(CFetchRequest fetchRequest) override;

    // The files of a search of the key within the given Spaces (the key's
    // folder and all below it, or the whole of each Space).
    QList<CDBFile> getSearchResult(const CSpaceModelKey& key, const QList<unsigned int>& spaceIDs) const;
    // The Spaces the filters select, in the manager's order; never an
    // archived one.
    QList<unsigned int> getSpaceIDsBySpaceFilters(const CSpaceListModel::SpaceFilters& spaceFilters) const;
    // File ID to its number of versions within the Spaces (all Spaces for
    // an empty list).
    QHash<unsigned int, unsigned int> getVersionCounts(const QList<unsigned int>& spaceIDs) const;

    // Fills every role of a row from a file record, its Space and the
    // caches, with the neutral values of the recent-version roles.
    void updateFileInfo(CModelData& row, const CDBFile& file,
                        const QHash<unsigned int, unsigned int>& versionCounts) const;
    // Writes the recent-version roles of a file's row that updateFileInfo
    // filled, and completes its subtitle, thumb and transfer roles.
    void updateRecentVersionInfo(CModelData& row, const CDBVersion& version) const;
    // The icon asset name of a file or folder.
    QVariant getFileIcon(const CDBFile& file) const;

    // The time the default expiry of a new publication counts from (UTC).
    // Tests replace it; null restores the system clock. Returns the
    // previous clock.
    using Clock = QDateTime (*)();
    static Clock setClock(Clock clock);
    static QDateTime now();

private:
    struct CRowSpace;
    void fillFileRow(CModelData& row, const CDBFile& file, const QHash<unsigned int, unsigned int>& versionCounts,
                     const CRowSpace& space) const;
    // A member's display name, remembered for the rest of a running fetch.
    QString memberName(unsigned int spaceID, unsigned int deviceID) const;

    // The names of the fetch in progress; null outside fetch(), on FETCH only.
    mutable QHash<quint64, QString>* m_Names = nullptr;
};
