#include "core/CReadConfirmations.h"

#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CTask.h"
#include "db/CDBAPI.h"
#include "db/CDBFlags.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CFormatsLocale.h"
#include "misc/CPath.h"
#include "platform/csv/CCsvFile.h"

#include <algorithm>

namespace {

QSharedPointer<CSpace> confirmedSpaceOf(quint32 spaceID)
{
    return CSpaceManager::instance()->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__);
}

// One file version whose cells are being gathered.
struct CVersionGroup
{
    QString path;
    QString name;
    quint32 versionNo = 0;
    QMap<quint32, QDateTime> confirmations;
    bool open = false;
};

} // namespace

bool CReadConfirmations::isRunnable()
{
    return CTask::isApplicationRunning();
}

void CReadConfirmations::refreshUserDisplayNameLookup(QHash<quint32, QString>& lookup, quint32 spaceID)
{
    lookup.clear();
    const QSharedPointer<CSpace> space = confirmedSpaceOf(spaceID);
    if (!space) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return;
    }
    const QMap<quint32, CSpaceUser*> users = space->getUsers();
    lookup.reserve(users.size());
    for (auto it = users.cbegin(); it != users.cend(); ++it) {
        if (it.value() && it.value()->getUserStatus() == CSpaceUser::U_ACTIVE)
            lookup.insert(it.key(), it.value()->getDisplayName(spaceID));
    }
}

QList<quint32> CReadConfirmations::columnOrder(const QHash<quint32, QString>& lookup)
{
    QList<quint32> columns = lookup.keys();
    std::sort(columns.begin(), columns.end(), [&lookup](quint32 a, quint32 b) {
        const int order = QString::compare(lookup.value(a), lookup.value(b), Qt::CaseSensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return columns;
}

QStringList CReadConfirmations::createCSVRow(const QString& path, const QString& name, quint32 versionNo,
                                             const QMap<quint32, QDateTime>& confirmations,
                                             const QList<quint32>& columns)
{
    CPath file(path);
    file.append(CPath(name));
    QStringList fields{file.absolutePathAndName(false, true), QString::number(versionNo)};
    const QString format = CDateTimeHelper::getDateTimeFormatString(QLocale::ShortFormat, true, false);
    const QLocale locale = CFormatsLocale::locale();
    for (const quint32 userID : columns) {
        const QDateTime time = confirmations.value(userID);
        fields.append(time.isValid() ? locale.toString(time.toLocalTime(), format) : QString());
    }
    return fields;
}

bool CReadConfirmations::exportReadConfirmations(quint32 spaceID, const QString& filePath)
{
    const QSharedPointer<CSpace> space = confirmedSpaceOf(spaceID);
    if (!space)
        return false;
    if (!CRightMap::isAdmin(space->getLocalUserRights(true))) {
        klPrintAssert("CRightMap::isAdmin(space->getLocalUserRights())", __FILE__, __LINE__);
        return false;
    }
    QHash<quint32, QString> lookup;
    refreshUserDisplayNameLookup(lookup, spaceID);
    const QList<quint32> columns = columnOrder(lookup);
    QStringList header{QStringLiteral("File"), QStringLiteral("Version")};
    for (const quint32 userID : columns)
        header.append(lookup.value(userID));

    CSettings* settings = CSettings::instance();
    CCsvFile file(filePath, settings ? settings->getCsvSeparator() : QStringLiteral(","));
    // A Space without versions still gets its header: an empty report is a
    // report, and the caller finds the file it asked for.
    if (!file.open() || !file.writeRow(header)) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }

    const QString versionFilter = CDBVersionFlag().getFlagFilter(CDBVersionFlag::VF_NotDeletedNorDeleting, true);
    CDBAPI api;
    CVersionGroup group;
    QString lastPath;
    QString lastName;
    quint32 lastVersionNo = 0;
    quint32 lastUserID = 0;
    int rowsInPage = 0;
    do {
        CDBQuery query = api.getReadConfirmationInfos(
            spaceID, {}, {}, QString(), versionFilter, COptional<bool>(), QString(), false, QString(),
            CDBGlobal::LOC_Anywhere, Qt::CaseSensitive, {}, true, true, CDBGlobal::Limit(s_PageSize), lastPath,
            lastName, lastVersionNo, lastUserID);
        if (!query.isActive()) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        QList<QStringList> lines;
        rowsInPage = 0;
        while (query.next()) {
            if (!isRunnable())
                return false;
            ++rowsInPage;
            const QString path = query.valueAsString(QStringLiteral("Path"), nullptr, true);
            const QString name = query.valueAsString(QStringLiteral("Name"), nullptr, true);
            const quint32 versionNo = query.valueAsUInt(QStringLiteral("VNo"), nullptr, true);
            const quint32 userID = query.valueAsUInt(QStringLiteral("UserID"), nullptr, true);
            if (group.open && (group.path != path || group.name != name || group.versionNo != versionNo)) {
                lines.append(createCSVRow(group.path, group.name, group.versionNo, group.confirmations, columns));
                group = CVersionGroup();
            }
            if (!group.open) {
                group.open = true;
                group.path = path;
                group.name = name;
                group.versionNo = versionNo;
            }
            // Members who became active after the names were taken have no
            // column of this report.
            if (lookup.contains(userID)) {
                const qint64 ms = query.valueAsLongLong(QStringLiteral("ConfirmationTime"), nullptr, true);
                group.confirmations.insert(userID, ms != 0 ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime());
            }
            lastPath = path;
            lastName = name;
            lastVersionNo = versionNo;
            lastUserID = userID;
        }
        if (!lines.isEmpty() && !file.writeRows(lines)) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return false;
        }
        // A version whose rows go on in the next page stays open.
    } while (rowsInPage == s_PageSize);

    if (group.open &&
        !file.writeRow(createCSVRow(group.path, group.name, group.versionNo, group.confirmations, columns))) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    if (!file.commit()) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return false;
    }
    return true;
}
