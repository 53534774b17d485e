// Inbox and read-confirmation statements: the look-ups of the two records,
// the local IDs of confirmations the host server delivered, pruning, the
// highest remote ID and the report of who read which version.
#include "db/CDBAPI.h"

#include "db/CDBStatement.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <QPair>

using CDBStatement::numbers;
using CDBStatement::run;

CDBQuery CDBAPI::getInboxByID(unsigned int id)
{
    return run(QStringLiteral("SELECT * FROM tbl_inbox WHERE ID = ?"), {id});
}

CDBQuery CDBAPI::getReadConfirmationByVersionGlobalIDUserRegName(const QByteArray& versionGlobalID,
                                                                 const QString& userRegName)
{
    return run(QStringLiteral("SELECT * FROM tbl_readconfirmation WHERE VersionGlobalID = ? AND UserRegName = ?"),
               {QVariant(versionGlobalID), QVariant(userRegName)});
}

CDBQuery CDBAPI::getReadConfirmationByRemoteID(unsigned int remoteID)
{
    return getRowsByIDsAsc(QStringLiteral("tbl_readconfirmation"), QStringLiteral("RemoteID"), {remoteID}, QString(),
                           CDBGlobal::LIMIT_None, 0);
}

CDBQuery CDBAPI::getVersionsForReadConfirmationsToBeSent(unsigned int spaceID, unsigned int userID,
                                                         const QDateTime& from, const QDateTime& to)
{
    return run(QStringLiteral("SELECT v.* FROM tbl_version v LEFT OUTER JOIN tbl_readconfirmation r ON (v.ID = "
                              "r.VersionID) AND (r.UserID = ?) WHERE v.OpenTime > 0.0 AND v.OpenTime BETWEEN ? AND ? "
                              "AND v.SpaceID = ? AND r.ID IS NULL"),
               {userID, CDBStatement::time(from), CDBStatement::time(to), spaceID});
}

bool CDBAPI::deleteReadConfirmationsBySpaceID(unsigned int spaceID, const QDateTime& bound, bool olderThan)
{
    QVariantList values{spaceID};
    QString condition;
    if (bound.isValid()) {
        condition = QStringLiteral("AND ConfirmationTime %1 ?").arg(olderThan ? QStringLiteral("<") : QStringLiteral(">"));
        values.append(CDBStatement::time(bound));
    }
    return CDBStatement::exec(QStringLiteral("DELETE FROM tbl_readconfirmation WHERE SpaceID = ? %1").arg(condition),
                              values);
}

bool CDBAPI::getAndSetReadConfirmationMaxRemoteID(unsigned int spaceID, unsigned long long& maxRemoteID)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBQuery query =
        run(QStringLiteral("SELECT MAX(RemoteID) AS MaxRemoteID FROM tbl_readconfirmation WHERE SpaceID = ?"),
            {spaceID});
    if (!query.isActive())
        return false;
    maxRemoteID = query.next() ? query.valueAsULongLong(QStringLiteral("MaxRemoteID"), nullptr, true) : 0;
    if (!updateSpaceValueUInt(spaceID, QStringLiteral("LastReadConfirmationRemoteID"), maxRemoteID) ||
        !guard.commit()) {
        maxRemoteID = 0;
        return false;
    }
    return true;
}

bool CDBAPI::lookUpAndUpdateLocalIDsForReadConfirmations(unsigned int spaceID)
{
    CDBQuery versions = run(QStringLiteral("SELECT r.ID AS RID, v.ID AS VID, v.FileID AS FID FROM "
                                           "tbl_readconfirmation r, tbl_version v WHERE r.VersionID = 0 AND "
                                           "v.GlobalID = r.VersionGlobalID AND r.SpaceID = ?"),
                            {spaceID});
    if (!versions.isActive())
        return false;
    QHash<unsigned int, QPair<unsigned int, unsigned int>> versionIDs;
    versionIDs.reserve(qMax(0, versions.getRows()));
    while (versions.next()) {
        versionIDs.insert(versions.valueAsUInt(QStringLiteral("RID"), nullptr, true),
                          qMakePair(versions.valueAsUInt(QStringLiteral("VID"), nullptr, true),
                                    versions.valueAsUInt(QStringLiteral("FID"), nullptr, true)));
    }

    CDBQuery members = run(QStringLiteral("SELECT r.ID AS RID, u.ID AS UID FROM tbl_user u, tbl_addressbook a, "
                                          "tbl_readconfirmation r INDEXED BY IndReadConfirmationUserID WHERE r.UserID "
                                          "= 0 AND a.UserRegName = r.UserRegName AND a.ID = u.AddressID AND r.SpaceID "
                                          "= u.UserSpaceID AND u.UserSpaceID = ?"),
                           {spaceID});
    if (!members.isActive())
        return false;
    QHash<unsigned int, unsigned int> userIDs;
    userIDs.reserve(qMax(0, members.getRows()));
    while (members.next()) {
        userIDs.insert(members.valueAsUInt(QStringLiteral("RID"), nullptr, true),
                       members.valueAsUInt(QStringLiteral("UID"), nullptr, true));
    }

    if (versionIDs.isEmpty() && userIDs.isEmpty())
        return true;

    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    if (!versionIDs.isEmpty()) {
        bool prepared = false;
        CDBQuery update = CDBQuery::mkPrepared(
            QStringLiteral("UPDATE tbl_readconfirmation SET VersionID = ?, FileID = ? WHERE ID = ?"), &prepared);
        if (!prepared)
            return false;
        for (auto it = versionIDs.constBegin(); it != versionIDs.constEnd(); ++it) {
            update.bindValue(0, it.value().first);
            update.bindValue(1, it.value().second);
            update.bindValue(2, it.key());
            if (!update.execute())
                return false;
        }
    }
    if (!userIDs.isEmpty()) {
        bool prepared = false;
        CDBQuery update =
            CDBQuery::mkPrepared(QStringLiteral("UPDATE tbl_readconfirmation SET UserID = ? WHERE ID = ?"), &prepared);
        if (!prepared)
            return false;
        for (auto it = userIDs.constBegin(); it != userIDs.constEnd(); ++it) {
            update.bindValue(0, it.value());
            update.bindValue(1, it.key());
            if (!update.execute())
                return false;
        }
    }
    return guard.commit();
}

CDBQuery CDBAPI::getReadConfirmationInfos(unsigned int spaceID, const QSet<unsigned int>& userIDs,
                                          const QSet<unsigned int>& fileIDs, const QString& fileFlagFilter,
                                          const QString& versionFlagCombinationList,
                                          const COptional<bool>& confirmed, const QString& folderPath,
                                          bool recursive, const QString& searchText, CDBGlobal::Location location,
                                          Qt::CaseSensitivity caseSensitivity,
                                          const QSet<unsigned int>& searchUserIDs, bool perVersion, bool ordered,
                                          CDBGlobal::Limit limit, QString lastPath, QString lastName,
                                          unsigned int lastVersionNo, unsigned int lastUserID)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return CDBQuery();
    }
    if (versionFlagCombinationList.isEmpty()) {
        klPrintAssert("!versionFlagCombinationList.isEmpty()", __FILE__, __LINE__);
        return CDBQuery();
    }

    QStringList conditions{QStringLiteral("u.UserSpaceID = v.SpaceID")};
    QVariantList values{spaceID};
    if (userIDs.isEmpty())
        conditions.append(QStringLiteral("u.UserStatus = 0"));
    else if (userIDs.size() == 1) {
        conditions.append(QStringLiteral("u.ID = ?"));
        values.append(*userIDs.constBegin());
    } else
        conditions.append(QStringLiteral("u.ID IN (%1)").arg(numbers(userIDs)));

    QStringList alternatives;
    QVariantList alternativeValues;
    if (fileIDs.size() == 1) {
        conditions.append(QStringLiteral("v.FileID = ?"));
        values.append(*fileIDs.constBegin());
    } else if (!fileIDs.isEmpty()) {
        conditions.append(QStringLiteral("v.FileID IN (%1)").arg(numbers(fileIDs)));
    } else {
        if (!fileFlagFilter.isEmpty())
            conditions.append(QStringLiteral("f.Flags IN (%1)").arg(fileFlagFilter));
        if (!folderPath.isEmpty()) {
            QString path = folderPath;
            if (!path.endsWith(QLatin1Char('/')))
                path += QLatin1Char('/');
            if (recursive) {
                conditions.append(CDBGlobal::makeBindedLike(QStringLiteral("f.Path"), false, Qt::CaseSensitive));
                values.append(CDBGlobal::escapeLikePattern(path, CDBGlobal::LOC_AtStart, true, Qt::CaseSensitive));
            } else {
                conditions.append(QStringLiteral("f.Path = ?"));
                values.append(path);
            }
        }
        if (!searchText.isEmpty()) {
            alternatives.append(CDBGlobal::makeBindedLike(folderPath.isEmpty() ? QStringLiteral("f.Name")
                                                                               : QStringLiteral("(f.Path || f.Name)"),
                                                          false, caseSensitivity));
            alternativeValues.append(CDBGlobal::escapeLikePattern(searchText, location, true, caseSensitivity));
        }
    }
    if (searchUserIDs.size() == 1) {
        alternatives.append(QStringLiteral("u.ID = ?"));
        alternativeValues.append(*searchUserIDs.constBegin());
    } else if (!searchUserIDs.isEmpty()) {
        alternatives.append(QStringLiteral("u.ID IN (%1)").arg(numbers(searchUserIDs)));
    }
    if (!alternatives.isEmpty()) {
        conditions.append(QStringLiteral("(%1)").arg(alternatives.join(QStringLiteral(" OR "))));
        values.append(alternativeValues);
    }
    if (confirmed.isPresent())
        conditions.append(confirmed.value() ? QStringLiteral("r.ID IS NOT NULL") : QStringLiteral("r.ID IS NULL"));
    const bool paging = limit != CDBGlobal::LIMIT_None &&
                        (!lastPath.isEmpty() || !lastName.isEmpty() || lastVersionNo != 0 || lastUserID != 0);
    if (paging) {
        conditions.append(QStringLiteral("(f.Path > ? OR (f.Path = ? AND f.Name > ?) OR (f.Path = ? AND f.Name = ? "
                                         "AND VNo > ?) OR (f.Path = ? AND f.Name = ? AND VNo = ? AND u.ID > ?))"));
        values << lastPath << lastPath << lastName << lastPath << lastName << lastVersionNo << lastPath << lastName
               << lastVersionNo << lastUserID;
    }

    QString statement =
        QStringLiteral("SELECT r.ConfirmationTime, u.ID AS UserID, v.ID AS VersionID, f.ID AS FileID, v.SpaceID, "
                       "f.Path, f.Name, (CASE WHEN v.VersionNo = 0 THEN (%1) ELSE v.VersionNo END) AS VNo %2FROM "
                       "tbl_version v, tbl_user u LEFT OUTER JOIN tbl_readconfirmation r ON v.ID = r.VersionID AND "
                       "u.ID = r.UserID LEFT OUTER JOIN tbl_file f ON v.FileID = f.ID WHERE v.SpaceID = ? AND "
                       "v.Flags IN (%3) AND %4 ")
            .arg(QStringLiteral("SELECT COUNT(*) + 1 + (SELECT MAX(VersionNo) FROM tbl_version WHERE FileID = "
                                "v.FileID) FROM tbl_version WHERE ID < v.ID AND FileID = v.FileID AND VersionNo = 0"),
                 perVersion ? QString() : QStringLiteral(", COUNT(*) AS DetailCount "), versionFlagCombinationList,
                 conditions.join(QStringLiteral(" AND ")));
    if (!perVersion)
        statement += QStringLiteral(" GROUP BY u.ID, v.FileID HAVING VNo = MAX(VNo)");
    if (ordered)
        statement += QStringLiteral(" ORDER BY f.SpaceID ASC, f.Path ASC, f.Name ASC, VNo ASC, u.ID ASC");
    if (limit != CDBGlobal::LIMIT_None) {
        statement += QStringLiteral(" LIMIT ?");
        values.append(static_cast<int>(limit));
    }
    return run(statement, values);
}
