#include "models/CTransferActivityListModel.h"

#include "core/CSpaceManager.h"
#include "kernel/CKernel.h"

quint32 CTransferActivityListModel::getSpaceRootFileID(quint32 spaceID)
{
    CSpaceManager* spaces = spaceID != 0 ? CKernel::sSpaceManager() : nullptr;
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    return space ? space->getLocalSpaceRootFileID() : 0;
}
