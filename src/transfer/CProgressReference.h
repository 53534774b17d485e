// Names the queue entry whose progress a host transfer reports to the
// transfer manager: the direction, the Space, the queue row and the global ID
// of the resource (for a blob upload the blob's resource ID, for a download
// its ResourceID).
#pragma once

#include "transfer/CTransferTypes.h"

#include <QByteArray>

class CProgressReference
{
public:
    CProgressReference() = default;
    CProgressReference(CTransferTypes::Direction direction_, unsigned int spaceID_, unsigned int transferID_,
                       const QByteArray& globalID_)
        : direction(direction_), spaceID(spaceID_), transferID(transferID_), globalID(globalID_)
    {
    }

    // Whether a report for this reference can name an entry at all.
    bool isComplete() const
    {
        return direction != CTransferTypes::None && spaceID != 0 && transferID != 0 && !globalID.isEmpty();
    }

    CTransferTypes::Direction direction = CTransferTypes::None;
    unsigned int spaceID = 0;
    unsigned int transferID = 0;
    QByteArray globalID;
};
