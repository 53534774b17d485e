// The world of the version-archive tests: one data folder for the whole
// test program (the archive manager fixes its folders at the first settings
// reset, as in the program), a fresh database with Space 3 per test, and the
// cache, transfer and source folders emptied between tests.
//
//   CArchiveWorld world;
//   ASSERT_TRUE(world.isValid());
//   QByteArray id, hash;
//   world.cache()->copyIn(nullptr, world.archive(), world.source("a", "text"), kEntryA, id, hash, false);
#pragma once

#include "core/CSpace.h"
#include "support/CTestSpaces.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>

// Entry names are version global IDs: 32 letters and digits.
QString entryName(int n);
// A resource ID of the given letter, 32 characters.
QByteArray resourceID(char c);

class CArchiveWorld
{
public:
    static const QByteArray kSpaceGlobalID;
    static constexpr quint32 kSpaceID = 3;

    // With keepFolders the cache and transfer folders stay as they are, as
    // after a restart.
    explicit CArchiveWorld(bool keepFolders = false);
    ~CArchiveWorld();

    bool isValid() const { return m_Valid; }
    CTestSpaces& spaces() { return m_Spaces; }
    QSharedPointer<CSpace> space() const { return m_Spaces.space(kSpaceID); }
    CVersionCache* cache() const;
    CArchiveManager* archive() const { return CArchiveManager::instance(); }

    // The program's data folder.
    static QString dataFolder();
    // A source file outside the data folder with the given bytes.
    CPath source(const QString& name, const QByteArray& bytes) const;
    // A fresh cache object of Space 3, as after a restart.
    static std::unique_ptr<CVersionCache> restartedCache();

    CPath packagePath(const QByteArray& id) const;
    QByteArray packageBytes(const QByteArray& id) const;
    QString journalPath() const;
    QString transferOut(const QByteArray& id) const;
    QString transferIn(const QByteArray& id) const;
    static QStringList zipEntries(const QString& path);
    // The entry's bytes, read with QuaZip directly.
    static QByteArray zipEntry(const QString& path, const QString& name);

    // A version row of Space 3 whose blob is `resource`.
    static bool addVersion(quint32 id, const QByteArray& resource, quint32 flags, const QByteArray& fingerprint = QByteArray());
    static quint32 versionFlags(quint32 id);
    // The row of tbl_package, or Status -1 when there is none.
    static int packageStatus(const QByteArray& resource);
    static qint64 packageSize(const QByteArray& resource);
    static bool addPackageRow(const QByteArray& resource, CVersionCache::Status status, qint64 size);

private:
    CTestSpaces m_Spaces;
    QTemporaryDir m_Sources;
    bool m_Valid = false;
};
