// The point-in-time snapshots the host server keeps for one Space, as a
// list: time, size, whether a user made it, and its place in a preview or
// rollback of the Space. The Space actions that preview, roll back to or
// delete a snapshot take a row of this list. The key is a
// PitSnapshotRefreshData: the Space, and whether to ask the server first.
#pragma once

#include "models/CDataListModel.h"

#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>

// first: the Space whose snapshots are shown; second: reload the list from
// the host server before the rows are built.
using PitSnapshotRefreshData = QPair<quint32, bool>;

class CPitSnapshotListModel : public CDataListModel
{
    Q_OBJECT

public:
    enum Role {
        PitSnapshotID = 5, // 64-bit
        SpaceID = 6,
        Title = 7,
        SubTitle = 8,
        PreviewPhase = 9, // a PreviewPhases value
        isUserCreated = 10,
        Size = 11,
    };
    Q_ENUM(Role)

    enum PreviewPhases {
        NotInPreview = 1,
        PreviewInitialized = 2,
        PreviewFinished = 3,
        RollbackInProgress = 4,
    };
    Q_ENUM(PreviewPhases)

    CPitSnapshotListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                          QObject* parent = nullptr);
    ~CPitSnapshotListModel() override;

    // Shows the Space's snapshots, listing them on the host server first:
    // one request.
    Q_INVOKABLE void userRefresh(uint spaceID);

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleKey) const override;

    // "PitSnapshotRefreshData" with its comparators; the constructor calls
    // it too.
    static void registerMetaTypes();
    // The uncreatable QML type PitSnapshotListModel, for its enums.
    static void registerQmlTypes();

protected slots:
    // Re-reads the list the shown Space holds, without a server request;
    // any other Space, or none shown yet, is ignored.
    void autoRefresh(uint spaceID);
};
