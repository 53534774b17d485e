#include "db/CDBUnconfirmedMoves.h"

#include "db/CDBLogFlags.h"
#include "db/CDBLogMeta.h"
#include "db/CDBLogType.h"
#include "db/CDBStatement.h"

bool CDBUnconfirmedMoves::update(unsigned int spaceID, unsigned int deviceID, unsigned int fromID)
{
    if (!m_Read || fromID < m_From || spaceID != m_SpaceID || deviceID != m_DeviceID) {
        *this = CDBUnconfirmedMoves();
        m_Read = true;
        m_SpaceID = spaceID;
        m_DeviceID = deviceID;
        m_From = fromID;
        m_UpTo = fromID;
    }
    // The last entry first: what is added meanwhile is read next time.
    CDBQuery last = CDBStatement::runPlain(QStringLiteral("SELECT MAX(ID) FROM tbl_log"));
    if (!last.isActive() || !last.next())
        return false;
    const unsigned int upTo = last.valueAsUInt(0, nullptr, true);
    if (upTo <= m_UpTo)
        return true;

    // Only the key's range is searched ("+" keeps the other indexes out):
    // a few rows of a long log.
    CDBQuery rows = CDBStatement::run(
        QStringLiteral("SELECT l.ID, l.Type, "
                       "(SELECT MIN(m.Value) FROM tbl_logmeta m WHERE m.LogID = l.ID AND m.Type = ?) AS FileID, "
                       "d1.Detail AS SourcePath, d2.Detail AS SourceName FROM tbl_log l "
                       "LEFT JOIN tbl_logdetail d1 ON d1.ID = l.DetailID1 "
                       "LEFT JOIN tbl_logdetail d2 ON d2.ID = l.DetailID2 "
                       "WHERE l.ID > ? AND l.ID <= ? AND +l.SpaceID = ? AND l.DeviceID = ? AND (l.Flags & ?) = 0 "
                       "AND +l.Type IN (%1, %2, %3, %4, %5, %6, %7, %8) ORDER BY l.ID ASC")
            .arg(int(CDBLogType::LT_FileRenamed))
            .arg(int(CDBLogType::LT_FileMoved))
            .arg(int(CDBLogType::LT_FileTrashed))
            .arg(int(CDBLogType::LT_FileUntrashed))
            .arg(int(CDBLogType::LT_FolderRenamed))
            .arg(int(CDBLogType::LT_FolderMoved))
            .arg(int(CDBLogType::LT_FolderTrashed))
            .arg(int(CDBLogType::LT_FolderUntrashed)),
        {unsigned(CDBLogMetaType::LMT_FileID), m_UpTo, upTo, spaceID, deviceID,
         unsigned(CDBLogFlags::LF_Synchronized)});
    if (!rows.isActive())
        return false;
    while (rows.next()) {
        const unsigned int id = rows.valueAsUInt(0, nullptr, true);
        const int type = rows.valueAsInt(1, nullptr, true);
        const bool folder = type == CDBLogType::LT_FolderRenamed || type == CDBLogType::LT_FolderMoved
                            || type == CDBLogType::LT_FolderTrashed || type == CDBLogType::LT_FolderUntrashed;
        // In ID order: the newest entry of a file or place is the last one.
        if (folder)
            m_Folders.insert(qMakePair(rows.valueAsString(3, nullptr, true), rows.valueAsString(4, nullptr, true)), id);
        else if (!rows.isNull(2))
            m_Files.insert(rows.valueAsUInt(2, nullptr, true), id);
    }
    m_UpTo = upTo;
    return true;
}
