// The sizes of folders, counted on request. A fetched row does not carry
// its folder's size: that means walking the whole subtree. The window asks
// for one folder at a time (its information panel); the walk runs on FETCH
// through the item cache, and the answer is kept per model, so that every
// later result shows it again without a new walk.
//
// The cache is keyed by Space, trash flag and path: a combined search lists
// folders of several Spaces, and the trash view a Space's trashed folders,
// under paths that other folders share.
#include "models/CFileListModel.h"

#include "core/CGuiItemCache.h"
#include "misc/CStringHelper.h"
#include "models/CModelDataFetcherController.h"

#include <QPointer>

namespace {

QString folderSizeText(qint64 size)
{
    return CStringHelper::bytesToTextRepresentation(size, 0, 'f', 1, QLatin1Char(' '));
}

// The cache key of a fetched row: its Space, its folder and name, its trash
// flag.
CSpacePathKey folderSizeRowKey(const CModelData& row)
{
    return CSpacePathKey(row.value(CFileListModel::SpaceID).toUInt(),
                         CPath(row.value(CFileListModel::FilePath).toString()),
                         CPath(row.value(CFileListModel::FileName).toString()),
                         row.value(CFileListModel::IsTrashed).toBool());
}

} // namespace

void CFileListModel::updateFolderInfo(unsigned int id)
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, id]() {
        if (CGuiItemCache::isDestroyed())
            return;
        const CDBFile folder = CGuiItemCache::instance()->getFile(id, true);
        if (!folder.isDirectory())
            return;
        qint64 size = 0;
        int count = 0;
        getFolderInfo(folder, &size, &count);
        const CSpacePathKey key(folder);
        CModelDataFetcherController::execCallback(guard, [guard, id, key, size, count]() {
            auto* model = qobject_cast<CFileListModel*>(guard.data());
            if (!model)
                return;
            model->m_FolderInfoCache.insert(key, CFolderInfo(size, count));
            // Looked up now, not when asked: a refresh or a sort meanwhile
            // may have moved the row, or taken it away.
            const QModelIndex row = model->getModelIndexByIDRole(QVariant(id));
            if (!row.isValid())
                return;
            model->setData(row, true, HasSizeInfo);
            model->setData(row, count, Files);
            model->setData(row, folderSizeText(size), FolderSize);
        });
    });
}

void CFileListModel::getFolderInfo(const CDBFile& file, qint64* size, int* count)
{
    if (!size || !count || CGuiItemCache::isDestroyed())
        return;
    CGuiItemCache* cache = CGuiItemCache::instance();
    if (file.isDirectory()) {
        // The listing keeps the folder's trash state: a trashed folder is
        // counted by its trashed content.
        for (const CDBFile& entry : cache->getDirContent(CSpacePathKey(file)))
            getFolderInfo(entry, size, count);
        return;
    }
    *size += cache->getRecentVersion(file, true).getSize();
    *count += 1;
}

void CFileListModel::insertFolderSizeInfo(CFetchResult& fetchResult) const
{
    if (m_FolderInfoCache.isEmpty() || !acceptsNewDataFromResult(fetchResult))
        return;
    const auto fill = [this](CModelData& row) {
        if (row.isEmpty())
            return;
        const auto found = m_FolderInfoCache.constFind(folderSizeRowKey(row));
        if (found == m_FolderInfoCache.constEnd())
            return;
        row.insert(HasSizeInfo, true);
        row.insert(FolderSize, folderSizeText(found.value().first));
        row.insert(Files, found.value().second);
    };
    switch (fetchResult.fetchType()) {
    case CFetchInfo::FullFetch: {
        CModelDataList rows = fetchResult.fullFetchResult();
        for (CModelData& row : rows)
            fill(row);
        fetchResult.setFullFetchResult(rows);
        break;
    }
    case CFetchInfo::PartialFetch: {
        QMap<QVariant, CModelData> rows = fetchResult.partialFetchResult();
        for (auto it = rows.begin(); it != rows.end(); ++it)
            fill(it.value());
        fetchResult.setPartialFetchResult(rows);
        break;
    }
    default:
        break;
    }
}

void CFileListModel::moveFolderSizeInfo(const CSpacePathKey& folder, const QString& newName)
{
    const auto found = m_FolderInfoCache.find(folder);
    if (found == m_FolderInfoCache.end() || newName.isEmpty())
        return;
    const CFolderInfo info = found.value();
    m_FolderInfoCache.erase(found);
    CPath renamed = folder.getPath();
    renamed.setLast(newName);
    m_FolderInfoCache.insert(CSpacePathKey(folder.getSpaceID(), renamed, folder.isTrashed()), info);
}
