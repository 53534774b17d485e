// A folder taken as a restored copy of the Space's folder, or one that kept
// its identity yet stands older than the log (an image of its disk put
// back), is brought in line with the log by the scans: what the copy lacks
// is fetched again, what it holds in an older version gets the current one,
// and what the log renamed since stands at the log's path again.
#include "sync/CScanner.h"

#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "fs/CFileInfo.h"
#include "kernel/CContext.h"
#include "kernel/CGlobal.h"
#include "sync/CLocalDiskOps.h"

#include <QDir>
#include <QMultiHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

// The rows at the record's path whose file the disk holds, each with its
// versions, newest first; false when the database cannot be read.
bool rowsOnDiskWithVersions(unsigned int spaceID, const CFileRecord& record,
                            std::vector<std::pair<CDBFile, QList<CDBVersion>>>& found)
{
    found.clear();
    bool ok = false;
    const QList<CDBFile> rows =
        CDBFile::getEntries(spaceID, record.getPath(), record.getName(), CDBFileFlag::FF_VisibleFilesNotTrashed, &ok);
    if (!ok)
        return false;
    for (const CDBFile& row : rows) {
        if (row.getCurrentVersionIDInFS() == 0)
            continue;
        QList<CDBVersion> versions =
            CDBVersion::getEntriesDesc(row.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting, &ok);
        if (!ok)
            return false;
        found.emplace_back(row, std::move(versions));
    }
    return true;
}

} // namespace

bool CScanner::standsOlderThanTheLog(const CFileCompareResult& files, bool& older)
{
    older = false;
    const unsigned int spaceID = m_Space->getSpaceID();
    const auto second = [](double ms) { return static_cast<qint64>(std::floor(ms / 1000.0)); };
    int backward = 0;
    int forward = 0;
    for (const RecordPair& pair : files.m_Diffs) {
        const CFileRecord& disk = pair.first;
        const CFileRecord& known = pair.second;
        const qint64 at = second(disk.getModifyTimeDouble());
        // A person's edit made while the program was stopped is newer than
        // what the log holds: only a file dated before it can be older.
        if (at >= second(known.getModifyTimeDouble())) {
            ++forward;
            continue;
        }
        std::vector<std::pair<CDBFile, QList<CDBVersion>>> rows;
        if (!rowsOnDiskWithVersions(spaceID, known, rows))
            return KL_SCANNER_EXIT(Error);
        bool asBefore = false;
        for (const auto& entry : rows) {
            const CDBFile& row = entry.first;
            const QList<CDBVersion>& versions = entry.second;
            asBefore = std::any_of(versions.begin(), versions.end(), [&](const CDBVersion& version) {
                return version.getID() != row.getCurrentVersionID() && version.getSize() == disk.getSize() &&
                       second(version.getCreateTimeDouble()) == at;
            });
            if (asBefore)
                break;
        }
        ++(asBefore ? backward : forward);
    }
    // One file put back to an older version by the person counts against
    // more of them edited; a folder whose changed files mostly stand as the
    // log had them before is an older image.
    older = backward > 0 && backward > forward;
    return true;
}

bool CScanner::keepLogOverRestoredCopy(CFileCompareResult& dirs, CFileCompareResult& files, bool& fetch)
{
    const unsigned int spaceID = m_Space->getSpaceID();
    const auto rowsAt = [spaceID](const CFileRecord& record, bool directory, bool& ok) {
        return CDBFile::getEntries(spaceID, record.getPath(), record.getName(),
                                   directory ? CDBFileFlag::FF_VisibleDirectoriesNotTrashed
                                             : CDBFileFlag::FF_VisibleFilesNotTrashed,
                                   &ok);
    };
    // Entries of the log the copy lacks: to be fetched again.
    const auto markMissing = [&](QList<CFileRecord>& gone, bool directory) {
        for (const CFileRecord& record : gone) {
            bool ok = false;
            QList<CDBFile> rows = rowsAt(record, directory, ok);
            if (!ok)
                return false;
            for (CDBFile& row : rows) {
                if (row.getCurrentVersionIDInFS() == 0)
                    continue;
                row.setCurrentVersionIDInFS(0);
                if (!row.commitDB())
                    return false;
                fetch = true;
            }
            KL_INFO << "not in the restored copy, fetched again:" << record.getPath() + record.getName();
        }
        gone.clear();
        return true;
    };
    // A copy's inodes are new ones, and a file system hands out freed
    // numbers again: what pairs a disk entry with a row of another path is
    // no rename of the person's. Each side stands alone: the row is fetched
    // again, the disk entry is new (nothing of the log is renamed back to a
    // name the copy still has).
    for (CFileCompareResult* result : {&dirs, &files}) {
        for (QList<RecordPair>* pairs : {&result->m_Moves, &result->m_MoveDiffs}) {
            for (const RecordPair& pair : *pairs) {
                result->m_SinglesLeft.append(pair.first);
                result->m_SinglesRight.append(pair.second);
            }
            pairs->clear();
        }
    }
    if (!putRenamedBackInCopy(dirs, files))
        return false;
    if (!markMissing(dirs.m_SinglesRight, true) || !markMissing(files.m_SinglesRight, false))
        return KL_SCANNER_EXIT(Error);

    // Files whose bytes are those of an older version of theirs.
    for (int i = files.m_Diffs.size() - 1; i >= 0; --i) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        const CFileRecord& disk = files.m_Diffs.at(i).first;
        bool hashed = false;
        const QByteArray have = disk.getFingerprint(&hashed);
        if (!hashed || have.isEmpty())
            continue;
        bool ok = false;
        QList<CDBFile> rows = rowsAt(disk, false, ok);
        if (!ok)
            return KL_SCANNER_EXIT(Error);
        bool older = false;
        for (CDBFile& row : rows) {
            if (row.getCurrentVersionIDInFS() == 0)
                continue;
            const QList<CDBVersion> versions =
                CDBVersion::getEntriesDesc(row.getID(), CDBVersionFlag::VF_NotDeletedNorDeleting, &ok);
            if (!ok)
                return KL_SCANNER_EXIT(Error);
            const auto current = std::find_if(versions.begin(), versions.end(), [&](const CDBVersion& v) {
                return v.getID() == row.getCurrentVersionID();
            });
            // The log's own bytes under another time: an ordinary change.
            if (current != versions.end() && current->getFingerprint() == have)
                break;
            for (const CDBVersion& version : versions) {
                if (version.getID() == row.getCurrentVersionID() || version.getFingerprint() != have)
                    continue;
                row.setCurrentVersionIDInFS(version.getID());
                row.setFSID(disk.getFSID());
                if (!row.commitDB())
                    return KL_SCANNER_EXIT(Error);
                older = true;
                break;
            }
            if (older)
                break;
        }
        if (!older)
            continue;
        KL_INFO << "an older version in the restored copy, the current one fetched:"
                << disk.getPath() + disk.getName();
        files.m_Diffs.removeAt(i);
        fetch = true;
    }
    return true;
}

bool CScanner::putRenamedBackInCopy(CFileCompareResult& dirs, CFileCompareResult& files)
{
    if (files.m_SinglesLeft.isEmpty() || files.m_SinglesRight.isEmpty())
        return true;
    const unsigned int spaceID = m_Space->getSpaceID();
    // The fingerprints of each row the copy lacks, by size: only a disk file
    // of such a size is read for its hash.
    struct Candidate {
        int right;
        QByteArray globalID;
        QList<QByteArray> fingerprints;
    };
    QMultiHash<qint64, int> bySize;
    std::vector<Candidate> candidates;
    for (int i = 0; i < files.m_SinglesRight.size(); ++i) {
        const CFileRecord& gone = files.m_SinglesRight.at(i);
        std::vector<std::pair<CDBFile, QList<CDBVersion>>> rows;
        if (!rowsOnDiskWithVersions(spaceID, gone, rows))
            return KL_SCANNER_EXIT(Error);
        for (const auto& entry : rows) {
            const CDBFile& row = entry.first;
            const QList<CDBVersion>& versions = entry.second;
            Candidate candidate{i, row.getGlobalID(), {}};
            QSet<qint64> sizes;
            for (const CDBVersion& version : versions) {
                // Empty bytes are every empty file's: they tell no file
                // from another.
                if (version.getFingerprint().isEmpty() || version.getSize() <= 0)
                    continue;
                candidate.fingerprints.append(version.getFingerprint());
                sizes.insert(version.getSize());
            }
            if (candidate.fingerprints.isEmpty())
                continue;
            candidates.push_back(candidate);
            for (const qint64 size : qAsConst(sizes))
                bySize.insert(size, static_cast<int>(candidates.size() - 1));
        }
    }
    if (bySize.isEmpty())
        return true;
    QSet<int> takenRight;
    QList<int> takenLeft;
    // The folders of the copy that files were moved out of.
    QSet<QString> left;
    for (int l = 0; l < files.m_SinglesLeft.size(); ++l) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        const CFileRecord& disk = files.m_SinglesLeft.at(l);
        const QList<int> sized = bySize.values(disk.getSize());
        if (sized.isEmpty())
            continue;
        bool hashed = false;
        const QByteArray have = disk.getFingerprint(&hashed);
        if (!hashed || have.isEmpty())
            continue;
        // A file moved to another folder keeps its name: such a row first.
        int found = -1;
        for (const int c : sized) {
            const Candidate& candidate = candidates.at(static_cast<size_t>(c));
            if (takenRight.contains(candidate.right) || !candidate.fingerprints.contains(have))
                continue;
            if (found < 0 || files.m_SinglesRight.at(candidate.right).getName() == disk.getName())
                found = c;
        }
        if (found < 0)
            continue;
        const Candidate& candidate = candidates.at(static_cast<size_t>(found));
        const CFileRecord& row = files.m_SinglesRight.at(candidate.right);
        const CPath from = localPathOf(CPath(disk.getPath() + disk.getName()));
        const CPath to = localPathOf(CPath(row.getPath() + row.getName()));
        // Never over anything, never under a download of the row, and only
        // into a folder of the Space: one on disk, or one of the log's that
        // the copy lacks (renamed since as well), made for it.
        bool own = false;
        if (m_Space->isFileLocked(candidate.globalID, &own) || !makeLogFoldersInCopy(row.getPath(), dirs))
            continue;
        if (CLocalDiskOps::renameNoReplace(from, to) != CLocalDiskOps::RR_Done)
            continue;
        left.insert(disk.getPath());
        KL_INFO << "renamed in the log since the restored copy was made, put back where the log has it:"
                << disk.getPath() + disk.getName() << "->" << row.getPath() + row.getName();
        CFileRecord moved = disk;
        moved.setPath(row.getPath());
        moved.setName(row.getName());
        // Its bytes are the row's current ones or an older version's: the
        // row's own file (an image of the disk keeps its number and time),
        // or a diff of the row, which the caller settles as any other.
        bool ok = false;
        if (CFileRecord::isIdentic(moved, row, m_CompareContent, &ok) && ok)
            ++files.m_Equals;
        else
            files.m_Diffs.append(RecordPair(moved, row));
        takenRight.insert(candidate.right);
        takenLeft.append(l);
    }
    for (int i = takenLeft.size() - 1; i >= 0; --i)
        files.m_SinglesLeft.removeAt(takenLeft.at(i));
    QList<int> rights = takenRight.values();
    std::sort(rights.begin(), rights.end());
    for (int i = rights.size() - 1; i >= 0; --i)
        files.m_SinglesRight.removeAt(rights.at(i));
    removeEmptiedCopyFolders(left, dirs);
    return true;
}

bool CScanner::makeLogFoldersInCopy(const QString& folder, CFileCompareResult& dirs)
{
    // "/a/b/" -> "/a/b", "/a", while not on disk; the Space's root is.
    QStringList missing;
    QString key = folder;
    while (key.size() > 1) {
        if (key.endsWith(QLatin1Char('/')))
            key.chop(1);
        const CLocalDiskOps::EntryKind kind = CLocalDiskOps::entryAt(localPathOf(CPath(key)));
        if (kind == CLocalDiskOps::EK_Folder)
            break;
        if (kind != CLocalDiskOps::EK_Nothing)
            return false;
        missing.prepend(key);
        key = key.left(key.lastIndexOf(QLatin1Char('/')) + 1);
    }
    if (missing.isEmpty())
        return true;
    // Each one a folder of the log the copy lacks, or nothing is made.
    QList<int> rows;
    for (const QString& place : qAsConst(missing)) {
        const auto at = std::find_if(dirs.m_SinglesRight.begin(), dirs.m_SinglesRight.end(),
                                     [&](const CFileRecord& row) { return row.getPath() + row.getName() == place; });
        if (at == dirs.m_SinglesRight.end())
            return false;
        rows.append(static_cast<int>(at - dirs.m_SinglesRight.begin()));
    }
    const CFSVolumeInfo volume = m_Space->getVolumeInfo();
    QList<int> made;
    for (int i = 0; i < missing.size(); ++i) {
        const QString native = localPathOf(CPath(missing.at(i))).absolutePathAndName(false, false);
        if (!QDir().mkdir(native))
            break;
        KL_INFO << "a folder of the log the restored copy lacks, made for what the copy holds of it:"
                << missing.at(i);
        // The folder's row is then on disk: paired with the folder made,
        // not fetched again.
        const CFileRecord disk(CFileInfo(native), CPath(m_Space->getSpaceRoot()), &volume);
        dirs.m_Diffs.append(RecordPair(disk, dirs.m_SinglesRight.at(rows.at(i))));
        made.append(rows.at(i));
    }
    std::sort(made.begin(), made.end());
    for (int i = made.size() - 1; i >= 0; --i)
        dirs.m_SinglesRight.removeAt(made.at(i));
    return made.size() == missing.size();
}

void CScanner::removeEmptiedCopyFolders(const QSet<QString>& folders, CFileCompareResult& dirs)
{
    // Deepest first, so that a folder emptied by its emptied subfolders
    // goes too.
    QSet<QString> above;
    for (const QString& folder : folders) {
        QString key = folder;
        while (key.size() > 1) {
            key.chop(1);
            above.insert(key);
            key = key.left(key.lastIndexOf(QLatin1Char('/')) + 1);
        }
    }
    QStringList places = above.values();
    std::sort(places.begin(), places.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& place : qAsConst(places)) {
        // Only a folder the log never had (the copy's old name of one the
        // log renamed), and only when nothing is left in it.
        const auto at = std::find_if(dirs.m_SinglesLeft.begin(), dirs.m_SinglesLeft.end(),
                                     [&](const CFileRecord& disk) { return disk.getPath() + disk.getName() == place; });
        if (at == dirs.m_SinglesLeft.end())
            continue;
        if (!QDir().rmdir(localPathOf(CPath(place)).absolutePathAndName(false, false)))
            continue;
        KL_INFO << "a folder of the restored copy emptied by putting its files back where the log has them:"
                << place;
        dirs.m_SinglesLeft.erase(at);
    }
}
