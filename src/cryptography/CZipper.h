// Packs files and folders into plain zip archives. Long work stops, and the
// job fails, when the caller's go-on condition says so, when abort() was
// called or when the thread has been asked to stop.
#pragma once

#include "misc/CPath.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class QuaZip;

class CZipper : public QObject
{
    Q_OBJECT

public:
    explicit CZipper(std::function<bool()> isRunnable, QObject* parent = nullptr);

    // Archives are written plain and sources read as stored.
    void neverCrypt();

    // Each entry is named by its path relative to its source's parent folder,
    // behind the prefix; folders are taken with all their content. Fails, and
    // writes nothing, for no sources, a target that is a folder, a new archive
    // whose target exists or an added-to archive whose target does not.
    bool zip(const QList<CPath>& sources, const CPath& target, bool append, const QString& password,
             const CPath& prefix);
    bool zip(const CPath& source, const CPath& target, bool append, const QString& password, const CPath& prefix);

public Q_SLOTS:
    void abort();

private:
    bool goOn() const;
    bool addFile(QuaZip& archive, const QString& file, const QString& entryName, const QString& password);
    bool addFolder(QuaZip& archive, const QString& folder, const QString& entryName, const QString& password);

    std::function<bool()> m_IsRunnable;
    std::atomic<bool> m_Aborted{false};
    bool m_NeverCrypt = false;
};
