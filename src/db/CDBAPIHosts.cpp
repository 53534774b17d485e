// The host servers of each account (tbl_host): the list an account loads,
// the re-encrypted address, and the upgrade repair of host rows that
// Spaces of another account use.
#include "db/CDBAPI.h"

#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

using CDBStatement::numbers;
using CDBStatement::run;
using CDBStatement::runPlain;

CDBQuery CDBAPI::getAllHostInfosDesc(unsigned int registrationID)
{
    return run(QStringLiteral("SELECT * FROM tbl_host WHERE RegistrationID = ? ORDER BY ID DESC"), {registrationID});
}

bool CDBAPI::updateHostURL(unsigned int id, QByteArray encryptedUrl)
{
    bool prepared = false;
    CDBQuery query = CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_host SET URL = ? WHERE ID = ?"), &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, encryptedUrl);
    query.bindValue(1, id);
    return query.execute();
}

bool CDBAPI::clearBrokenHostEntries()
{
    CDBQuery broken = runPlain(QStringLiteral("SELECT DISTINCT h.ID FROM tbl_host h, tbl_space s WHERE h.ID = s.HostID "
                                              "AND s.RegistrationID != h.RegistrationID"));
    if (!broken.isActive())
        return false;
    QSet<unsigned int> ids;
    while (broken.next())
        ids.insert(broken.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    if (ids.isEmpty())
        return true;

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    if (!CDBStatement::execPlain(QStringLiteral("UPDATE tbl_space SET HostID = 0 WHERE HostID IN (%1)").arg(numbers(ids))) ||
        !CDBStatement::execPlain(QStringLiteral("DELETE FROM tbl_host WHERE ID IN (%1)").arg(numbers(ids))))
        return false;

    CDBQuery remaining = runPlain(QStringLiteral("SELECT ID FROM tbl_host"));
    if (!remaining.isActive())
        return false;
    ids.clear();
    while (remaining.next())
        ids.insert(remaining.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    if (ids.isEmpty())
        return guard.commit();
    CDBQuery used = runPlain(QStringLiteral("SELECT HostID FROM tbl_space WHERE HostID IN (%1)").arg(numbers(ids)));
    if (!used.isActive())
        return false;
    while (used.next())
        ids.remove(used.valueAsUInt(QStringLiteral("HostID"), nullptr, true));
    if (!ids.isEmpty() &&
        !CDBStatement::execPlain(QStringLiteral("DELETE FROM tbl_host WHERE ID IN (%1)").arg(numbers(ids))))
        return false;
    return guard.commit();
}
