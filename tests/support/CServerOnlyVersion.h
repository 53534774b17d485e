// A version whose only copy lies on a host server, and the offline and
// download tasks that bring it into the Space folder when a test runs them.
#pragma once

#include "sync/COfflineAvailableSpaceTask.h"
#include "transfer/CDownloaderTask.h"

#include <QByteArray>
#include <QString>

class CSpace;

// Tasks run here only when the test runs them.
class CHeldOfflineTask : public COfflineAvailableSpaceTask
{
public:
    using COfflineAvailableSpaceTask::COfflineAvailableSpaceTask;
    void schedule(quint64) override {}
    void scheduleAsap(bool) override {}
};

class CHeldDownloader : public CDownloaderTask
{
public:
    explicit CHeldDownloader(quint32 spaceID) : CDownloaderTask(spaceID) {}
    void schedule(quint64) override {}
};

// A volume with room for anything, for CWorkingCacheManager::setVolumeFreeSource.
bool heldTasksFreeVolume(qint64& freeBytes);

// Stores bytes as the version versionGlobalID of the Space in its archive,
// uploads the encrypted package to the Space's server and then removes
// every local copy of it (the package file, its row, the upload). The
// package ID; empty when a step failed (an upload refused is reported as a
// test failure). sourcePath is a scratch file the bytes are written to.
QByteArray putVersionOnServerOnly(CSpace& space, const QByteArray& bytes, const QString& versionGlobalID,
                                  const QString& sourcePath);

// The same, but the package stays in the archive too, recorded as uploaded,
// as this client keeps a version it sent.
QByteArray putVersionOnServerAndKeep(CSpace& space, const QByteArray& bytes, const QString& versionGlobalID,
                                     const QString& sourcePath);
