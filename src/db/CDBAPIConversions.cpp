// Conversions and repairs that carry the data of an older database into
// the current schema. Only the database start runs them, once, each for the
// schema versions whose tables it expects.
#include "db/CDBAPI.h"

#include "core/CUserAddress.h"
#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <QMap>

using CDBStatement::runPlain;

namespace {

// A constraint hit counts as executed with no row changed: only a statement
// that ran and changed nothing unexpected passes.
bool execChecked(const QString& statement, int* rows = nullptr)
{
    bool made = false;
    CDBQuery query = CDBQuery::mkQuery(statement, &made);
    if (!made)
        return false;
    bool duplicate = false;
    if (!query.execute(rows, &duplicate))
        return false;
    return !duplicate;
}

} // namespace

// ---- Transfer queues of versions 42 and older ------------------------------------

bool CDBAPI::convertTransferOutDelayed()
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery total = runPlain(QStringLiteral("SELECT COUNT(*) AS Total FROM tbl_transferoutdelayed"));
    if (!total.isActive() || !total.next())
        return false;
    const int expected = total.valueAsInt(QStringLiteral("Total"), nullptr, true);

    // Each delayed upload goes back under the ID it had before it was
    // delayed when that ID is free (the first of several claiming it),
    // otherwise under a new one: one taken ID must not keep every other row
    // from being copied.
    CDBQuery free = runPlain(QStringLiteral("SELECT d.ID FROM tbl_transferoutdelayed d WHERE d.OriginalID != 0 AND NOT "
                                            "EXISTS (SELECT 1 FROM tbl_transferout o WHERE o.ID = d.OriginalID) AND "
                                            "d.ID = (SELECT MIN(e.ID) FROM tbl_transferoutdelayed e WHERE e.OriginalID "
                                            "= d.OriginalID)"));
    if (!free.isActive())
        return false;
    QList<unsigned int> keepIDs;
    while (free.next())
        keepIDs.append(free.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    const QString keep = CDBStatement::numbers(keepIDs);
    const unsigned int delayed = unsigned(CDBTransferOutFlag::Delayed);

    int kept = 0;
    if (!execChecked(QStringLiteral("INSERT INTO tbl_transferout (ID, SpaceID, Type, Flags, BlobMD5, GlobalID, Event) "
                                    "SELECT OriginalID, SpaceID, Type, %1, BlobMD5, GlobalID, Event FROM "
                                    "tbl_transferoutdelayed WHERE ID IN (%2)")
                         .arg(delayed)
                         .arg(keep),
                     &kept))
        return false;
    int renumbered = 0;
    if (!execChecked(QStringLiteral("INSERT INTO tbl_transferout (SpaceID, Type, Flags, BlobMD5, GlobalID, Event) "
                                    "SELECT SpaceID, Type, %1, BlobMD5, GlobalID, Event FROM tbl_transferoutdelayed "
                                    "WHERE ID NOT IN (%2) ORDER BY ID")
                         .arg(delayed)
                         .arg(keep),
                     &renumbered))
        return false;
    if (kept + renumbered != expected) {
        KL_CRITICAL << "delayed uploads:" << expected << "copied:" << kept + renumbered;
        return false;
    }
    return guard.commit();
}

bool CDBAPI::convertTransferDelete()
{
    // A queued deletion has no blob digest, and the column takes no NULL.
    return CDBStatement::execPlain(QStringLiteral("INSERT INTO tbl_transferout (SpaceID, Type, BlobMD5, GlobalID, Event) "
                                                  "SELECT SpaceID, (CASE WHEN Type = 1 THEN %2 ELSE %3 END), x'', "
                                                  "ResourceID, Event FROM tbl_transferdelete")
                                       .arg(int(CTransferTypes::DB_TRANSFERDEL_BLOB))
                                       .arg(int(CTransferTypes::DB_TRANSFERDEL_PUBLISHBLOB)));
}

bool CDBAPI::convertFileGlobalIDsToNULL()
{
    bool prepared = false;
    CDBQuery query =
        CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_file SET GlobalID = NULL WHERE GlobalID = ?"), &prepared);
    if (!prepared)
        return false;
    query.bindValue(0, QByteArray(""));
    return query.execute();
}

// ---- Global IDs from text to blobs (versions 10 and older) -----------------------

namespace {

// Rewrites the text of each column as the bytes of its Latin-1 form.
bool convertColumnsToBlob(CDBAPI& api, const QString& table, const QStringList& columns)
{
    CDBQuery rows = runPlain(QStringLiteral("SELECT * FROM %1").arg(table));
    if (!rows.isActive()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    while (rows.next()) {
        const unsigned int id = rows.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        for (const QString& column : columns) {
            if (rows.isNull(column))
                continue;
            const QByteArray bytes = rows.valueAsString(column, nullptr, true).toLatin1();
            if (!api.setValueByID(id, table, column, QVariant(bytes))) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool CDBAPI::convertStringToBlobInSpaceTable()
{
    CDBTransactionGuard guard;
    return guard.begin() &&
           convertColumnsToBlob(*this, QStringLiteral("tbl_space"), {QStringLiteral("GlobalID"), QStringLiteral("DepotGlobalID")}) &&
           guard.commit();
}

bool CDBAPI::convertStringToBlobInServerTable()
{
    CDBTransactionGuard guard;
    return guard.begin() && convertColumnsToBlob(*this, QStringLiteral("tbl_server"), {QStringLiteral("ServerGlobalID")}) &&
           guard.commit();
}

bool CDBAPI::convertStringToBlobInTransferTables()
{
    CDBTransactionGuard guard;
    return guard.begin() && convertColumnsToBlob(*this, QStringLiteral("tbl_transferout"), {QStringLiteral("GlobalID")}) &&
           convertColumnsToBlob(*this, QStringLiteral("tbl_transferin"), {QStringLiteral("GlobalID")}) &&
           convertColumnsToBlob(*this, QStringLiteral("tbl_transferdelete"), {QStringLiteral("ResourceID")}) &&
           guard.commit();
}

bool CDBAPI::convertStringToBlobInSpaceServerAndTransferTables()
{
    CDBTransactionGuard guard;
    return guard.begin() && convertStringToBlobInSpaceTable() && convertStringToBlobInServerTable() &&
           convertStringToBlobInTransferTables() && guard.commit();
}

// ---- Space modes of versions 27 and older ----------------------------------------

bool CDBAPI::convertSpaceModeAndSetOfflineAvailableFlags()
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery spaces = runPlain(QStringLiteral("SELECT ID, Mode from tbl_space WHERE Mode IN (0,1)"));
    if (!spaces.isActive()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    while (spaces.next()) {
        const unsigned int id = spaces.valueAsUInt(QStringLiteral("ID"), nullptr, true);
        const bool ok = spaces.valueAsUInt(QStringLiteral("Mode"), nullptr, true) == 1
                            ? setCurrentInFSOfflineAvailable(id)
                            : setFilesOfflineAvailable(id, true);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
    }
    if (!CDBStatement::execPlain(
            QStringLiteral("UPDATE tbl_space SET Flags = (Flags | 1) WHERE (Flags & 1) = 0 AND Mode IN (0,3)"))) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (!CDBStatement::execPlain(QStringLiteral("UPDATE tbl_space SET Mode = 0 WHERE Mode IN (1,2,3)"))) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return guard.commit();
}

// ---- Read confirmations of versions 44 to 47 -------------------------------------

bool CDBAPI::convertTblReadConfirmationDB44_47()
{
    return CDBStatement::execPlain(QStringLiteral(
        "INSERT OR REPLACE INTO tbl_readconfirmation SELECT r.ID, r.SpaceID, r.FileID, r.VersionID, r.UserID, "
        "r.RemoteID, r.Flags, r.ConfirmationTime, v.GlobalID, nl.UserRegName FROM tbl_readconfirmation r JOIN "
        "tbl_version v ON v.ID = r.VersionID JOIN (SELECT u.ID, a.UserRegName FROM tbl_user u, tbl_addressbook a "
        "WHERE u.AddressID = a.ID) AS nl ON nl.ID = r.UserID"));
}

bool CDBAPI::removeDuplicatesTblReadConfirmationDB44_47()
{
    return CDBStatement::execPlain(QStringLiteral(
        "DELETE FROM tbl_readconfirmation WHERE ID IN ( SELECT r.ID FROM tbl_readConfirmation r, (SELECT "
        "MAX(r.RemoteID) AS MaxRemoteID, r.VersionGlobalID, r.UserRegName FROM tbl_readconfirmation r GROUP BY "
        "r.VersionGlobalID, r.UserRegName HAVING COUNT(*) > 1) AS x WHERE r.VersionGlobalID = x.VersionGlobalID AND "
        "r.UserRegName = x.UserRegName AND r.RemoteID < x.MaxRemoteID)"));
}

// ---- Values of older tables read before the schema update ------------------------

QList<unsigned int> CDBAPI::getServerMessageIDsMarkedAsRead(bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    QList<unsigned int> ids;
    CDBQuery query = runPlain(QStringLiteral("SELECT ServerMessageID FROM tbl_invitation WHERE `Read` = 1"));
    result = query.isActive();
    if (!result) {
        klPrintAssert("(*ok)", __FILE__, __LINE__);
        return ids;
    }
    while (query.next())
        ids.append(query.valueAsUInt(QStringLiteral("ServerMessageID"), nullptr, true));
    return ids;
}

QHash<unsigned int, QPair<unsigned int, long long>> CDBAPI::getSpaceServerFlagsAndPollInterval(bool& ok)
{
    QHash<unsigned int, QPair<unsigned int, long long>> statistics;
    CDBQuery query = runPlain(QStringLiteral("SELECT ID, SpaceServerFlags, PollInterval FROM tbl_space"));
    ok = query.isActive();
    if (!ok)
        return statistics;
    statistics.reserve(qMax(0, query.getRows()));
    while (query.next()) {
        statistics.insert(query.valueAsUInt(QStringLiteral("ID"), nullptr, true),
                          qMakePair(query.valueAsUInt(QStringLiteral("SpaceServerFlags"), nullptr, true),
                                    query.valueAsLongLong(QStringLiteral("PollInterval"), nullptr, true) * 1000));
    }
    return statistics;
}

QMap<unsigned int, CUserProfile> CDBAPI::getLastInsertedSpaceUserProfiles(bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    QMap<unsigned int, CUserProfile> profiles;
    CDBQuery query = runPlain(QStringLiteral(
        "SELECT AddressID, Name, Email, Phone, Mobile, Notes FROM (SELECT x.AddressID AS AddressID, MAX (CASE "
        "x.UserMetaName WHEN 'com.keldarine.name' THEN x.UserMetaValue ELSE NULL END) AS Name, MAX (CASE "
        "x.UserMetaName WHEN 'com.keldarine.email' THEN x.UserMetaValue ELSE NULL END) AS Email, MAX (CASE "
        "x.UserMetaName WHEN 'com.keldarine.phone' THEN x.UserMetaValue ELSE NULL END) AS Phone, MAX (CASE "
        "x.UserMetaName WHEN 'com.keldarine.mobile' THEN x.UserMetaValue ELSE NULL END) AS Mobile, MAX (CASE "
        "x.UserMetaName WHEN 'com.keldarine.notes' THEN x.UserMetaValue ELSE NULL END) AS Notes FROM (SELECT "
        "u.AddressID, um.ID, um.UserMetaName, um.UserMetaValue FROM tbl_usermeta um, tbl_user u WHERE u.ID = "
        "um.MetaUserID AND um.ID IN (SELECT MAX(um.ID) FROM tbl_usermeta um, tbl_user u WHERE u.ID = um.MetaUserID "
        "GROUP BY u.AddressID, um.UserMetaName)) as x GROUP BY x.AddressID)"));
    result = query.isActive();
    if (!result) {
        klPrintAssert("(*ok)", __FILE__, __LINE__);
        return profiles;
    }
    while (query.next()) {
        const auto text = [&query](const char* column) {
            return query.isNull(QLatin1String(column)) ? QString()
                                                        : query.valueAsString(QLatin1String(column), nullptr, true);
        };
        profiles.insert(query.valueAsUInt(QStringLiteral("AddressID"), nullptr, true),
                        CUserProfile(text("Name"), text("Email"), text("Phone"), text("Mobile"), text("Notes")));
    }
    return profiles;
}

bool CDBAPI::updateAddressBookWithSpaceUserProfilesDB38(const QMap<unsigned int, CUserProfile>& profiles)
{
    CDBQuery rows = runPlain(QStringLiteral("SELECT * FROM tbl_addressbook"));
    if (!rows.isActive()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    QMap<unsigned int, CUserAddress> entries;
    while (rows.next()) {
        CUserAddress entry;
        entry.setAddressDetails(rows);
        // A user who published a profile owns it.
        if (entry.getPubModCount() == 0)
            entries.insert(entry.getID(), entry);
    }
    QMap<unsigned int, QString> packed;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        if (!profiles.contains(it.key()))
            continue;
        const CUserProfile& profile = profiles[it.key()];
        const CUserAddress& entry = it.value();
        if (profile == CUserProfile(entry.getFullName(), entry.getRegEmail(), entry.getPhone(), entry.getMobile(),
                                    QString()))
            continue;
        packed.insert(it.key(), CUserAddress(entry, profile).packUserProfileForDB());
    }
    if (packed.isEmpty())
        return true;

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    bool prepared = false;
    CDBQuery update =
        CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_addressbook SET UserProfile = ? WHERE ID = ?"), &prepared);
    if (!prepared)
        return false;
    for (auto it = packed.constBegin(); it != packed.constEnd(); ++it) {
        update.bindValue(0, it.value());
        update.bindValue(1, it.key());
        if (!update.execute())
            return false;
    }
    return guard.commit();
}

// ---- Duplicate blob uploads of versions 33 to 35 ---------------------------------

bool CDBAPI::getTransferoutEntriesToFixDB33_35(bool delayedTable, QHash<unsigned int, QByteArray>& updates,
                                               QList<unsigned int>& deletions)
{
    CDBQuery query = listDuplicateBlobsInTransferOut(delayedTable);
    QMap<QByteArray, QList<QPair<unsigned int, QByteArray>>> groups;
    while (query.next()) {
        groups[query.valueAsByteArray(QStringLiteral("GlobalID"), nullptr, true)].append(
            qMakePair(query.valueAsUInt(QStringLiteral("ID"), nullptr, true),
                      query.valueAsByteArray(QStringLiteral("BlobMD5"), nullptr, true)));
    }
    for (const auto& group : qAsConst(groups)) {
        if (group.size() < 2)
            continue;
        for (int i = 1; i < group.size(); ++i)
            deletions.append(group.at(i).first);
        updates.insert(group.first().first, group.last().second);
    }
    return true;
}

bool CDBAPI::fixDuplicateTransferOutBlobsDB33_35(bool delayedTable)
{
    const QString table = delayedTable ? QStringLiteral("tbl_transferoutdelayed") : QStringLiteral("tbl_transferout");
    QHash<unsigned int, QByteArray> updates;
    QList<unsigned int> deletions;
    const bool found = getTransferoutEntriesToFixDB33_35(delayedTable, updates, deletions);
    if (!found || (updates.isEmpty() && deletions.isEmpty()))
        return found;
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    for (auto it = updates.constBegin(); it != updates.constEnd(); ++it) {
        if (!setValueByID(it.key(), table, QStringLiteral("BlobMD5"), QVariant(it.value())))
            return false;
    }
    for (int start = 0;; start += 500) {
        const QList<unsigned int> slice = deletions.mid(start, 500);
        if (slice.isEmpty())
            break;
        if (!deleteRowsByID(table, QStringLiteral("ID"), slice, QString()))
            return false;
    }
    return guard.commit();
}

// ---- Consistency checks ----------------------------------------------------------

QSet<unsigned int> CDBAPI::getSpacesWithMixedCaseFilePaths(bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    QSet<unsigned int> spaces;
    CDBQuery query = runPlain(
        QStringLiteral("SELECT DISTINCT SpaceID, (CASE (Flags & %1) WHEN %2 THEN ('/$' || (CASE (Flags & %3) WHEN %4 "
                       "THEN (Path || Name || '/') ELSE Path END)) ELSE (CASE (Flags & %5) WHEN %6 THEN (Path || Name "
                       "|| '/') ELSE Path END) END) AS PathName FROM tbl_file WHERE Name != '/' ORDER BY SpaceID, "
                       "PathName COLLATE UTF16CI ASC")
            .arg(int(CDBFileFlag::Trashed))
            .arg(int(CDBFileFlag::Trashed))
            .arg(int(CDBFileFlag::Directory))
            .arg(int(CDBFileFlag::Directory))
            .arg(int(CDBFileFlag::Directory))
            .arg(int(CDBFileFlag::Directory)));
    result = query.isActive();
    if (!result) {
        klPrintAssert("(*ok)", __FILE__, __LINE__);
        return spaces;
    }
    unsigned int currentSpace = 0;
    bool first = true;
    QString previous;
    bool found = false;
    while (query.next()) {
        const unsigned int spaceID = query.valueAsUInt(QStringLiteral("SpaceID"), nullptr, true);
        const QString path = query.valueAsString(QStringLiteral("PathName"), nullptr, true);
        if (first || spaceID != currentSpace) {
            first = false;
            currentSpace = spaceID;
            previous.clear();
            found = false;
        }
        if (found)
            continue;
        if (previous.isEmpty() || path.isEmpty() || QString::compare(previous, path, Qt::CaseInsensitive) != 0) {
            previous = path;
            continue;
        }
        spaces.insert(spaceID);
        KL_CRITICAL << "found mixed case paths:" << spaceID << previous << path;
        found = true;
    }
    return spaces;
}

QSet<unsigned int> CDBAPI::findSpacesWithDuplicateGlobalIDs(QString table, QString spaceIDColumn,
                                                            QString globalIDColumn, QString condition,
                                                            bool deleteDuplicates, bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    result = false;
    QSet<unsigned int> spaces;
    if (table.isEmpty()) {
        klPrintAssert("!table.isEmpty()", __FILE__, __LINE__);
        return spaces;
    }
    if (globalIDColumn.isEmpty()) {
        klPrintAssert("!globalIDColumn.isEmpty()", __FILE__, __LINE__);
        return spaces;
    }
    // Names are written into the statements: only those of the schema.
    if (!isSchemaColumn(table, globalIDColumn) ||
        (!spaceIDColumn.isEmpty() && !isSchemaColumn(table, spaceIDColumn))) {
        klPrintAssert("isSchemaColumn(table, column)", __FILE__, __LINE__);
        return spaces;
    }
    const QString wherePart = condition.isEmpty() ? QString() : QStringLiteral("WHERE %1").arg(condition);
    const QString groups = QStringLiteral("SELECT %1 FROM %2 %3 GROUP BY %4 HAVING COUNT(*) > 1");
    if (!spaceIDColumn.isEmpty()) {
        CDBQuery query = runPlain(groups.arg(spaceIDColumn, table, wherePart, globalIDColumn));
        result = query.isActive();
        if (!result) {
            klPrintAssert("(*ok)", __FILE__, __LINE__);
            return spaces;
        }
        while (query.next())
            spaces.insert(query.valueAsUInt(spaceIDColumn, nullptr, true));
    }
    if (deleteDuplicates) {
        result = CDBStatement::execPlain(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)")
                                             .arg(table, globalIDColumn,
                                                  groups.arg(globalIDColumn, table, wherePart, globalIDColumn)));
        if (!result)
            klPrintAssert("(*ok)", __FILE__, __LINE__);
    } else {
        result = true;
    }
    return spaces;
}

QSet<unsigned int> CDBAPI::findSpacesWithDuplicateGlobalIDs(bool deleteDuplicates, bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    struct Check
    {
        const char* table;
        const char* spaceIDColumn;
        const char* globalIDColumn;
        const char* condition;
    };
    static const Check checks[] = {
        {"tbl_server", "", "ServerGlobalID", ""},
        {"tbl_file", "SpaceID", "GlobalID", "GlobalID IS NOT NULL"},
        {"tbl_version", "SpaceID", "GlobalID", ""},
        {"tbl_transferin", "SpaceID", "GlobalID", ""},
        {"tbl_comment", "SpaceID", "GlobalID", ""},
    };
    QSet<unsigned int> spaces;
    for (const Check& check : checks) {
        spaces += findSpacesWithDuplicateGlobalIDs(QLatin1String(check.table), QLatin1String(check.spaceIDColumn),
                                                   QLatin1String(check.globalIDColumn),
                                                   QLatin1String(check.condition), deleteDuplicates, &result);
        if (!result) {
            klPrintAssert("(*ok)", __FILE__, __LINE__);
            return spaces;
        }
    }
    return spaces;
}
