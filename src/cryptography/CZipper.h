// Packs files and folders into zip archives and unpacks archives into a
// folder: log backups, support uploads and exports. Archives and source files
// inside the encrypted area are written and read through encrypted files
// unless the zipper is told never to. Long work stops at the next chunk,
// folder or source when aborted, when its thread is asked to stop or when
// the caller's is-runnable callback says so.
#pragma once

#include "misc/CPath.h"

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>

class CFile;
class QuaZip;
class QuaZipFile;
class QuaZipNewInfo;

class CZipper : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 c_ChunkSize = 4194304;

    CZipper(std::function<bool()> isRunnable, QObject* parent = nullptr);
    ~CZipper() override;

    void neverCrypt() { m_NeverCrypt = true; }

    bool isAborted() const;
    void setAborted(bool aborted) { m_Aborted = aborted; }
    void reset() { m_Aborted = false; }
    // False, after logging and signalling error(0), once an abort is seen;
    // the flag is then clear again.
    bool checkAborted();

    // A new archive (add false) that cannot be written whole is removed; an
    // archive added to keeps the entries written so far.
    bool zip(const QList<CPath>& sources, const CPath& target, bool add, const QString& password,
             const CPath& prefix);
    bool zip(const CPath& source, const CPath& target, bool add, const QString& password, const CPath& prefix);
    // Entries that would land outside targetFolder (absolute names, "..",
    // symbolic links, folders that lead elsewhere) are skipped. Every file
    // entry is checked whole (zip status, size, CRC-32) and written under a
    // temporary sibling that is renamed into place only then. The first
    // entry that cannot be read intact, an encrypted entry without the
    // right password (Latin-1, as written), or a stop ends the run with
    // false: that entry is not left in the target, the entries extracted
    // before it stay.
    bool unzip(const CPath& archive, const CPath& targetFolder, const QString& password = QString());

    // One file as one entry, read in chunks of at most 4 MiB. With a
    // password the file is read twice: first for its CRC-32, which the
    // traditional encryption header needs for other readers to accept the
    // password.
    static bool writeFile(std::function<bool()> isRunnable, CFile& file, QuaZipFile& zipFile,
                          const QuaZipNewInfo& info, const QString& password);
    bool writeDir(QuaZip* zip, QuaZipNewInfo* info);

    bool addZipJob(const CPath& source, const CPath& target);
    bool removeZipJob(const CPath& source, const CPath& target);
    void resetZipJobs();

public slots:
    void processZipJobs();
    void abort() { m_Aborted = true; }

signals:
    void error(unsigned int errorCode);
    void jobsStarted();
    void jobsFinished();
    void zipStarted();
    void zipFinished();
    void zipProgress(unsigned int total, unsigned int actual, qint64 bytes, QString fileName);
    void unzipStarted();
    void unzipFinished();
    void unzipProgress(unsigned int total, unsigned int actual, qint64 bytes, QString fileName);

private:
    // newTarget: the archive this call created, removed on failure.
    bool failZip(QuaZip* zip, const QString& newTarget);
    // Where an entry of the archive is written, or an empty path when it
    // must not be written.
    CPath safeDestination(const CPath& targetFolder, const QString& canonicalTarget, const QString& entryName,
                          quint32 externalAttributes) const;

    std::function<bool()> m_IsRunnable;
    std::atomic<bool> m_Aborted{false};
    bool m_NeverCrypt = false;
    // Guards the jobs: source (by its absolute path text) -> (source, target).
    QMutex m_Mutex;
    QMap<QString, QPair<CPath, CPath>> m_Jobs;
};
