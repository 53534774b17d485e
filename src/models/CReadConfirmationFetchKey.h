// The data set the read-confirmation list shows: mode, Space, member, file
// or folder, trash, search and the open groups whose detail rows come along.
// A model takes a result only for a key equal to its own, so every field
// takes part in equality. Registered with its comparators by
// registerFetchKeyMetaTypes().
#pragma once

#include "models/CReadConfirmationListModel.h"

#include <QList>
#include <QMetaType>
#include <QString>

class CReadConfirmationFetchKey
{
    Q_GADGET

public:
    CReadConfirmationFetchKey() = default;
    // Reports a key that names no Space or lacks what its mode needs, and
    // keeps it all the same.
    CReadConfirmationFetchKey(CReadConfirmationListModel::Mode fetchMode, uint sID, uint uID, uint fID, QString pn,
                              bool trash, const QString& searchTerm, CReadConfirmationListModel::Filter searchFilter,
                              const QList<CReadConfirmationID>& idsToFetchDetails);

    bool operator==(const CReadConfirmationFetchKey& other) const;
    bool operator!=(const CReadConfirmationFetchKey& other) const { return !(*this == other); }
    bool operator<(const CReadConfirmationFetchKey& other) const;
    QString toString() const;

    CReadConfirmationListModel::Mode fetchMode = CReadConfirmationListModel::Member;
    uint spaceID = 0;
    uint userID = 0;
    uint fileID = 0;
    QString pathAndName;
    bool trash = false;
    QString searchTerm;
    CReadConfirmationListModel::Filter searchFilter = CReadConfirmationListModel::ConfirmedFilter;
    QList<CReadConfirmationID> idsToFetchDetails;
};

QDebug operator<<(QDebug debug, const CReadConfirmationFetchKey& key);

Q_DECLARE_METATYPE(CReadConfirmationFetchKey)
