// The world of the file-system and database operations tests: a database
// file with Space 3 whose root is a real folder in a temporary folder, the
// local member alice (user 10, device 20, "DEVICE-LOCAL") and bob (user 11,
// device 21, "DEVICE-OTHER"), and helpers for tbl_file rows and files.
#pragma once

#include "core/CSpace.h"
#include "db/CDBFile.h"
#include "db/CDBLog.h"
#include "events/CEvent.h"
#include "support/CTestSpaces.h"
#include "sync/CFSDBOperations.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QTemporaryDir>

// Operations that may always go on, as in a task that is allowed to run.
class CRunnableOps : public CFSDBOperations
{
public:
    using CFSDBOperations::CFSDBOperations;
    bool isRunnable() override { return m_Runnable; }
    bool m_Runnable = true;
};

class CFSDBWorld
{
public:
    static constexpr quint32 kSpaceID = 3;
    static constexpr quint32 kLocalDeviceID = 20;
    static constexpr quint32 kOtherDeviceID = 21;
    static const QByteArray kLocalDevice;
    static const QByteArray kOtherDevice;

    explicit CFSDBWorld(const QVariantHash& spaceColumns = QVariantHash(),
                        const QString& folderName = QStringLiteral("Space"));

    bool isValid() const { return m_Valid; }
    CTestSpaces& spaces() { return m_Spaces; }
    CSpace* space() const { return m_Spaces.space(kSpaceID).data(); }
    // The Space folder (the column SpaceRoot when given, as for a second
    // process on the same folder), and a folder beside it (outside the Space).
    QString root() const { return m_Root.isEmpty() ? m_Dir.path() + QLatin1Char('/') + m_FolderName : m_Root; }
    QString outside() const { return m_Dir.path() + QStringLiteral("/outside"); }

    // A committed tbl_file row of Space 3 (Visible added for files).
    static CDBFile addEntry(const QString& path, const QString& name, quint32 flags, double createTime = 1.0e12,
                            const QByteArray& globalID = QByteArray());
    static CDBFile reload(const CDBFile& entry);
    static quint32 flagsOf(const CDBFile& entry) { return static_cast<quint32>(reload(entry).getFlags()); }
    static int count(const QString& table);
    // The events the scans left in tbl_eventfs, oldest first; ok tells
    // whether they could be read.
    static QList<CEvent> storedFsEvents(bool* ok = nullptr);
    // Every activity entry, oldest first, with details and metas.
    static QList<CDBLog> logEntries();
    // The file-system ID (inode) of a path below the root, 0 when absent.
    qint64 fsidOf(const QString& relative) const;

    // A file with content below the root (folders made as needed).
    bool writeFile(const QString& relative, const QByteArray& bytes = QByteArray("x")) const;
    // The folder `name` below the root holding `files` files f00000.txt...,
    // each on disk with its row and one version, as after a scan had taken
    // them in (in one transaction); the folder's row, invalid on failure.
    CDBFile addTakenInFolder(const QString& name, int files) const;
    bool exists(const QString& relative) const;
    // The user's rename on disk of the folder `from` below the root to `to`,
    // and the moved event the scanner stores for it.
    bool renameFolderOnDisk(const QString& from, const QString& to) const;

private:
    QTemporaryDir m_Dir;
    QString m_FolderName;
    QString m_Root;
    CTestSpaces m_Spaces;
    bool m_Valid = false;
};

// The flags of a visible folder and a visible file.
const quint32 kDir = CDBFileFlag::Visible | CDBFileFlag::Directory;
const quint32 kFile = CDBFileFlag::Visible;
