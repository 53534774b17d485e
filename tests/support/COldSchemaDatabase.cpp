#include "COldSchemaDatabase.h"

#include "CTestDatabase.h"
#include "app/CStartUp.h"
#include "db/CCreateDatabase.h"

namespace COldSchemaDatabase {

namespace {

bool run(const QStringList& statements)
{
    for (const QString& statement : statements) {
        if (!CTestDatabase::exec(statement))
            return false;
    }
    return true;
}

} // namespace

bool addSpaceStatisticsColumns()
{
    return run({QStringLiteral("ALTER TABLE tbl_space ADD COLUMN SpaceServerFlags INTEGER NOT NULL DEFAULT 0"),
                QStringLiteral("ALTER TABLE tbl_space ADD COLUMN PollInterval INTEGER NOT NULL DEFAULT 60")});
}

bool useTenColumnReadConfirmations()
{
    return run({QStringLiteral("DROP TABLE tbl_readconfirmation"),
                QStringLiteral("CREATE TABLE tbl_readconfirmation (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, "
                               "SpaceID INTEGER NOT NULL, FileID INTEGER NOT NULL DEFAULT 0, VersionID INTEGER NOT "
                               "NULL DEFAULT 0, UserID INTEGER NOT NULL DEFAULT 0, RemoteID INTEGER NOT NULL DEFAULT "
                               "0, Flags INTEGER NOT NULL DEFAULT 0, ConfirmationTime REAL NOT NULL, VersionGlobalID "
                               "TEXT, UserRegName TEXT)")});
}

bool addUserMetaTable()
{
    return run({QStringLiteral("CREATE TABLE tbl_usermeta (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, MetaUserID "
                               "INTEGER NOT NULL, UserMetaName TEXT NOT NULL, UserMetaValue TEXT)")});
}

bool addInvitationReadColumn()
{
    return run({QStringLiteral("ALTER TABLE tbl_invitation ADD COLUMN `Read` INTEGER NOT NULL DEFAULT 0")});
}

bool addSnapshotEventColumn()
{
    return run({QStringLiteral("ALTER TABLE tbl_snapshot ADD COLUMN Event BLOB")});
}

bool addDeprecatedTransferTables()
{
    CStartUp startUp;
    CCreateDatabase create(&startUp);
    for (const char* name : {"tbl_transferoutdelayed", "tbl_transferdelete", "tbl_transferin"}) {
        const auto definition = create.tableDefinitions().value(QLatin1String(name));
        if (!create.createDBDefinition(definition, false))
            return false;
    }
    return true;
}

bool dropAppliedMessagesTable()
{
    return run({QStringLiteral("DROP TABLE tbl_appliedmessage")});
}

bool setVersion(int version, const QString& kernelVersion)
{
    return run({QStringLiteral("DELETE FROM tbl_control"),
                QStringLiteral("INSERT INTO tbl_control (DatabaseVersion, KernelVersion) VALUES (%1, '%2')")
                    .arg(version)
                    .arg(kernelVersion)});
}

} // namespace COldSchemaDatabase
