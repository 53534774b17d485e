// Virtual entries: rows of a Space that the local folder does not hold (name
// conflicts, paths the disk cannot hold). A folder's subtree is virtual with
// it; the flag is local state and travels in no event.
#include "sync/CFSDBOperations.h"

#include "db/CDBLog.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

namespace {

QString virtualFolderPathOf(const CDBFile& folder)
{
    if (folder.getPath().isEmpty() && folder.getName() == QLatin1String("/"))
        return folder.getName();
    return folder.getPath() + folder.getName();
}

// Whether the entry lies below one of the folders (full paths with a
// trailing "/").
bool isBelowAny(const CDBFile& entry, const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (entry.getPath().startsWith(folder))
            return true;
    }
    return false;
}

} // namespace

bool CFSDBOperations::isPathVirtual(CDBFile& entry)
{
    if (!isRunnable()) {
        KL_EXIT_PROCESSING(Abort);
        return false;
    }
    const QList<QPair<QString, QString>> pairs = CPath(entry.getPath()).decomposed(true, true, true, false);
    for (int i = pairs.size() - 1; i >= 0; --i) {
        bool ok = false;
        const QList<CDBFile> paths = CDBFile::getEntries(entry.getSpaceID(), pairs.at(i).first, pairs.at(i).second,
                                                         CDBFileFlag::FF_VisibleDirectoriesNotTrashed, &ok);
        if (!(ok && (paths.size() <= 1))) {
            klPrintAssert("(ok && (paths.size() <= 1))", __FILE__, __LINE__);
            KL_EXIT_PROCESSING(Error);
            return false;
        }
        if (!paths.isEmpty() && paths.first().isVirtual())
            return true;
    }
    return false;
}

bool CFSDBOperations::virtualizeOrDevirtualize(CDBFile& target, bool virtualize)
{
    if (!isRunnable())
        return KL_EXIT_PROCESSING(Abort);
    if (!target.isValid()) {
        klPrintAssert("target.isValid()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }
    if (!target.isVisible()) {
        klPrintAssert("target.isVisible()", __FILE__, __LINE__);
        return KL_EXIT_PROCESSING(Error);
    }

    CDBFileList list;
    // Descendants that stay virtual although their folder becomes real, and
    // the groups of colliding names whose real entry is picked afterwards.
    CDBFileList conflicted;
    if (virtualize) {
        if (target.isTrashed()) {
            klPrintAssert("!target.isTrashed()", __FILE__, __LINE__);
            return KL_EXIT_PROCESSING(Error);
        }
        if (target.isDirectory()) {
            bool ok = false;
            list = CDBFile::listEntriesDesc(target.getSpaceID(), virtualFolderPathOf(target),
                                            CDBFileFlag::FF_VisibleNonVirtualNotTrashed, true, CDBFile::FC_None, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
        }
        list.append(target);
    } else {
        if (!target.isVirtual() || target.isTrashed() || target.hasInvalidPathName())
            return KL_EXIT_PROCESSING(Skip);
        if (isPathVirtual(target))
            return KL_EXIT_PROCESSING(Skip);
        list.append(target);
        if (target.isDirectory()) {
            bool ok = false;
            const QList<CDBFile> below = CDBFile::listEntriesAsc(target.getSpaceID(), virtualFolderPathOf(target),
                                                                 CDBFileFlag::FF_VisibleVirtualNotTrashed, true,
                                                                 CDBFile::FC_None, &ok);
            if (!ok) {
                klPrintAssert("ok", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            // A descendant whose path the disk cannot hold stays virtual, and
            // so does one that lost a name conflict: which of a colliding
            // group becomes real is the name-conflict handling's choice. What
            // lies below such a folder stays virtual with it. Parents come
            // before their children in this order.
            QStringList keptVirtual;
            for (const CDBFile& entry : below) {
                if (isBelowAny(entry, keptVirtual))
                    continue;
                if (entry.hasInvalidPathName() || entry.hasNameConflict()) {
                    if (entry.hasNameConflict() && !entry.hasInvalidPathName())
                        conflicted.append(entry);
                    if (entry.isDirectory())
                        keptVirtual.append(virtualFolderPathOf(entry) + QLatin1Char('/'));
                    continue;
                }
                list.append(entry);
            }
        }
    }

    {
        CDBTransactionGuard transaction;
        if (!transaction.begin())
            return KL_EXIT_PROCESSING(Error);
        for (auto i = list.begin(); i != list.end(); ++i) {
            (*i).setFlag(CDBFileFlag::Virtual, virtualize);
            if (!CDBFileFlag().isValid((*i).getFlags())) {
                klPrintAssert("CDBFileFlag().isValid((*i).getFlags())", __FILE__, __LINE__);
                return KL_EXIT_PROCESSING(Error);
            }
            if (!(*i).commitDB())
                return KL_EXIT_PROCESSING(Error);
        }
        if (!transaction.commit())
            return KL_EXIT_PROCESSING(Error);
    }
    signalFilesChanged(list, MaybeStore);
    for (const CDBFile& entry : list) {
        if (entry.getID() == target.getID()) {
            target = entry;
            break;
        }
    }
    m_ScheduleOfflineAvailableTask = true;

    // Each colliding group below the folder, once: its check devirtualises
    // the one entry that is to be real, with its own subtree.
    QSet<QString> handledGroups;
    for (CDBFile& entry : conflicted) {
        const QString group = entry.getPath() + QLatin1Char('/') + entry.getName().toLower();
        if (handledGroups.contains(group))
            continue;
        handledGroups.insert(group);
        if (!checkAndHandleNameConflict(entry, CDBLog()))
            return false;
    }
    return KL_EXIT_PROCESSING(Success);
}

CDBFile CFSDBOperations::getDevirtualizeCandidate(const CDBFileList& paths)
{
    CDBFileList nonVirtualPaths;
    CDBFileList virtualDirs;
    CDBFileList virtualFiles;
    CDBFile devirtualizeCandidateDir;
    CDBFile devirtualizeCandidateFile;
    bool haveDir = false;
    bool haveFile = false;
    for (const CDBFile& entry : paths) {
        if (!entry.isVirtual()) {
            nonVirtualPaths.append(entry);
        } else if (entry.isDirectory()) {
            virtualDirs.append(entry);
            if (!haveDir || devirtualizeCandidateDir.getCreateTimeDouble() < entry.getCreateTimeDouble()) {
                devirtualizeCandidateDir = entry;
                haveDir = true;
            }
        } else {
            virtualFiles.append(entry);
            if (!haveFile || devirtualizeCandidateFile.getGlobalID() < entry.getGlobalID()) {
                devirtualizeCandidateFile = entry;
                haveFile = true;
            }
        }
    }
    if ((virtualDirs.size() + virtualFiles.size() + nonVirtualPaths.size()) != paths.size()) {
        klPrintAssert("((virtualDirs.size() + virtualFiles.size() + nonVirtualPaths.size()) == paths.size())",
                      __FILE__, __LINE__);
        return CDBFile();
    }
    if (nonVirtualPaths.size() > 1) {
        klPrintAssert("(nonVirtualPaths.size() <= 1)", __FILE__, __LINE__);
        return CDBFile();
    }
    if (nonVirtualPaths.size() == 1)
        return nonVirtualPaths.first();
    if (virtualDirs.size() == 1)
        return virtualDirs.first();
    if (!haveDir && !haveFile) {
        klPrintAssert("!devirtualizeCandidateDir.isEmpty() || !devirtualizeCandidateFile.isEmpty()", __FILE__,
                      __LINE__);
        return CDBFile();
    }
    if (!virtualDirs.isEmpty() && devirtualizeCandidateDir.isValid())
        return devirtualizeCandidateDir;
    if (!virtualFiles.isEmpty() && devirtualizeCandidateFile.isValid())
        return devirtualizeCandidateFile;
    return CDBFile();
}
