// Which disk entry is which database entry: first by path, then what is
// left over by content (files that kept their identity under a new name),
// then by file-system ID (renamed and changed), and last a path that changed
// between file and folder.
#include "sync/CScanner.h"

#include "kernel/CContext.h"
#include "kernel/CGlobal.h"
#include "sync/CLocalDiskOps.h"

#include <algorithm>
#include <type_traits>

namespace {

// Name first, then Path, in code-unit order.
bool lessByNameAndPath(const CFileRecord& a, const CFileRecord& b)
{
    const QString nameA = a.getName();
    const QString nameB = b.getName();
    if (nameA != nameB)
        return nameA < nameB;
    return a.getPath() < b.getPath();
}

qint64 numberKey(const CFileRecord& record, CScanner::MatchAttribute attribute)
{
    return attribute == CScanner::MA_FSID ? record.getFSID() : record.getCreateTime().toMSecsSinceEpoch();
}

} // namespace

bool CScanner::diffNameMatches(RecordTable& left, RecordTable& right, CFileCompareResult& result)
{
    if (isSimpleDiff(left, right, result))
        return KL_SCANNER_EXIT(Success);

    // Walk the smaller table, look up in the larger one.
    const bool walkLeft = left.size() <= right.size();
    RecordTable& lcmp = walkLeft ? left : right;
    RecordTable& rcmp = walkLeft ? right : left;
    QList<CFileRecord>& walkedSingles = walkLeft ? result.m_SinglesLeft : result.m_SinglesRight;
    QList<CFileRecord>& lookupSingles = walkLeft ? result.m_SinglesRight : result.m_SinglesLeft;

    for (auto it = lcmp.begin(); it != lcmp.end();) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        const CFileRecord walked = it.value();
        auto match = rcmp.find(it.key());
        it = lcmp.erase(it);
        if (match == rcmp.end()) {
            walkedSingles.append(walked);
            continue;
        }
        const CFileRecord taken = match.value();
        rcmp.erase(match);
        const CFileRecord& disk = walkLeft ? walked : taken;
        const CFileRecord& database = walkLeft ? taken : walked;
        bool ok = false;
        const bool identic = CFileRecord::isIdentic(disk, database, m_CompareContent, &ok);
        if (!ok && CLocalDiskOps::entryAt(disk.getFullPath()) == CLocalDiskOps::EK_Nothing) {
            // Removed while it was compared: content that cannot be read
            // counts as changed, and the change finds it gone.
            KL_LOG << "removed while it was compared:" << disk.getFullPath();
            result.m_Diffs.append(qMakePair(disk, database));
            continue;
        }
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            return KL_SCANNER_EXIT(Error);
        }
        if (identic)
            ++result.m_Equals;
        else
            result.m_Diffs.append(qMakePair(disk, database));
    }
    if (!lcmp.isEmpty()) {
        klPrintAssert("lcmp.isEmpty()", __FILE__, __LINE__);
        return KL_SCANNER_EXIT(Error);
    }
    lookupSingles.reserve(lookupSingles.size() + rcmp.size());
    for (auto it = rcmp.cbegin(); it != rcmp.cend(); ++it)
        lookupSingles.append(it.value());
    rcmp.clear();
    return KL_SCANNER_EXIT(Success);
}

template <typename T>
bool CScanner::makeMatchHash(QList<CFileRecord>& records, QMultiHash<T, CFileRecord>& hash, MatchAttribute attribute)
{
    if (records.isEmpty())
        return true;
    hash.reserve(records.size());
    switch (attribute) {
    case MA_FSID:
    case MA_CreateTime:
        if (!std::is_same<T, qint64>::value) {
            klPrintAssert("qMetaTypeId<qint64>() == qMetaTypeId<T>()", __FILE__, __LINE__);
            return false;
        }
        break;
    case MA_Fingerprint:
        if (!std::is_same<T, QByteArray>::value) {
            klPrintAssert("qMetaTypeId<QByteArray>() == qMetaTypeId<T>()", __FILE__, __LINE__);
            return false;
        }
        break;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return false;
    }
    while (!records.isEmpty()) {
        if (!isRunnable())
            return false;
        const CFileRecord record = records.takeFirst();
        T key;
        if constexpr (std::is_same<T, qint64>::value)
            key = numberKey(record, attribute);
        else
            key = record.getFingerprint();
        hash.insert(key, record);
    }
    return true;
}

template <typename T>
bool CScanner::diffSingles(CFileCompareResult& result, MatchAttribute attribute, bool identicalOnly)
{
    if (result.m_SinglesLeft.isEmpty() || result.m_SinglesRight.isEmpty())
        return KL_SCANNER_EXIT(Success);

    QMultiHash<T, CFileRecord> leftHash;
    QMultiHash<T, CFileRecord> rightHash;
    makeMatchHash<T>(result.m_SinglesLeft, leftHash, attribute);
    makeMatchHash<T>(result.m_SinglesRight, rightHash, attribute);

    const bool walkLeft = leftHash.size() <= rightHash.size();
    QMultiHash<T, CFileRecord>& walked = walkLeft ? leftHash : rightHash;
    QMultiHash<T, CFileRecord>& lookup = walkLeft ? rightHash : leftHash;
    QList<CFileRecord>& walkedSingles = walkLeft ? result.m_SinglesLeft : result.m_SinglesRight;
    QList<CFileRecord>& lookupSingles = walkLeft ? result.m_SinglesRight : result.m_SinglesLeft;

    const QList<T> keys = walked.uniqueKeys();
    for (const T& key : keys) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        if (!lookup.contains(key)) {
            walkedSingles.append(walked.values(key));
            walked.remove(key);
            continue;
        }
        QList<CFileRecord> leftRecords = leftHash.values(key);
        QList<CFileRecord> rightRecords = rightHash.values(key);
        CFileCompareResult local;
        if (!findMoves(leftRecords, rightRecords, local, identicalOnly))
            return false;
        result.m_SinglesLeft.append(local.m_SinglesLeft);
        result.m_SinglesRight.append(local.m_SinglesRight);
        result.m_Moves.append(local.m_Moves);
        result.m_MoveDiffs.append(local.m_MoveDiffs);
        leftHash.remove(key);
        rightHash.remove(key);
    }
    lookupSingles.reserve(lookupSingles.size() + lookup.size());
    for (auto it = lookup.cbegin(); it != lookup.cend(); ++it)
        lookupSingles.append(it.value());
    lookup.clear();
    // Whatever the building of the hashes left behind when it was stopped.
    return KL_SCANNER_EXIT(isRunnable() ? Success : Abort);
}

bool CScanner::findMoves(QList<CFileRecord>& left, QList<CFileRecord>& right, CFileCompareResult& result,
                         bool identicalOnly)
{
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    std::sort(left.begin(), left.end(), lessByNameAndPath);
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    std::sort(right.begin(), right.end(), lessByNameAndPath);
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);

    const bool outerLeft = left.size() <= right.size();
    QList<CFileRecord>& outer = outerLeft ? left : right;
    QList<CFileRecord>& inner = outerLeft ? right : left;
    QList<CFileRecord>& outerSingles = outerLeft ? result.m_SinglesLeft : result.m_SinglesRight;
    QList<CFileRecord>& innerSingles = outerLeft ? result.m_SinglesRight : result.m_SinglesLeft;

    int cursor = 0;
    while (!outer.isEmpty()) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        const CFileRecord o = outer.takeFirst();
        for (;;) {
            if (cursor >= inner.size()) {
                outerSingles.append(o);
                break;
            }
            if (!isRunnable())
                return KL_SCANNER_EXIT(Abort);
            const CFileRecord& candidate = inner.at(cursor);
            bool ok = false;
            bool identic = CFileRecord::isIdentic(o, candidate, true, &ok);
            if (!ok) {
                // Content that cannot be read counts as changed.
                CFileRecord::isIdentic(o, candidate, false, &ok);
                if (!ok) {
                    klPrintAssert("ok", __FILE__, __LINE__);
                    return KL_SCANNER_EXIT(Error);
                }
                identic = false;
            }
            if (identic || !identicalOnly) {
                const RecordPair pair = outerLeft ? qMakePair(o, candidate) : qMakePair(candidate, o);
                (identic ? result.m_Moves : result.m_MoveDiffs).append(pair);
                inner.removeAt(cursor);
                break;
            }
            ++cursor;
        }
    }
    if (!isRunnable())
        return KL_SCANNER_EXIT(Abort);
    innerSingles.append(inner);
    inner.clear();
    return KL_SCANNER_EXIT(Success);
}

bool CScanner::findTransforms(QList<CFileRecord>& databaseRecords, QList<CFileRecord>& diskRecords,
                              QList<RecordPair>& transforms)
{
    if (databaseRecords.isEmpty() || diskRecords.isEmpty())
        return KL_SCANNER_EXIT(Success);
    for (int i = 0; i < databaseRecords.size();) {
        if (!isRunnable())
            return KL_SCANNER_EXIT(Abort);
        bool paired = false;
        for (int j = 0; j < diskRecords.size(); ++j) {
            if (!isRunnable())
                return KL_SCANNER_EXIT(Abort);
            const CFileRecord& database = databaseRecords.at(i);
            const CFileRecord& disk = diskRecords.at(j);
            if (database.getPath() == disk.getPath() && database.getName() == disk.getName()) {
                transforms.append(qMakePair(database, disk));
                databaseRecords.removeAt(i);
                diskRecords.removeAt(j);
                paired = true;
                break;
            }
        }
        if (databaseRecords.isEmpty() || diskRecords.isEmpty())
            return KL_SCANNER_EXIT(Success);
        if (!paired)
            ++i;
    }
    return KL_SCANNER_EXIT(Success);
}

bool CScanner::findTransforms(CFileCompareResult& dirs, CFileCompareResult& files)
{
    // A file in the database that is a folder on disk: the folder result.
    if (!findTransforms(files.m_SinglesRight, dirs.m_SinglesLeft, dirs.m_Transforms))
        return false;
    // A folder in the database that is a file on disk: the file result.
    if (!findTransforms(dirs.m_SinglesRight, files.m_SinglesLeft, files.m_Transforms))
        return false;
    return KL_SCANNER_EXIT(Success);
}

template bool CScanner::makeMatchHash<qint64>(QList<CFileRecord>&, QMultiHash<qint64, CFileRecord>&,
                                              MatchAttribute);
template bool CScanner::makeMatchHash<QByteArray>(QList<CFileRecord>&, QMultiHash<QByteArray, CFileRecord>&,
                                                  MatchAttribute);
template bool CScanner::diffSingles<qint64>(CFileCompareResult&, MatchAttribute, bool);
template bool CScanner::diffSingles<QByteArray>(CFileCompareResult&, MatchAttribute, bool);
