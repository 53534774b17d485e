// The roles of a row of the transfer list, by number: the transfer manager
// fills the rows and orders them, the transfer list model shows them and
// names them for QML ("transfer_" and the key with a lower-case first
// letter, so the keys are part of the screens' vocabulary).
#pragma once

#include <QObject>

class CTransferListRoles
{
    Q_GADGET

public:
    enum Role {
        TransferActivityID = 5,
        Type = 6,
        IconUrl = 7,
        SpaceName = 8,
        Message = 9,
        DetailCount = 10,
        IsOpen = 11,
        IsOpenRequested = 12,
        IsDetail = 13,
        TransferProgress = 14,
        TransferProgressDone = 15,
        TransferProgressTotal = 16,
        TransferProgressDiff = 17,
        SpaceIsOffline = 18,
        SpaceHasTransferError = 19,
        StatusText = 20,
        IsPaused = 21,
        TransferEnabled = 22,
        Size = 23,
    };
    Q_ENUM(Role)
};
