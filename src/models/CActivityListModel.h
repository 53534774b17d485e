// The activity feed as a list for the QML window: group rows (one kind of
// activity on one day) and, under each group the user opened, its detail
// rows. The model decides what is wanted (mode, Space, member, file,
// search, day interval, open groups), puts it into a CActivityFetchKey and
// lets CActivityModelDataFetcher compute the rows on FETCH. The combined
// transfer-and-activity list makes one as its activity section.
//
// The Role enumeration is also the key set of the rows the feed builds for
// the e-mail notifications and the local API; the feed names the roles
// through this header, so their values never change. Main thread only.
#pragma once

#include "core/CActivityID.h"
#include "models/CActivityFetchKey.h"
#include "models/CDataListModel.h"
#include "models/CTransferActivityListModel.h"

#include <QDateTime>
#include <QMultiHash>
#include <QSet>
#include <QString>

#include <functional>

class CActivityListModel : public CDataListModel
{
    Q_OBJECT

    Q_PROPERTY(uint newActivitiesCount READ newActivitiesCount NOTIFY newActivitiesCountChanged)
    Q_PROPERTY(QDateTime minActivityViewDateTime READ minActivityViewDateTime WRITE setMinActivityViewDateTime NOTIFY
                   minActivityViewDateTimeChanged)
    Q_PROPERTY(QDateTime maxActivityViewDateTime READ maxActivityViewDateTime WRITE setMaxActivityViewDateTime NOTIFY
                   maxActivityViewDateTimeChanged)
    Q_PROPERTY(QDateTime minActivityDateTime READ minActivityDateTime NOTIFY minActivityDateTimeChanged)
    Q_PROPERTY(uint activityResultCount READ activityResultCount NOTIFY activityResultCountChanged)
    Q_PROPERTY(CTransferActivityListModel::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(uint spaceID READ spaceID WRITE setSpaceID NOTIFY spaceIDChanged)
    Q_PROPERTY(QString spaceName READ spaceName WRITE setSpaceName NOTIFY spaceNameChanged)
    Q_PROPERTY(uint userID READ userID WRITE setUserID NOTIFY userIDChanged)
    Q_PROPERTY(uint addressID READ addressID WRITE setAddressID NOTIFY addressIDChanged)
    Q_PROPERTY(uint fileID READ fileID WRITE setFileID NOTIFY fileIDChanged)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)

public:
    // GroupTimestamp stands before Timestamp but has the higher number.
    enum Role {
        ActivityID = 5,
        Type = 6,
        IconUrl = 7,
        GroupTimestamp = 9,
        Timestamp = 8,
        DateSectionString = 10,
        TimeString = 11,
        DateTimeString = 12,
        SpaceName = 13,
        Message = 14,
        MessageElideMode = 15,
        GroupMessage = 16,
        DetailCount = 17,
        IsOpen = 18,
        IsOpenRequested = 19,
        IsDetail = 20,
        SubMessage = 21,
        SubMessageElideMode = 22,
        HasSubDetail = 23,
    };
    Q_ENUM(Role)

    // Which end of the interval the view's date picker edits.
    enum DateSelection { MinDate = 0, MaxDate = 1 };
    Q_ENUM(DateSelection)

    // Bits of the type filter: the values of CActivities::FilterType.
    enum ActivityFilter {
        NoFilter = 0,
        ConflictAndErrorFilter = 1,
        InvitationAndMemberFilter = 2,
        FileAndVersionFilter = 4,
        CommentFilter = 8,
        PublishFilter = 16,
    };
    Q_ENUM(ActivityFilter)

    // The user filter: the values of CActivities::UserFilter.
    enum ActivityUserFilter {
        NoUserFilter = 0,
        MyUserFilter = 1,
        OthersUserFilter = 2,
        SpaceMemberFilter = 3,
        UserAddressFilter = 4,
    };
    Q_ENUM(ActivityUserFilter)

    CActivityListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                       QObject* parent = nullptr);
    ~CActivityListModel() override;

    using CDataListModel::refresh;
    using CDataListModel::refreshThrottled;

    // "Now" for the interval, the midnight roll-over and the export: the
    // system clock unless a test installs another. Returns the one before.
    // The meta types of the list and the uncreatable QML type
    // "ActivityListModel" 1.0 of "com.keldarine.activitylistmodel", whose
    // enumerations the screens read; once, before the QML engine loads.
    static void registerQmlTypes();

    using Clock = std::function<QDateTime()>;
    static Clock setClock(Clock clock);
    static QDateTime currentDateTime(); // local time

    // ---- Properties ----
    uint newActivitiesCount() const;
    QDateTime minActivityViewDateTime() const { return m_MinActivityViewDateTime; }
    void setMinActivityViewDateTime(const QDateTime& dt);
    QDateTime maxActivityViewDateTime() const { return m_MaxActivityViewDateTime; }
    void setMaxActivityViewDateTime(const QDateTime& dt);
    QDateTime minActivityDateTime() const { return m_MinActivityDateTime; }
    Q_INVOKABLE uint activityResultCount() const { return m_ActivityResultCount; }
    CTransferActivityListModel::Mode mode() const { return m_Mode; }
    void setMode(CTransferActivityListModel::Mode mode);
    uint spaceID() const { return m_SpaceID; }
    void setSpaceID(uint spaceID);
    QString spaceName() const { return m_SpaceName; }
    void setSpaceName(const QString& spaceName);
    uint userID() const { return m_UserID; }
    void setUserID(uint userID);
    uint addressID() const { return m_AddressID; }
    void setAddressID(uint addressID);
    uint fileID() const { return m_FileID; }
    void setFileID(uint fileID);
    QString filePath() const { return m_FilePath; }
    void setFilePath(const QString& filePath);
    QString fileName() const { return m_FileName; }
    void setFileName(const QString& fileName);

    // ---- The item model: sections are days ----
    QVariant data(const QModelIndex& index, int role) const override;

    // ---- Order ----
    int sortRole() const override;
    CRowSorter rowSorter(int sortRole, Qt::SortOrder order) const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

    // ---- From QML ----
    Q_INVOKABLE void updateLastViewTime();
    Q_INVOKABLE void activityClicked(CModelData item);
    Q_INVOKABLE void activityOpened(CModelData item);
    Q_INVOKABLE void activityClosed(CModelData item);
    Q_INVOKABLE void resetActivityViewInterval();
    Q_INVOKABLE QDateTime maxActivityDateTime() const { return currentDateTime(); }
    Q_INVOKABLE QString activityDateIntervalString() const;
    Q_INVOKABLE void exportSpaceActivities(uint spaceID, QString spaceName, QDateTime spaceCreationTime);

    // The key of a full fetch for this selection, with the open groups of
    // the Space (all of them for Space 0), each once.
    CActivityFetchKey mkFetchKey(CActivityFetchKey::ActivityFetchMode fetchMode, uint spaceID, uint userID,
                                 uint addressID, uint fileID);
    // The UTC days a fetch of this mode covers; (0, 0) for a Space that is gone.
    JulianDayRange getFetchRange(CActivityFetchKey::ActivityFetchMode fetchMode, uint spaceID) const;
    // The open groups, by Space ID; a group may stand in it more than once.
    const QMultiHash<quint32, CActivityID>& openActivities() const { return m_OpenActivities; }

    // The proposed file of a Space's export in this folder at this time:
    // the Space name's path separators, control characters and a leading
    // dot become "_", so another member's name cannot move the file.
    static QString proposedExportFile(const QString& folder, const QString& spaceName, const QDateTime& now);

signals:
    void newActivitiesCountChanged(uint count);
    void minActivityViewDateTimeChanged(QDateTime dt);
    void minActivityDateTimeChanged(QDateTime dt);
    void maxActivityViewDateTimeChanged(QDateTime dt);
    void activityResultCountChanged(uint activtyResultCount);
    void modeChanged(CTransferActivityListModel::Mode mode);
    void spaceIDChanged(uint spaceID);
    void spaceNameChanged(QString spaceName);
    void userIDChanged(uint userID);
    void addressIDChanged(uint addressID);
    void fileIDChanged(uint fileID);
    void filePathChanged(QString filePath);
    void fileNameChanged(QString fileName);

    void showUser(uint spaceID, bool isInactiveScreen, uint userID);
    void showAddress(uint addressID);
    void showSpaceComment(uint spaceID, bool isInactiveScreen, bool isInTrash, uint commentID);
    void showFileVersionComment(uint spaceID, bool isInactiveScreen, bool isInTrash, uint fileID, uint versionID,
                                uint commentID, QVariantList pathComponents);
    void showFileVersion(uint spaceID, bool isInactiveScreen, bool isInTrash, uint fileID, uint versionID,
                         QVariantList pathComponents);
    void showFileVersionInformation(uint spaceID, bool isInactiveScreen, bool isInTrash, uint fileID,
                                    uint versionID, QVariantList pathComponents);
    void showSpaceInfo(uint spaceID, bool isInactiveScreen, bool isInTrash);
    void showProfile();
    void showSettings();

public slots:
    void init() override;
    void clear() override;
    bool onNewData(CFetchResult fetchResult) override;
    void refresh() override;
    void refreshThrottled() override;
    void refreshThrottled(const QList<QVariant>& ids) override;
    void onSettingChanged(int id);
    void onSettingsReset();

protected slots:
    void onCacheUpdated(JulianDayRange updatedRange);
    void onStartSearch() override;
    void onCurrentDateChanged(QDate old);
    void onSystemTimeChanged();
    void onSpaceModified(uint spaceID);
    void onSpacesRead();

private:
    // Global and user lists read every Space that is not archived.
    bool readsAllSpaces() const;
    // A throttled full fetch when the Space now belongs to the Spaces such
    // a list reads and did not in the last fetch, or the other way round.
    void refreshWhenSpaceSetChanged(uint spaceID);
    CActivityFetchKey mkCurrentFetchKey();
    // Drops the open groups of days outside the shown interval.
    void refreshOpenedActivities();
    static int viewIntervalDays();
    static QDateTime intervalStart(const QDate& today, int days);
    void setMinActivityDateTime(const QDateTime& dt);
    void setActivityResultCount(uint count);

    QDateTime m_MinActivityViewDateTime;
    QDateTime m_MaxActivityViewDateTime;
    QDateTime m_MinActivityDateTime;
    uint m_ActivityResultCount = 0;
    QMultiHash<quint32, CActivityID> m_OpenActivities;
    // The Spaces the last full fetch read.
    QSet<unsigned int> m_FetchedSpaceIDs;
    CTransferActivityListModel::Mode m_Mode = CTransferActivityListModel::Global;
    uint m_SpaceID = 0;
    uint m_UserID = 0;
    uint m_AddressID = 0;
    uint m_FileID = 0;
    QString m_SpaceName;
    QString m_FilePath;
    QString m_FileName;
};
