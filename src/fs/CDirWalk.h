// A walk over a folder (and, when asked, everything below it) that reads
// every folder once and asks the system once per entry: the kind comes with
// the folder's listing, the entry's own status from fstatat relative to its
// folder, without following a link. The CFileInfo records it hands out
// carry that status, so identity, kind, size, mode and time cost nothing
// further. A walk of a large Space spends most of its time in exactly these
// questions, which QDirIterator asks through whole paths and several times.
//
// It lists what QDirIterator lists for the filters it supports (see
// supports()): every entry but "." and "..", hidden and system ones
// included, symbolic links only when they lead nowhere; it descends into
// every folder that is no link, and never through a link. A folder that
// cannot be opened is passed over, as QDirIterator does.
#pragma once

#include "fs/CFileInfo.h"
#include "misc/CPath.h"

#include <QDir>
#include <QString>

#include <dirent.h>

#include <functional>
#include <vector>

class CDirWalk
{
public:
    // Whether a walk lists exactly what QDirIterator lists with these
    // filters and no name filters.
    static bool supports(QDir::Filters filters);

    CDirWalk(const CPath& folder, QDir::Filters filters, bool recursive);
    ~CDirWalk();
    CDirWalk(const CDirWalk&) = delete;
    CDirWalk& operator=(const CDirWalk&) = delete;

    // The next entry into info; false when the walk is done.
    bool next(CFileInfo& info);

    // One entry of an open folder (dirFd) at path: whether it is listed under
    // the filters (then info holds it) and whether it is a folder to walk
    // into (folder; never a link). outside: its folder lies outside every
    // encrypted area.
    static bool judgeEntry(int dirFd, const char* name, const QString& path, bool outside, QDir::Filters filters,
                           CFileInfo& info, bool& folder);

private:
    struct CFrame
    {
        DIR* m_Dir = nullptr;
        QString m_Path;
        // No file below this folder is kept encrypted.
        bool m_OutsideEncryptedArea = false;
    };
    // Opens a folder below the top one (never through a link) and walks it
    // next; one that cannot be opened is passed over.
    void enter(int parentFd, const char* name, const QString& path, bool parentOutside);

    QDir::Filters m_Filters;
    bool m_Recursive;
    std::vector<CFrame> m_Frames;
};

// The same walk over a whole tree, recursive, spread over several threads:
// each folder is read whole by one of them, and its sub-folders are opened
// relative to it, so what is listed, and what is never followed, is exactly
// what the walk on one thread lists and never follows. Only the order
// differs: entries come in no particular order.
class CParallelDirWalk
{
public:
    // Called on the walking threads, once per listed entry; worker is the
    // walking thread's number, from 0 to threads - 1, so that each can
    // collect into a place of its own.
    typedef std::function<void(int worker, const CFileInfo& info)> Visitor;

    // The threads a walk uses when the machine has no reason for others.
    static int defaultThreadCount();
    // Walks the tree below folder. keepGoing (optional) is asked on the
    // calling thread, every few milliseconds while the walk runs; once it
    // says no, the walk stops as soon as every thread has finished its
    // entry, and the result is false.
    static bool walk(const CPath& folder, QDir::Filters filters, int threads, const Visitor& visit,
                     const std::function<bool()>& keepGoing);
};
