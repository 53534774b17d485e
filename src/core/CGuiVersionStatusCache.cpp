#include "core/CGuiVersionStatusCache.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "kernel/CLog.h"
#include "kernel/CSwitchBoard.h"

KL_DEFINE_SINGLETON(CGuiVersionStatusCache, klGuiVersionStatusCache)

namespace {

// Holds the read lock for a scope.
class CReadLockScope
{
public:
    explicit CReadLockScope(const CReadWriteLock& lock) : m_Lock(lock) { m_Lock.lockForRead(); }
    ~CReadLockScope() { m_Lock.unlock(); }
    CReadLockScope(const CReadLockScope&) = delete;
    CReadLockScope& operator=(const CReadLockScope&) = delete;

private:
    const CReadWriteLock& m_Lock;
};

void assertConnected(bool connect_result)
{
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

} // namespace

CGuiVersionStatusCache::CGuiVersionStatusCache()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    if (board) {
        assertConnected(connect(board, &CSwitchBoard::doSpaceModified, this, &CGuiVersionStatusCache::onSpaceChanged));
        assertConnected(connect(board, &CSwitchBoard::fileVersionCommented, this,
                                &CGuiVersionStatusCache::onFileVersionCommented));
        assertConnected(connect(board, &CSwitchBoard::fileVersionUncommented, this,
                                &CGuiVersionStatusCache::onFileVersionUncomment));
        assertConnected(connect(board, &CSwitchBoard::fileCommentsDeleted, this,
                                &CGuiVersionStatusCache::onFileCommentsDeleted));
        assertConnected(
            connect(board, &CSwitchBoard::spaceCommented, this, &CGuiVersionStatusCache::onSpaceCommented));
        assertConnected(
            connect(board, &CSwitchBoard::spaceUncommented, this, &CGuiVersionStatusCache::onSpaceUncommented));
        assertConnected(connect(board, &CSwitchBoard::spaceCommentsDeleted, this,
                                &CGuiVersionStatusCache::onSpaceCommentsDeleted));
        assertConnected(connect(board, &CSwitchBoard::fileVersionPublished, this,
                                &CGuiVersionStatusCache::onFileVersionPublished));
        assertConnected(connect(board, &CSwitchBoard::fileVersionPublishMetaChanged, this,
                                &CGuiVersionStatusCache::onFileVersionPublishMetaChanged));
        // The relay carries no fourth argument: an unpublished version's
        // expiry entry always goes with it.
        assertConnected(connect(board, SIGNAL(fileVersionUnpublished(quint32, quint32, quint32)), this,
                                SLOT(onFileVersionUnpublished(quint32, quint32, quint32))));
        // Made before the Spaces are loaded (at boot), the cache starts
        // empty: an idle Space sends no modification notice, so all of them
        // are loaded once the Space manager has read them.
        assertConnected(connect(board, &CSwitchBoard::doSpaceManagerInitialized, this,
                                &CGuiVersionStatusCache::onSpacesLoaded));
    } else {
        klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    if (CSpaceManager::exists())
        refreshPublishedAndCommentedInfos(sSpaceManager()->getAllSpaceIDs());
}

void CGuiVersionStatusCache::onSpacesLoaded()
{
    if (CSpaceManager::exists())
        refreshPublishedAndCommentedInfos(sSpaceManager()->getAllSpaceIDs());
}

void CGuiVersionStatusCache::onSpaceChanged(quint32 spaceID)
{
    refreshPublishedAndCommentedInfos(QSet<quint32>{spaceID});
}

void CGuiVersionStatusCache::refreshPublishedAndCommentedInfos(const QSet<quint32>& spaceIDs)
{
    if (CTask::s_AppState.load() != 0)
        return;
    CDatabaseLock databaseLock;
    CWriteLocker locker(&m_Lock);

    for (const quint32 spaceID : spaceIDs) {
        m_Comments.remove(spaceID);
        const auto space = m_PublishedVersions.constFind(spaceID);
        if (space != m_PublishedVersions.constEnd()) {
            for (const VersionPublications& versions : *space) {
                for (const CDBPublishedVersion& publication : versions) {
                    const QDateTime expiry = publication.getExpiryTime();
                    if (expiry.isValid())
                        removeFromPublishExpiryTimes(spaceID, publication.getFileID(), publication.getVersionID(),
                                                     expiry);
                }
            }
        }
        m_PublishedVersions.remove(spaceID);
    }
    if (spaceIDs.isEmpty())
        return;

    const QList<unsigned int> ids = spaceIDs.values();
    CDBAPI api;
    CDBQuery comments = api.getCommentsBySpaceIDs(ids, CDBGlobal::LIMIT_None, 0);
    while (comments.next()) {
        if (comments.valueAsUInt(QStringLiteral("DeleterID"), nullptr, true) != 0)
            continue;
        addComment(comments.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true),
                   comments.valueAsUInt(QStringLiteral("FileID"), nullptr, true),
                   comments.valueAsUInt(QStringLiteral("VersionID"), nullptr, true),
                   comments.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    }

    const QList<CDBPublishedVersion> publications =
        CDBPublishedVersion::getList(api.getPublishBySpaceIDs(ids, CDBGlobal::LIMIT_None, 0));
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString userName = account ? account->getRegUserName() : QString();
    for (const CDBPublishedVersion& publication : publications) {
        // Decrypted once here and kept in the record's shared data, so
        // that readers of the cached copy never decrypt.
        publication.getPlainKey(userName);
        publication.getPlainShortUrlPath(userName);
        // A version has one row at most; should a second appear, its
        // predecessor's expiry must not outlive it.
        forgetHeldExpiry(publication.getSpaceID(), publication.getFileID(), publication.getVersionID());
        storePublication(publication);
    }
}

void CGuiVersionStatusCache::removeFromPublishExpiryTimes(quint32 spaceID, quint32 fileID, quint32 versionID,
                                                          const QDateTime& time)
{
    CWriteLocker locker(&m_Lock);
    const CSpaceFileVersionID id{spaceID, fileID, versionID};
    for (auto it = m_PublishExpiryTimes.find(time); it != m_PublishExpiryTimes.end() && it.key() == time; ++it) {
        if (it.value() == id) {
            m_PublishExpiryTimes.erase(it);
            return;
        }
    }
}

void CGuiVersionStatusCache::checkPublishExpiryTimes()
{
    CWriteLocker locker(&m_Lock);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    while (!m_PublishExpiryTimes.isEmpty() && !(now < m_PublishExpiryTimes.firstKey())) {
        const CSpaceFileVersionID id = m_PublishExpiryTimes.first();
        m_PublishExpiryTimes.erase(m_PublishExpiryTimes.begin());
        onFileVersionUnpublished(id.spaceID, id.fileID, id.versionID, false);
    }
}

const CDBPublishedVersion* CGuiVersionStatusCache::heldPublication(quint32 spaceID, quint32 fileID,
                                                                   quint32 versionID) const
{
    const auto space = m_PublishedVersions.constFind(spaceID);
    if (space == m_PublishedVersions.constEnd())
        return nullptr;
    const auto file = space->constFind(fileID);
    if (file == space->constEnd())
        return nullptr;
    const auto version = file->constFind(versionID);
    return version == file->constEnd() ? nullptr : &*version;
}

void CGuiVersionStatusCache::storePublication(const CDBPublishedVersion& publishedVersion)
{
    const quint32 spaceID = publishedVersion.getSpaceID();
    const quint32 fileID = publishedVersion.getFileID();
    const quint32 versionID = publishedVersion.getVersionID();
    m_PublishedVersions[spaceID][fileID].insert(versionID, publishedVersion);
    const QDateTime expiry = publishedVersion.getExpiryTime();
    if (expiry.isValid())
        m_PublishExpiryTimes.insert(expiry, CSpaceFileVersionID{spaceID, fileID, versionID});
}

void CGuiVersionStatusCache::forgetHeldExpiry(quint32 spaceID, quint32 fileID, quint32 versionID)
{
    const CDBPublishedVersion* held = heldPublication(spaceID, fileID, versionID);
    if (!held)
        return;
    const QDateTime expiry = held->getExpiryTime();
    if (expiry.isValid())
        removeFromPublishExpiryTimes(spaceID, fileID, versionID, expiry);
}

bool CGuiVersionStatusCache::hasPublishedVersions(quint32 spaceID)
{
    checkPublishExpiryTimes();
    CWriteLocker locker(&m_Lock);
    const auto space = m_PublishedVersions.constFind(spaceID);
    if (space == m_PublishedVersions.constEnd())
        return false;
    for (const VersionPublications& versions : *space) {
        if (!versions.isEmpty())
            return true;
    }
    return false;
}

bool CGuiVersionStatusCache::hasPublishedVersion(quint32 spaceID, quint32 fileID)
{
    return getPublishedVersionCount(spaceID, fileID) > 0;
}

int CGuiVersionStatusCache::getPublishedVersionCount(quint32 spaceID, quint32 fileID)
{
    checkPublishExpiryTimes();
    CWriteLocker locker(&m_Lock);
    const auto space = m_PublishedVersions.constFind(spaceID);
    if (space == m_PublishedVersions.constEnd())
        return 0;
    return space->value(fileID).size();
}

bool CGuiVersionStatusCache::isVersionPublished(quint32 spaceID, quint32 fileID, quint32 versionID)
{
    checkPublishExpiryTimes();
    CWriteLocker locker(&m_Lock);
    return heldPublication(spaceID, fileID, versionID) != nullptr;
}

CDBPublishedVersion CGuiVersionStatusCache::getPublishedVersionInfo(quint32 spaceID, quint32 fileID,
                                                                    quint32 versionID)
{
    checkPublishExpiryTimes();
    CWriteLocker locker(&m_Lock);
    const CDBPublishedVersion* held = heldPublication(spaceID, fileID, versionID);
    return held ? *held : CDBPublishedVersion::s_Empty;
}

bool CGuiVersionStatusCache::hasCommentedVersion(quint32 spaceID, quint32 fileID) const
{
    CReadLockScope locker(m_Lock);
    const auto space = m_Comments.constFind(spaceID);
    if (space == m_Comments.constEnd())
        return false;
    const auto file = space->constFind(fileID);
    if (file == space->constEnd())
        return false;
    for (const QSet<quint32>& comments : *file) {
        if (!comments.isEmpty())
            return true;
    }
    return false;
}

bool CGuiVersionStatusCache::hasSpaceComments(quint32 spaceID) const
{
    return isVersionCommented(spaceID, 0, 0);
}

bool CGuiVersionStatusCache::isVersionCommented(quint32 spaceID, quint32 fileID, quint32 versionID) const
{
    CReadLockScope locker(m_Lock);
    const auto space = m_Comments.constFind(spaceID);
    if (space == m_Comments.constEnd())
        return false;
    const auto file = space->constFind(fileID);
    if (file == space->constEnd())
        return false;
    const auto version = file->constFind(versionID);
    return version != file->constEnd() && !version->isEmpty();
}

void CGuiVersionStatusCache::addComment(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID)
{
    m_Comments[spaceID][fileID][versionID].insert(commentID);
}

void CGuiVersionStatusCache::removeComment(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID)
{
    auto space = m_Comments.find(spaceID);
    if (space == m_Comments.end())
        return;
    auto file = space->find(fileID);
    if (file == space->end())
        return;
    auto version = file->find(versionID);
    if (version == file->end())
        return;
    version->remove(commentID);
    if (!version->isEmpty())
        return;
    file->erase(version);
    if (!file->isEmpty())
        return;
    space->erase(file);
    if (space->isEmpty())
        m_Comments.erase(space);
}

void CGuiVersionStatusCache::removeFileComments(quint32 spaceID, quint32 fileID)
{
    auto space = m_Comments.find(spaceID);
    if (space == m_Comments.end() || !space->contains(fileID))
        return;
    space->remove(fileID);
    if (space->isEmpty())
        m_Comments.erase(space);
}

void CGuiVersionStatusCache::onFileVersionCommented(quint32 spaceID, quint32 fileID, quint32 versionID,
                                                    quint32 commentID)
{
    CWriteLocker locker(&m_Lock);
    addComment(spaceID, fileID, versionID, commentID);
}

void CGuiVersionStatusCache::onFileVersionUncomment(quint32 spaceID, quint32 fileID, quint32 versionID,
                                                    quint32 commentID)
{
    CWriteLocker locker(&m_Lock);
    removeComment(spaceID, fileID, versionID, commentID);
}

void CGuiVersionStatusCache::onFileCommentsDeleted(quint32 spaceID, quint32 fileID)
{
    CWriteLocker locker(&m_Lock);
    removeFileComments(spaceID, fileID);
}

void CGuiVersionStatusCache::onSpaceCommented(quint32 spaceID, quint32 commentID)
{
    CWriteLocker locker(&m_Lock);
    addComment(spaceID, 0, 0, commentID);
}

void CGuiVersionStatusCache::onSpaceUncommented(quint32 spaceID, quint32 commentID)
{
    CWriteLocker locker(&m_Lock);
    removeComment(spaceID, 0, 0, commentID);
}

void CGuiVersionStatusCache::onSpaceCommentsDeleted(quint32 spaceID)
{
    CWriteLocker locker(&m_Lock);
    removeFileComments(spaceID, 0);
}

void CGuiVersionStatusCache::onFileVersionPublished(const CDBPublishedVersion& publishedVersion)
{
    CWriteLocker locker(&m_Lock);
    // Publishing again replaces the record; the earlier expiry must go with
    // it, or the version would be unpublished at the old time.
    forgetHeldExpiry(publishedVersion.getSpaceID(), publishedVersion.getFileID(), publishedVersion.getVersionID());
    storePublication(publishedVersion);
}

void CGuiVersionStatusCache::onFileVersionPublishMetaChanged(const CDBPublishedVersion& publishedVersion)
{
    CWriteLocker locker(&m_Lock);
    // The new record replaces the held one, so that its expiry entry and the
    // record getPublishedVersionInfo hands out agree.
    forgetHeldExpiry(publishedVersion.getSpaceID(), publishedVersion.getFileID(), publishedVersion.getVersionID());
    storePublication(publishedVersion);
}

void CGuiVersionStatusCache::onFileVersionUnpublished(quint32 spaceID, quint32 fileID, quint32 versionID,
                                                      bool removeExpiryTime)
{
    CWriteLocker locker(&m_Lock);
    if (removeExpiryTime)
        forgetHeldExpiry(spaceID, fileID, versionID);
    auto space = m_PublishedVersions.find(spaceID);
    if (space == m_PublishedVersions.end())
        return;
    auto file = space->find(fileID);
    if (file == space->end())
        return;
    file->remove(versionID);
    if (!file->isEmpty())
        return;
    space->erase(file);
    if (space->isEmpty())
        m_PublishedVersions.erase(space);
}
