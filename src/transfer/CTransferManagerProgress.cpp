// Progress of queued transfers: per entry as the running host transfer
// reports it, per Space and direction for the transfer list, including the
// blob transfers of the direction that ended since its queue last ran empty.
#include "transfer/CTransferManager.h"

#include "kernel/CGlobal.h"

void CTransferManager::updateProgress(const CProgressReference& progressReference, qint64 done, qint64 total)
{
    const CTransferActivityID groupID(progressReference.direction, progressReference.spaceID, QByteArray(), 0, 0);
    CTransferActivityIDList transfers;
    QPair<qint64, qint64> group(0, 0);
    {
        CMutexLocker<CRecursiveMutex> locker(this);
        const unsigned int spaceID = progressReference.spaceID;
        if (progressReference.direction == CTransferTypes::Download) {
            const int index = m_DownloadResourceLookup.value(spaceID).value(progressReference.globalID, -1);
            if (index >= 0) {
                if (!m_ActiveDownloads.value(spaceID).contains(progressReference.globalID))
                    klPrintAssert("m_ActiveDownloads.value(progressReference.spaceID).contains(progressReference."
                                  "globalID)",
                                  __FILE__, __LINE__);
                CDownloadResource& entry = m_DownloadResources[spaceID][index];
                entry.setBytesDone(done);
                entry.setBytesTotal(total);
                for (const unsigned int versionID : entry.getVersionIDs())
                    transfers.append(CTransferActivityID(CTransferTypes::Download, entry.getSpaceID(),
                                                         entry.getGlobalID(), entry.getID(), versionID));
            }
        } else if (progressReference.direction == CTransferTypes::Upload) {
            const auto blobs = m_ActiveBlobUploads.constFind(spaceID);
            if (blobs != m_ActiveBlobUploads.constEnd() && blobs->contains(progressReference.globalID)) {
                const unsigned int transferID = blobs->value(progressReference.globalID);
                if (!m_ActiveUploads.value(spaceID).contains(transferID))
                    klPrintAssert("m_ActiveUploads.value(progressReference.spaceID).contains(m_ActiveBlobUploads."
                                  "value(progressReference.spaceID).value(progressReference.globalID))",
                                  __FILE__, __LINE__);
                const int index = m_UploadResourceLookup.value(spaceID).value(transferID, -1);
                if (index >= 0) {
                    CUploadResource& entry = m_UploadResources[spaceID][index];
                    entry.setBytesDone(done);
                    entry.setBytesTotal(total);
                    for (const unsigned int versionID : entry.getVersionIDs())
                        transfers.append(CTransferActivityID(CTransferTypes::Upload, entry.getSpaceID(),
                                                             entry.getGlobalID(), entry.getID(), versionID));
                }
            }
        }
        if (!transfers.isEmpty()) {
            unsigned int files = 0;
            group = calculateTotalProgress(spaceID, progressReference.direction, files);
        }
    }
    if (transfers.isEmpty())
        return;
    emit doProgressChanged(groupID, group.first, group.second, transfers, done, total);
}

QPair<qint64, qint64> CTransferManager::calculateTotalProgress(unsigned int spaceID,
                                                               CTransferTypes::Direction direction,
                                                               unsigned int& fileCount)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    fileCount = 0;
    QPair<qint64, qint64> sums(0, 0);
    if (direction == CTransferTypes::Download)
        sums = calculateTotalProgress(m_DownloadResources.value(spaceID), fileCount);
    else if (direction == CTransferTypes::Upload)
        sums = calculateTotalProgress(m_UploadResources.value(spaceID), fileCount);
    else
        return sums;
    const auto past = m_PastProgress.constFind(spaceID);
    if (past != m_PastProgress.constEnd() && past->contains(direction)) {
        sums.first += past->value(direction).first;
        sums.second += past->value(direction).second;
    }
    return sums;
}

float CTransferManager::accumulateProgress(unsigned int spaceID, const QByteArray& resourceID)
{
    CMutexLocker<CRecursiveMutex> locker(this);
    qint64 done = 0;
    qint64 total = 0;
    const int downloadIndex = m_DownloadResourceLookup.value(spaceID).value(resourceID, -1);
    if (downloadIndex >= 0) {
        const QList<CDownloadResource> list = m_DownloadResources.value(spaceID);
        if (downloadIndex < list.size()) {
            done = list.at(downloadIndex).getBytesDone();
            total = list.at(downloadIndex).getBytesTotal();
        }
    } else if (m_ActiveBlobUploads.value(spaceID).contains(resourceID)) {
        const unsigned int transferID = m_ActiveBlobUploads.value(spaceID).value(resourceID);
        const int index = m_UploadResourceLookup.value(spaceID).value(transferID, 0);
        const QList<CUploadResource> list = m_UploadResources.value(spaceID);
        if (index >= 0 && index < list.size()) {
            done = list.at(index).getBytesDone();
            total = list.at(index).getBytesTotal();
        }
    } else {
        return -2.0f;
    }
    if (done <= 0 || total <= 0)
        return 0.0f;
    if (done >= total)
        return 1.0f;
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
}

void CTransferManager::pastProgressUpdated(unsigned int spaceID, CTransferTypes::Direction direction)
{
    if (direction == CTransferTypes::Download) {
        if (!m_DownloadResources.value(spaceID).isEmpty())
            return;
    } else if (direction == CTransferTypes::Upload) {
        if (!m_BlobUploadLookup.value(spaceID).isEmpty())
            return;
    } else {
        return;
    }
    auto past = m_PastProgress.find(spaceID);
    if (past == m_PastProgress.end())
        return;
    past->remove(direction);
    if (past->isEmpty())
        m_PastProgress.erase(past);
}
