// Whether a file version is published or commented, answered from memory:
// the file and version views, the local API and the shell overlays ask for
// every row they build, so no answer may cost a query. Per Space the cache
// holds the active publications and the IDs of the comments not deleted,
// loaded at creation and for all Spaces once the Space manager has loaded
// them, and again for one Space whenever it is reported modified; in between it follows the switchboard's publish and comment
// notifications. A publication with an expiry time leaves by itself: each
// question about publications first drops those whose time has passed, so
// no timer is needed.
//
// Lock order: the database lock before m_Lock. Only the refresh reads the
// database; it takes both in that order.
#pragma once

#include "core/CLocking.h"
#include "db/CDBPublishedVersion.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QDateTime>
#include <QHash>
#include <QMultiMap>
#include <QObject>
#include <QSet>

class CGuiVersionStatusCache : public QObject, protected CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CGuiVersionStatusCache)

public:
    struct CSpaceFileVersionID
    {
        quint32 spaceID = 0;
        quint32 fileID = 0;
        quint32 versionID = 0;
        bool operator==(const CSpaceFileVersionID& other) const
        {
            return spaceID == other.spaceID && fileID == other.fileID && versionID == other.versionID;
        }
    };

    // Reloads the comments and publications of the given Spaces; nothing
    // while the program is stopping.
    void refreshPublishedAndCommentedInfos(const QSet<quint32>& spaceIDs);
    // Drops the publications whose expiry time is now or earlier.
    void checkPublishExpiryTimes();
    // Removes the one expiry entry of the version at that time, if any.
    void removeFromPublishExpiryTimes(quint32 spaceID, quint32 fileID, quint32 versionID, const QDateTime& time);

    // The publication questions drop expired publications first.
    bool hasPublishedVersions(quint32 spaceID);
    bool hasPublishedVersion(quint32 spaceID, quint32 fileID);
    int getPublishedVersionCount(quint32 spaceID, quint32 fileID);
    bool isVersionPublished(quint32 spaceID, quint32 fileID, quint32 versionID);
    // The held record, or the empty record when the version is not published.
    CDBPublishedVersion getPublishedVersionInfo(quint32 spaceID, quint32 fileID, quint32 versionID);

    bool hasCommentedVersion(quint32 spaceID, quint32 fileID) const;
    // Comments on the Space itself sit under file 0, version 0.
    bool hasSpaceComments(quint32 spaceID) const;
    bool isVersionCommented(quint32 spaceID, quint32 fileID, quint32 versionID) const;

public slots:
    // Every Space the manager knows, read again.
    void onSpacesLoaded();
    void onSpaceChanged(quint32 spaceID);
    void onFileVersionCommented(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID);
    void onFileVersionUncomment(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID);
    void onFileCommentsDeleted(quint32 spaceID, quint32 fileID);
    void onSpaceCommented(quint32 spaceID, quint32 commentID);
    void onSpaceUncommented(quint32 spaceID, quint32 commentID);
    void onSpaceCommentsDeleted(quint32 spaceID);
    void onFileVersionPublished(const CDBPublishedVersion& publishedVersion);
    void onFileVersionPublishMetaChanged(const CDBPublishedVersion& publishedVersion);
    void onFileVersionUnpublished(quint32 spaceID, quint32 fileID, quint32 versionID, bool removeExpiryTime = true);

protected:
    // Only the holder creates the instance (and tests their own).
    CGuiVersionStatusCache();

private:
    using VersionComments = QHash<quint32, QSet<quint32>>;
    using FileComments = QHash<quint32, VersionComments>;
    using VersionPublications = QHash<quint32, CDBPublishedVersion>;
    using FilePublications = QHash<quint32, VersionPublications>;

    // The held record of the version, or null. Under m_Lock.
    const CDBPublishedVersion* heldPublication(quint32 spaceID, quint32 fileID, quint32 versionID) const;
    // Stores the record and schedules its expiry. Under m_Lock for writing.
    void storePublication(const CDBPublishedVersion& publishedVersion);
    // Removes the expiry entry of the held record of the same version.
    void forgetHeldExpiry(quint32 spaceID, quint32 fileID, quint32 versionID);
    void addComment(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID);
    void removeComment(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID);
    void removeFileComments(quint32 spaceID, quint32 fileID);

    QHash<quint32, FileComments> m_Comments;
    QHash<quint32, FilePublications> m_PublishedVersions;
    QMultiMap<QDateTime, CSpaceFileVersionID> m_PublishExpiryTimes;
    // Guards the three members above; recursive for writing, as the expiry
    // check unpublishes under the lock it already holds.
    CReadWriteLock m_Lock;
};
