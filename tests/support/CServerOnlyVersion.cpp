#include "support/CServerOnlyVersion.h"

#include "core/CSpace.h"
#include "cryptography/CHashMd5.h"
#include "support/CTestSpaces.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"
#include "transfer/CHostTransfer.h"

#include <QFile>

#include <gtest/gtest.h>

bool heldTasksFreeVolume(qint64& freeBytes)
{
    freeBytes = 100LL * 1024 * 1024 * 1024;
    return true;
}

namespace {

QByteArray putVersionOnServer(CSpace& space, const QByteArray& bytes, const QString& versionGlobalID,
                              const QString& sourcePath, bool keep)
{
    QFile source(sourcePath);
    if (!source.open(QIODevice::WriteOnly) || source.write(bytes) != bytes.size())
        return QByteArray();
    source.close();
    const quint32 spaceID = space.getSpaceID();
    CArchiveManager* archive = CArchiveManager::instance();
    QByteArray package;
    QByteArray hash;
    CVersionCache* cache = space.getArchiveCache();
    if (!cache ||
        !archive->copyToArchive(nullptr, spaceID, CPath(source.fileName()), versionGlobalID, package, hash, true) ||
        !cache->endPackage(package, false))
        return QByteArray();
    bool present = false;
    qint64 size = 0;
    if (!cache->copyOutAndEncrypt(nullptr, package, hash, present, size) || !present)
        return QByteArray();
    const CPath blob = space.getTransferOutPath(QString::fromLatin1(package));
    QFile encrypted(blob.absolutePathAndName());
    if (!encrypted.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray md5 = CHashMd5::hash(encrypted.readAll());
    encrypted.close();
    CHostTransfer runner;
    if (!runner.putBlob(CProgressReference(), blob, space.getSpaceURL(), md5, {}, spaceID, false)) {
        ADD_FAILURE() << runner.m_Result.toString().toStdString();
        return QByteArray();
    }
    if (!encrypted.remove())
        return QByteArray();
    if (keep)
        return archive->uploadComplete(spaceID, package) ? package : QByteArray();
    if (!CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_package")) ||
        !QFile::remove(archive->packageFile(space.getGlobalSpaceID(), package).absolutePathAndName()))
        return QByteArray();
    return package;
}

} // namespace

QByteArray putVersionOnServerOnly(CSpace& space, const QByteArray& bytes, const QString& versionGlobalID,
                                  const QString& sourcePath)
{
    return putVersionOnServer(space, bytes, versionGlobalID, sourcePath, false);
}

QByteArray putVersionOnServerAndKeep(CSpace& space, const QByteArray& bytes, const QString& versionGlobalID,
                                     const QString& sourcePath)
{
    return putVersionOnServer(space, bytes, versionGlobalID, sourcePath, true);
}
