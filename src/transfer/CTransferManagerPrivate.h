// Helpers shared by the source files of the transfer manager.
#pragma once

#include "db/CDBConnection.h"
#include "transfer/CTransferTypes.h"

// A blob upload, plain or published.
inline bool isBlobType(CTransferTypes::Type type)
{
    return type == CTransferTypes::DB_TRANSFEROUT_BLOB || type == CTransferTypes::DB_TRANSFEROUT_PUBLISHBLOB;
}
