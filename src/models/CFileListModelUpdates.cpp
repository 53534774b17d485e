// The file list keeps itself current from the reports of the switchboard
// and the transfer manager, and turns a search typed in the window into its
// key. It never edits row values from a report: it asks its fetcher for the
// rows concerned (a partial refresh) or for the whole folder (a throttled
// full refresh) and lets the rows come back as a fetch result.
#include "models/CFileListModel.h"

#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "transfer/CTransferManager.h"

#include <QPointer>

void CFileListModel::connectLiveUpdates()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    bool connect_result = true;
    connect_result &= bool(connect(board, &CSwitchBoard::fileEntryChanged, this, &CFileListModel::onFileEntryChanged));
    connect_result &= bool(connect(board, &CSwitchBoard::inboxEntryChanged, this, &CFileListModel::onInboxEntryChanged));
    connect_result &=
        bool(connect(board, &CSwitchBoard::versionEntryChanged, this, &CFileListModel::onVersionEntryChanged));
    connect_result &=
        bool(connect(board, &CSwitchBoard::fileVersionPublished, this, &CFileListModel::onFileVersionPublished));
    connect_result &=
        bool(connect(board, &CSwitchBoard::fileVersionUnpublished, this, &CFileListModel::onFileVersionUnpublished));
    connect_result &= bool(connect(board, &CSwitchBoard::softLockSet, this, &CFileListModel::onSoftLockChanged));
    connect_result &= bool(connect(board, &CSwitchBoard::softLockRemoved, this, &CFileListModel::onSoftLockChanged));
    connect_result &= bool(connect(board, &CSwitchBoard::doUserModified, this, &CFileListModel::onUserModified));
    connect_result &= bool(connect(board, &CSwitchBoard::doSpaceModified, this, &CFileListModel::onSpaceModified));
    connect_result &= bool(connect(board, &CSwitchBoard::readConfirmationsChanged, this,
                                   [this](quint32 spaceID, const CVersionIDList&) { onReadConfirmationsChanged(spaceID); }));
    // Late in the process the manager may be gone; a model made then has no
    // transfers to follow.
    if (!CTransferManager::isDestroyed()) {
        connect_result &= bool(connect(CTransferManager::instance(), &CTransferManager::doProgressChanged, this,
                                       &CFileListModel::onProgressChanged));
    }
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

bool CFileListModel::isOwnSpace(quint32 reportedSpaceID) const
{
    if (m_Key.userType() != qMetaTypeId<CSpaceModelKey>())
        return false;
    const unsigned int own = spaceModelKey().pathKey().getSpaceID();
    return own != 0 && own == reportedSpaceID;
}

void CFileListModel::refreshShownRow(unsigned int id)
{
    const QVariant rowID(id);
    if (containsIndexByIDRole(rowID))
        refresh(QList<QVariant>{rowID});
}

void CFileListModel::onFileEntryChanged(const CDBFile& fileEntry)
{
    const QVariant rowID(fileEntry.getID());
    // A shown row comes again by its ID: changed, or gone when the fetcher no
    // longer lists it (moved away, trashed).
    if (containsIndexByIDRole(rowID)) {
        refresh(QList<QVariant>{rowID});
        return;
    }
    if (m_Key.userType() != qMetaTypeId<CSpaceModelKey>())
        return;
    const CSpacePathKey folder(fileEntry.getSpaceID(), CPath(fileEntry.getPath()), fileEntry.isTrashed());
    // New here, or moved in: the folder as a whole is listed again.
    if (folder.getSpaceID() != 0 && spaceModelKey().pathKey() == folder)
        refreshThrottled();
}

void CFileListModel::onInboxEntryChanged(const CDBInbox& inbox, const CDBFile& fileEntry)
{
    Q_UNUSED(inbox)
    if (fileEntry == CDBFile::emptyRecord())
        return;
    onFileEntryChanged(fileEntry);
}

void CFileListModel::onVersionEntryChanged(const CDBVersion& versionEntry)
{
    refreshShownRow(versionEntry.getFileID());
}

void CFileListModel::onFileVersionPublished(const CDBPublishedVersion& publishedVersion)
{
    refreshShownRow(publishedVersion.getFileID());
}

void CFileListModel::onFileVersionUnpublished(quint32 spaceID, quint32 fileID, quint32 versionID)
{
    Q_UNUSED(spaceID)
    Q_UNUSED(versionID)
    refreshShownRow(fileID);
}

void CFileListModel::onProgressChanged(CTransferActivityID groupID, qint64 groupDone, qint64 groupTotal,
                                       CTransferActivityIDList transfers, qint64 done, qint64 total)
{
    Q_UNUSED(groupID)
    Q_UNUSED(groupDone)
    Q_UNUSED(groupTotal)
    Q_UNUSED(done)
    Q_UNUSED(total)
    // The fetcher reads the progress itself; only which rows to ask for
    // matters here.
    QList<QVariant> ids;
    for (const CTransferActivityID& transfer : transfers) {
        if (!resourceFileIDs().contains(transfer.getGlobalID()))
            continue;
        for (const QVariant& id : fileIDsOfResource(transfer.getGlobalID())) {
            if (!ids.contains(id))
                ids.append(id);
        }
    }
    if (!ids.isEmpty())
        refresh(ids);
}

void CFileListModel::onSoftLockChanged(quint32 changedSpaceID, const CSoftLock& lock)
{
    if (!isOwnSpace(changedSpaceID))
        return;
    const QByteArray fileGlobalID = lock.fileGlobalId();
    const CPath folder = spaceModelKey().pathKey().getPath();
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, fileGlobalID, folder, changedSpaceID]() {
        bool ok = false;
        const CDBFile file = CDBFile::getEntryByGlobalID(fileGlobalID, &ok);
        // Only a file directly in this folder changes what the folder lists.
        if (!ok || file == CDBFile::emptyRecord() || file.getSpaceID() != changedSpaceID || CPath(file.getPath()) != folder)
            return;
        CModelDataFetcherController::execCallback(guard, [guard]() {
            if (auto* model = qobject_cast<CFileListModel*>(guard.data()))
                model->refreshThrottled();
        });
    });
}

void CFileListModel::onUserModified(quint32 userSpaceID, quint32 userID)
{
    Q_UNUSED(userID)
    onSpaceModified(userSpaceID);
}

void CFileListModel::onSpaceModified(quint32 changedSpaceID)
{
    if (!isOwnSpace(changedSpaceID))
        return;
    // The next reading of canEditCurrentSpace asks for the rights again.
    m_CanEditState = 0;
    refreshThrottled();
}

void CFileListModel::onReadConfirmationsChanged(quint32 changedSpaceID)
{
    if (isOwnSpace(changedSpaceID))
        refreshThrottled();
}

void CFileListModel::onStartSearch()
{
    CSpaceModelKey key;
    if (m_Key.userType() == qMetaTypeId<CSpaceModelKey>())
        key = spaceModelKey();
    const QString previousText = key.text();
    const int previousFilter = key.filterNumber();
    key = CSpaceModelKey(key.pathKey(), key.spaceFilters(), m_SearchFilter, m_SearchString);
    const bool active = key.pathKey().isValid() || !m_SearchString.isEmpty() || m_SearchFilter != 0;
    if (active) {
        // The same search again (a text typed and restored before the delay
        // ran out) fetches nothing.
        if (m_SearchString != previousText || m_SearchFilter != previousFilter)
            refresh(QVariant::fromValue(key));
        return;
    }
    // A combined list whose search was emptied lists nothing, and fetches
    // nothing to find that out.
    const CSpaceListModel::SpaceFilters filters = key.spaceFilters();
    setKey(QVariant::fromValue(CSpaceModelKey(
        CSpacePathKey(0, CPath(), filters.testFlag(CSpaceListModel::HasTrashedPaths)), filters, 0, QString())));
    clear();
}
