#include "db/CDBAppliedMessages.h"

#include "db/CDBStatement.h"

bool CDBAppliedMessages::find(unsigned int spaceID, CTransferTypes::Type type, const QByteArray& globalID,
                              bool& found, QString& position)
{
    found = false;
    position.clear();
    CDBQuery query = CDBStatement::runPrepared(
        QStringLiteral("SELECT LogPosition FROM tbl_appliedmessage WHERE SpaceID = ? AND Type = ? AND GlobalID = ?"),
        {spaceID, int(type), CDBStatement::orEmpty(globalID)});
    if (!query.isActive())
        return false;
    if (query.next()) {
        found = true;
        position = query.valueAsString(0, nullptr, true);
    }
    return true;
}

bool CDBAppliedMessages::insert(unsigned int spaceID, CTransferTypes::Type type, const QByteArray& globalID,
                                const QString& position)
{
    bool found = false;
    QString first;
    if (!find(spaceID, type, globalID, found, first))
        return false;
    if (found)
        return true;
    return CDBStatement::exec(
        QStringLiteral("INSERT INTO tbl_appliedmessage (SpaceID, Type, GlobalID, LogPosition) VALUES (?, ?, ?, ?)"),
        {spaceID, int(type), CDBStatement::orEmpty(globalID), CDBStatement::orEmpty(position)});
}
