// Rows and results of a file list as its fetcher gives them, and a file
// list that shows what its refreshes have asked for so far: the requests it
// sent, the partial IDs it is gathering and the full refresh the throttle
// holds back. Reports then read as what they asked for, without waiting
// for the timers that send them.
#pragma once

#include "models/CFileListModel.h"

#include <QVariant>

namespace filelisttest {

using FL = CFileListModel;

// Flags of tbl_file rows the tests write.
constexpr quint32 kFileListDir = 1;
constexpr quint32 kFileListTrashed = 2;
constexpr quint32 kFileListVisible = 4;

// A row of the shown folder: type, name and path, as the fetcher fills them.
inline CModelData fileListRow(unsigned int id, const QString& name, bool folder, unsigned int spaceID = 3,
                           const QString& path = QStringLiteral("/"), bool trashed = false)
{
    return {{FL::FileID, id},
            {FL::SpaceID, spaceID},
            {FL::FileName, name},
            {FL::FilePath, path},
            {FL::Type, folder ? int(FL::Folder) : int(FL::File)},
            {FL::Directory, folder},
            {FL::IsTrashed, trashed},
            {FL::HasSizeInfo, false},
            {FL::Files, 0},
            {FL::FolderSize, 0},
            {FL::SortTime, QDateTime::fromMSecsSinceEpoch(qint64(id) * 1000, Qt::UTC)}};
}

inline CFetchResult fileListResult(const QVariant& key, const CModelDataList& rows)
{
    CFetchResult result(CFetchInfo::FullFetch);
    result.setKey(key);
    result.setFullFetchResult(rows);
    return result;
}

inline CSpaceModelKey fileListFolderKey(unsigned int spaceID, const QString& folder, bool trash = false,
                                CSpaceListModel::SpaceFilters filters = CSpaceListModel::ActiveSpaces)
{
    return CSpaceModelKey(CSpacePathKey(spaceID, CPath(folder), trash), filters, 0, QString());
}

class CFileListProbe : public CFileListModel
{
public:
    explicit CFileListProbe(bool trash = false,
                            CSpaceListModel::SpaceFilters filters = CSpaceListModel::ActiveSpaces)
        : CFileListModel(0, QString(), QString(), QString(), CSpaceListModel::ActiveSpace, trash, filters,
                         CAbstractListModel::SSID_None, QStringLiteral("file"))
    {
    }
    // The partial refresh being gathered.
    QList<QVariant> gatheredIDs() const { return m_PartialRefreshIDs; }
    // A full refresh held back by the throttle, or sent at once.
    bool fullRefreshHeld() const
    {
        return m_PendingRequest.isValid() && m_PendingRequest.fetchType() == CFetchInfo::FullFetch;
    }
    void forgetRefreshes()
    {
        resetPartialRefresh();
        m_ThrottleTimer.stop();
        m_PendingRequest = CFetchRequest();
    }
};

} // namespace filelisttest
