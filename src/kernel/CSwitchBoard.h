// The process-wide relay of change notifications. Producers on any thread
// connect their own signal, queued, to the switchboard's signal of the same
// name; consumers connect the switchboard's signals to their slots. Producers
// and consumers never know each other, and every notification reaches its
// consumer on the consumer's own thread. The switchboard lives in the main
// thread and holds no state: its members are signals only.
#pragma once

#include "RegServerCom/CInviteMember.h"
#include "core/CNetworkState.h"
#include "db/CDBFile.h"
#include "db/CDBInbox.h"
#include "db/CDBPublishedVersion.h"
#include "db/CDBVersion.h"
#include "misc/CPath.h"
#include "core/CSoftLocks.h"
#include "kernel/CPhrase.h"
#include "kernel/CSingleton.h"
#include "sync/CDelayedEventManager.h"

#include <QDate>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

// A range of UTC Julian days, first and last inclusive; (0, 0) is no range.
typedef QPair<qint64, qint64> JulianDayRange;
// IDs of version records.
typedef QList<quint32> CVersionIDList;

class CSwitchBoard : public QObject
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CSwitchBoard)

protected:
    CSwitchBoard();
    ~CSwitchBoard() override;

private:
    // Registers the value types that travel through the signals, so that
    // queued connections can carry them.
    bool initialize();
    void finalize();

signals:
    // Users, members and the address book
    void doUserAdded(quint32, quint32);
    void doUserModified(quint32 userSpaceID, quint32 userID);
    void doUserRemoved(quint32, quint32);
    void doProfileChanged();
    void doAddressAdded(quint32);
    void doAddressUpdated(quint32);

    // Spaces
    void doSpaceManagerInitialized();
    void doSpaceAdded(quint32);
    void doSpaceModified(quint32);
    void doNewActivities(quint32);
    void doSpaceDeletedOnServer(quint32 space_id);
    void doSpaceDeleted(quint32 spaceID);
    void doSpacesNotFound();
    void doSpaceTrafficOrUsageNearMaximum(quint32 spaceID, quint64 dtrafl, quint64 dtrafu, quint64 ddiscl, quint64 ddiscu);
    void spaceMetaDataChanged(quint32 space_id);
    void spaceSettingsChanged();
    void hostInfoChanged();
    void doDepotChanged();
    void virtualSpaceChanged(quint32 spaceID, bool isVirtual);
    void snapshotRequested(bool on);
    void snapshotInProgress(bool on);
    void recoverToPointInTimeSnapshotRequested(bool on);
    void pointInTimeRecoverySnapshotsChanged(quint32 space_id);
    void delayedVersionCountChanged(quint32 spaceID, quint32 count);
    void trashContentChanged(quint32 spaceID);
    void softLockSet(quint32 spaceID, CSoftLock lock);
    void softLockRemoved(quint32 spaceID, CSoftLock lock);

    // Account, registration server and device
    void doRegistrationStatusChanged();
    void doGetPreLoginSettingsForChangedRegistrationStatus();
    void doRegistrationChanged();
    void doRegEmailChanged(const QString&);
    void doUpdateAvailableChanged();
    void doClientVersionExpired();
    void doUserDeactivated();
    void doUserReactivated();
    void doDeviceWipeOut();
    void doDeviceWipeOutFinished();
    void doRefreshBanners();
    void superPinStateChanged();
    void onceOffLoginChanged();
    void doSyncNowDone();

    // Invitations
    void doNoNewInvitation();
    void doGotNewInvitation(bool newInvitation);
    void doInvitationDeleted();
    void unreadInvitationsCountChanged(quint32 count);
    void doInvitationFailed(quint32 spaceID, const QString& identity, const QString& message);
    // A look-up of a user to invite ended: the phrase of a failure (empty
    // when none) and the users found.
    void doInviteUserSearchDone(const QString& value, const CPhrase& error, const CInviteMemberList& members);

    // Files, versions and the version cache
    void currentArchiveSizeChanged();
    void versionEntryChanged(const CDBVersion& entry);
    void versionArchivedChanged(const CDBVersion& entry);
    void versionOfflineArchivedChanged(const CDBVersion& entry);
    void fileEntryChanged(const CDBFile& entry);
    void newFileVersionReceived(const CDBFile& file, const CDBVersion& version);
    void fileUnpurged(const CDBFile& entry, const CPath& fileSystemPathAndName);
    void filePurged(const CDBFile& entry, const CPath& fileSystemPathAndName);
    void inboxEntryChanged(const CDBInbox& inbox, const CDBFile& inboxDir);
    void userRequestedCleanupFinished();
    void fileVersionImported(quint32 fileID, const QString& fileName, const QString& importPathAndName);
    void fileDelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                     CDelayedEventManager::FileDelayType delayType);
    void fileUndelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                       CDelayedEventManager::FileDelayType delayType);
    void fileAllUndelayed(quint32 spaceID, CDelayedEventManager::FileDelayType delayType);
    void readConfirmationsChanged(quint32 spaceID, const CVersionIDList& versionIDs);

    // Comments and published versions
    void fileVersionCommented(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID);
    void fileVersionUncommented(quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID);
    void fileCommentsDeleted(quint32 spaceID, quint32 fileID);
    void spaceCommented(quint32 spaceID, quint32 commentID);
    void spaceUncommented(quint32 spaceID, quint32 commentID);
    void spaceCommentsDeleted(quint32 spaceID);
    void fileVersionUnpublished(quint32 spaceID, quint32 fileID, quint32 versionID);
    void fileVersionPublished(const CDBPublishedVersion& publishedVersion);
    void fileVersionPublishMetaChanged(const CDBPublishedVersion& publishedVersion);

    // Events generated for the user interface and the local API
    void doGuiEventProcessingStarted(const QByteArray& eventGroupGlobalID, quint32 guiEventID, const QString& displayInfo);
    void doGuiEventProcessingFinished(const QByteArray& eventGroupGlobalID, quint32 guiEventID, bool result);
    void doGuiEventProcessingWaitForDownload(const QByteArray& eventGroupGlobalID, quint32 guiEventID);
    void doGuiEventGroupProcessingFinished(const QByteArray& eventGroupGlobalID, bool result);

    // Activities and notifications
    void cacheUpdated(const JulianDayRange& updatedRange);
    void newNotifications(const JulianDayRange& range);
    void newActivitiesCountChanged(quint32 count);
    // The feed holds new or changed entries of the Space (after its refresh).
    void spaceActivitiesChanged(quint32 spaceID);
    void notificationSettingsChanged();
    void immediateEmailNotificationSettingsChanged();
    void dailyEmailNotificationSettingsChanged();
    void dailyEmailQuotaExceeded();
    void showSystemTrayMessage(const QString& title, const QString& msg);

    // Settings, network and the local system
    void settingChanged(int id);
    void settingsReset();
    void networkSettingsChanged();
    void doSyncStateChanged(CNetworkState::ESyncState);
    void doRegserverStateChanged(CNetworkState::ENetworkState state);
    void proxySettingsChanged();
    void doProxyAuthenticationRequired(const QNetworkProxy& proxy, const QString& realm);
    void syncNetworkConnectionSettingChanged();
    void downloadNetworkConnectionSettingChanged();
    void appDataErrorsChanged();
    void diskFreeSpaceWarningsChanged();
    void systemTimeChanged();
    void currentDateChanged(const QDate& old);
    void timeZoneChanged();
    void darkModeChanged();
    void landscapeModeChanged(bool on);

    // User-interface shell, incoming URLs and the mounted file system
    void initializeDataModels();
    void setCurrentScreen(const QString& currentScreen);
    void incomingUrlReceived(const QUrl& url);
    void fileUrlToImport(const QUrl& url);
    void fileUrlsToImport(const QList<QUrl>& urls);
    void menuAction(quint32, quint32, const QString&);
    void mountFileSystemChanged(bool on);
    void fuseStarted();
    void fuseNotAvailable();

};
