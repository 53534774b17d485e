#include "db/CDBAPI.h"

#include "db/CDBConnection.h"
#include "kernel/CGlobal.h"

CDBAPI::~CDBAPI() = default;

CDBQuery CDBAPI::pragma(const QString& text, bool* ok)
{
    CDBConnection* connection = CDBConnection::aquire(CDBConnection::QSQLITE);
    if (!connection)
        return CDBQuery();
    bool result = false;
    CDBQuery query = connection->pragma(text, &result);
    if (ok)
        *ok = result;
    if (!result)
        KL_CRITICAL << "PRAGMA" << text << "failed";
    return query;
}
