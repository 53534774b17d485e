// The activities screen's one list: running transfers first, the activity
// feed below them, both always in the same view mode and on the same Space.
// The view modes and section numbers are declared here because the activity
// list, its fetch key, its click handling and the transfer list all speak in
// them. The model keeps no rows of its own: it sets mode and Space of both
// sections, shows the activity section's interval, counts and filters as
// its own, hands each row action to the section named and passes on the
// sections' requests to show something. Main thread, except
// getSpaceRootFileID.
#pragma once

#include "models/CSectionListModel.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

class CActivityListModel;
class CTransferListModel;

class CTransferActivityListModel : public CSectionListModel
{
    Q_OBJECT
    Q_PROPERTY(quint32 newActivitiesCount READ newActivitiesCount NOTIFY newActivitiesCountChanged)
    Q_PROPERTY(QDateTime minActivityViewDateTime READ minActivityViewDateTime WRITE setMinActivityViewDateTime NOTIFY
                   minActivityViewDateTimeChanged)
    Q_PROPERTY(QDateTime maxActivityViewDateTime READ maxActivityViewDateTime WRITE setMaxActivityViewDateTime NOTIFY
                   maxActivityViewDateTimeChanged)
    Q_PROPERTY(QDateTime minActivityDateTime READ minActivityDateTime NOTIFY minActivityDateTimeChanged)
    Q_PROPERTY(quint32 activityResultCount READ activityResultCount NOTIFY activityResultCountChanged)
    Q_PROPERTY(CTransferActivityListModel::Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(quint32 spaceID READ spaceID WRITE setSpaceID NOTIFY spaceIDChanged)
    Q_PROPERTY(QString spaceName READ spaceName WRITE setSpaceName NOTIFY spaceNameChanged)
    Q_PROPERTY(quint32 userID READ userID WRITE setUserID NOTIFY userIDChanged)
    Q_PROPERTY(quint32 addressID READ addressID WRITE setAddressID NOTIFY addressIDChanged)
    Q_PROPERTY(quint32 fileID READ fileID WRITE setFileID NOTIFY fileIDChanged)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QString fileName READ fileName WRITE setFileName NOTIFY fileNameChanged)
    Q_PROPERTY(bool waitsForLogin READ waitsForLogin NOTIFY waitsForLoginChanged)

public:
    // What the combined list shows. The transfer section is enabled in the
    // first three modes only; the activity fetch key uses the same numbers.
    enum Mode {
        Global = 0,              // everything of all Spaces
        SingleSpace = 1,         // one Space
        SingleSpaceUnViewed = 2, // one Space, only what came since the user last looked
        SpaceMember = 3,         // one member's activities in one Space
        User = 4,                // one user's activities in all Spaces
        File = 5,                // one file's activities
    };
    Q_ENUM(Mode)

    enum SectionIndex { TransferModelIndex = 0, ActivityModelIndex = 1 };
    Q_ENUM(SectionIndex)

    // With initOnDataModelsInitialized the switchboard's start of the data
    // models initialises the sections; without it the first refresh does.
    CTransferActivityListModel(bool initOnDataModelsInitialized, CAbstractListModel::SortSettingsID sortSettingsID,
                               QObject* parent = nullptr);
    ~CTransferActivityListModel() override;

    // The QML type and the types of both sections.
    static void registerQmlTypes();

    // The ID of the Space's root folder in the table of files; 0 when there
    // is no such Space. Takes no Space lock, so any thread may ask.
    static quint32 getSpaceRootFileID(quint32 spaceID);

    // The sections; null when one is not of its class.
    CTransferListModel* transferListModel() const;
    CActivityListModel* activityListModel() const;

    // ---- Properties (the activity section's, mode and Space both sections') ----
    quint32 newActivitiesCount() const;
    QDateTime minActivityViewDateTime() const;
    void setMinActivityViewDateTime(const QDateTime& dateTime);
    QDateTime maxActivityViewDateTime() const;
    void setMaxActivityViewDateTime(const QDateTime& dateTime);
    QDateTime minActivityDateTime() const;
    Mode mode() const;
    void setMode(Mode mode);
    quint32 spaceID() const;
    void setSpaceID(quint32 spaceID);
    QString spaceName() const;
    void setSpaceName(const QString& spaceName);
    quint32 userID() const;
    void setUserID(quint32 userID);
    quint32 addressID() const;
    void setAddressID(quint32 addressID);
    quint32 fileID() const;
    void setFileID(quint32 fileID);
    QString filePath() const;
    void setFilePath(const QString& filePath);
    QString fileName() const;
    void setFileName(const QString& fileName);
    // The start-up reads the Spaces only once the login is valid: while the
    // login is not (a password changed elsewhere, a login expired) and the
    // Spaces are not read, nothing can be listed until the user logs in.
    bool waitsForLogin() const { return m_WaitsForLogin; }

    // ---- Row actions, to the section named ----
    Q_INVOKABLE void updateLastViewTime();
    Q_INVOKABLE void activityClicked(CTransferActivityListModel::SectionIndex sectionIndex, CModelData item);
    // Also makes the section and the row current, for every index.
    Q_INVOKABLE void activityOpened(CTransferActivityListModel::SectionIndex sectionIndex, CModelData item);
    Q_INVOKABLE void activityClosed(CTransferActivityListModel::SectionIndex sectionIndex, CModelData item);
    Q_INVOKABLE void resetActivityViewInterval(CTransferActivityListModel::SectionIndex sectionIndex);
    Q_INVOKABLE void cancelTransfer(CTransferActivityListModel::SectionIndex sectionIndex, CModelData item);
    Q_INVOKABLE void pauseTransfer(CTransferActivityListModel::SectionIndex sectionIndex, CModelData item);
    Q_INVOKABLE void resumeTransfer(CTransferActivityListModel::SectionIndex sectionIndex, CModelData item);
    Q_INVOKABLE QDateTime maxActivityDateTime() const;
    Q_INVOKABLE quint32 activityResultCount() const;
    Q_INVOKABLE QString activityDateIntervalString() const;
    Q_INVOKABLE void exportSpaceActivities(quint32 spaceID, const QString& spaceName,
                                           const QDateTime& spaceCreationTime);

    // The activity section's order; the transfers keep their fixed one.
    using CSectionListModel::refresh;
    using CSectionListModel::refreshThrottled;
    using CSectionListModel::sort;
    Q_INVOKABLE void sort(CAbstractListModel::SortType sortType, bool updateSortSettings) override;
    SortType getSortType() const override;

signals:
    void newActivitiesCountChanged(quint32 count);
    void minActivityViewDateTimeChanged(QDateTime dt);
    void maxActivityViewDateTimeChanged(QDateTime dt);
    void minActivityDateTimeChanged(QDateTime dt);
    void activityResultCountChanged(quint32 activtyResultCount);
    void modeChanged(CTransferActivityListModel::Mode mode);
    void spaceIDChanged(quint32 spaceID);
    void spaceNameChanged(QString spaceName);
    void userIDChanged(quint32 userID);
    void addressIDChanged(quint32 addressID);
    void fileIDChanged(quint32 fileID);
    void filePathChanged(QString filePath);
    void fileNameChanged(QString fileName);
    void waitsForLoginChanged(bool waits);
    void showUser(quint32 spaceID, bool isInactiveScreen, quint32 userID);
    void showAddress(quint32 addressID);
    void showSpaceComment(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 commentID);
    void showFileVersionComment(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID,
                                quint32 versionID, quint32 commentID, QVariantList pathComponents);
    void showFileVersion(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID, quint32 versionID,
                         QVariantList pathComponents);
    void showFileVersionInformation(quint32 spaceID, bool isInactiveScreen, bool isInTrash, quint32 fileID,
                                    quint32 versionID, QVariantList pathComponents);
    void showSpaceInfo(quint32 spaceID, bool isInactiveScreen, bool isInTrash);
    void showMissingFiles(quint32 spaceID, bool isInactiveScreen, bool isInTrash);
    void showUnconfirmedOrDelayedUploadFiles(quint32 spaceID, bool isInactiveScreen, bool isInTrash);
    void showProfile();
    void showSettings();

public slots:
    // The sections' init() in order, the transfers first, once; a later
    // call only refreshes.
    void init() override;
    // Both sections, the transfers first. The first one initialises the
    // sections when nothing has: without that, a list made without the
    // switchboard's start would never follow progress, counts or the clock.
    void refresh() override;
    void refreshThrottled() override;

private:
    void updateWaitsForLogin();

    bool m_Initialized = false;
    bool m_WaitsForLogin = false;
};
