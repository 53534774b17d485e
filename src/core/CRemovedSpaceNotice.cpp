#include "core/CRemovedSpaceNotice.h"

#include "core/CSpace.h"
#include "db/CDBSpaceMeta.h"
#include "db/CDBStatement.h"
#include "kernel/CGlobal.h"

namespace {

const QString kKeptFolderRow = QStringLiteral("removedMemberBackupFolder");
const QString kNoticeRow = QStringLiteral("removedFromSpace");

} // namespace

namespace removedSpaceNotice {

bool keepBackupFolder(unsigned int spaceID, const CPath& folder)
{
    if (folder.isEmpty())
        return true;
    return CDBSpaceMeta::writeLocalEntry(spaceID, kKeptFolderRow, folder.toNative(false), CDBSpaceMeta::SE_Overwrite);
}

QString keptBackupFolder(unsigned int spaceID, bool* ok)
{
    bool found = false;
    const CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(spaceID, kKeptFolderRow, &found);
    if (ok)
        *ok = found;
    return found && row.getID() != 0 && row.getType() == CDBSpaceMetaType::Local ? row.getMetaValueString()
                                                                                 : QString();
}

bool leave(unsigned int spaceID, const QString& backupFolder)
{
    return CDBSpaceMeta::writeLocalEntry(spaceID, kNoticeRow, backupFolder, CDBSpaceMeta::SE_Overwrite);
}

bool read(unsigned int spaceID, QString& backupFolder)
{
    backupFolder.clear();
    bool ok = false;
    const CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(spaceID, kNoticeRow, &ok);
    if (!ok || row.getID() == 0 || row.getType() != CDBSpaceMetaType::Local)
        return false;
    backupFolder = row.getMetaValueString();
    return true;
}

QList<quint32> spaces(unsigned int registrationID, bool* ok)
{
    QList<quint32> ids;
    CDBQuery rows = CDBStatement::run(
        QStringLiteral("SELECT s.ID FROM tbl_space s JOIN tbl_spacemeta m ON m.SpaceID = s.ID WHERE "
                       "s.RegistrationID = ? AND s.Phase = ? AND m.Type = ? AND m.SpaceMetaName = ? ORDER BY s.ID"),
        {registrationID, unsigned(CSpace::P_DELETED), int(CDBSpaceMetaType::Local), kNoticeRow});
    const bool active = rows.isActive();
    if (ok)
        *ok = active;
    while (active && rows.next())
        ids.append(rows.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    return ids;
}

bool dismiss(unsigned int spaceID)
{
    return CDBStatement::exec(
        QStringLiteral("DELETE FROM tbl_spacemeta WHERE SpaceID = ? AND Type = ? AND SpaceMetaName = ?"),
        {spaceID, int(CDBSpaceMetaType::Local), kNoticeRow});
}

bool takeForGlobalID(const QByteArray& globalID, bool& found, QString& backupFolder)
{
    found = false;
    backupFolder.clear();
    // Bound as the Space rows keep it (a blob, never null).
    CDBQuery rows = CDBStatement::run(QStringLiteral("SELECT ID FROM tbl_space WHERE GlobalID = ? AND Phase = ?"),
                                      {globalID.isNull() ? QByteArray("") : globalID, unsigned(CSpace::P_DELETED)});
    if (!rows.isActive())
        return false;
    QList<unsigned int> ids;
    while (rows.next())
        ids.append(rows.valueAsUInt(QStringLiteral("ID"), nullptr, true));
    for (unsigned int id : ids) {
        QString folder;
        if (!read(id, folder))
            continue;
        found = true;
        backupFolder = folder;
        if (!dismiss(id))
            return false;
    }
    return true;
}

} // namespace removedSpaceNotice
