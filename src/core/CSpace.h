// A Space: a shared folder with its members, files and log on a storage
// server. Declared here with what the database records ask of it.
#pragma once

#include "transfer/ATransferProtocol.h"
#include "transfer/CTransferTypes.h"

#include <QSharedPointer>
#include <QString>

class CSpace
{
public:
    enum Mode { M_Normal = 0, M_Archived = 4, M_PointInTimeRecovery = 5 };

    // Read without the Space's lock.
    unsigned int getSpaceID() const;
    Mode getMode() const;

    // Parse a log-position text with the storage protocol of the Space's
    // server address, under the Space's read lock. Null only when the address
    // names no known protocol.
    QSharedPointer<ATransferProtocol::CLogPos> getLogPosition(QString text) const;
    // The stored point-in-time recovery position of the message log
    // (DB_TRANSFERIN_MESSAGE) or of the snapshot log (any other type).
    QSharedPointer<ATransferProtocol::CLogPos> getPointInTimeRecoveryLogPosition(CTransferTypes::Type type) const;
};
