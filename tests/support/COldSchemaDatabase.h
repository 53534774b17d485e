// Older databases for the upgrade tests: the current schema's file of a
// CTestDatabase whose tables that an upgrade step reads are put back into
// the forms of older schema versions, with the older version recorded in
// tbl_control. Each call changes one table; setVersion comes last.
#pragma once

#include <QString>

namespace COldSchemaDatabase {

// tbl_space with the columns SpaceServerFlags and PollInterval (seconds)
// that versions up to 44 had.
bool addSpaceStatisticsColumns();
// The ten-column tbl_readconfirmation of versions 44 to 47 (with Flags),
// without the unique index on version global ID and registration name.
bool useTenColumnReadConfirmations();
// tbl_usermeta of versions up to 37: per-Space member profile values.
bool addUserMetaTable();
// tbl_invitation with the "Read" column of versions up to 40.
bool addInvitationReadColumn();
// tbl_snapshot with the Event column of versions 21 to 42.
bool addSnapshotEventColumn();
// The transfer tables that the current schema only keeps as deprecated:
// tbl_transferoutdelayed, tbl_transferdelete and tbl_transferin.
bool addDeprecatedTransferTables();
// No tbl_appliedmessage, as up to version 51.
bool dropAppliedMessagesTable();
// Records the schema version and the program version that wrote it.
bool setVersion(int version, const QString& kernelVersion = QStringLiteral("4.6.1000"));

} // namespace COldSchemaDatabase
