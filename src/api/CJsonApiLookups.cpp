// How the handlers find the Space, file or folder a request names. Each
// look-up either goes on with what it found or answers with the error; the
// form of a file key is checked before the Space's existence, and the file
// record is read only after both.
#include "api/CJsonApi.h"

#include "api/CVariantConverter.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"

#include <limits>

CSpacePathKey CJsonApi::getFileKeyParameter(bool native) const
{
    const COptional<QString> text = getStringParameter(QStringLiteral("filePath"));
    const QString pathText = text ? *text : QString();
    const CPath path = native ? CPath::fromNative(pathText) : CPath(pathText);
    const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
    const COptional<bool> trashed = getBoolParameter(QStringLiteral("trashed"));
    const unsigned int id = spaceId ? *spaceId : 0u;
    // Ids with the top bit set name invitations in the Space lists; they
    // never name a Space that holds files.
    if (id == 0 || id > static_cast<unsigned int>(std::numeric_limits<qint32>::max()))
        return CSpacePathKey();
    return CSpacePathKey(id, path, trashed && *trashed);
}

bool CJsonApi::checkFileKey(const CSpacePathKey& key)
{
    if (!key.isValid())
        return false;
    CSpaceManager* spaces = CKernel::sSpaceManager();
    return spaces && spaces->getAllSpaceIDs().contains(key.getSpaceID());
}

QVariant CJsonApi::checkFileKey(const CSpacePathKey& key, const std::function<QVariant(CSpacePathKey)>& next)
{
    if (!key.isValid())
        return jsonError(InvalidFileKey, QString());
    if (!checkFileKey(key))
        return jsonError(UnknownSpace, tr("Invalid Parameter: '%1' = %2")
                                           .arg(QStringLiteral("spaceId"))
                                           .arg(key.getSpaceID()));
    return next(key);
}

QVariant CJsonApi::withFileKey(const std::function<QVariant(CSpacePathKey)>& next, bool native)
{
    // A path with replacement characters for what came would name another
    // entry, or make one of a name nobody sent.
    if (!isTextParameter(QStringLiteral("filePath")))
        return jsonError(InvalidFileKey, notTextNameMessage());
    return checkFileKey(getFileKeyParameter(native), next);
}

Cont<CSpacePathKey> CJsonApi::withFileKeyCont()
{
    if (!isTextParameter(QStringLiteral("filePath")))
        return jsonErrorCont<CSpacePathKey>(InvalidFileKey, notTextNameMessage());
    const CSpacePathKey key = getFileKeyParameter(false);
    return checkFileKeyCont(key) >> [key]() { return pure<Cont>(key); };
}

QVariant CJsonApi::getFileByID(unsigned int fileId, const std::function<QVariant(const CDBFile&)>& next)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    const CDBFile file = cache ? cache->getFile(fileId, true) : CDBFile();
    if (!file.isValid(true))
        return jsonError(InvalidFileKey, tr("File not found"));
    return next(file);
}

Cont<CDBFile> CJsonApi::getFileByIDCont(COptional<unsigned int> fileId)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    const CDBFile file = cache ? cache->getFile(fileId ? *fileId : 0u, true) : CDBFile();
    if (!file.isValid(true))
        return jsonErrorCont<CDBFile>(InvalidFileKey, tr("File not found"));
    return pure<Cont>(file);
}

namespace {

QSharedPointer<CSpace> jsonApiLookupSpaceWithoutLock(unsigned int spaceId)
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space)
        KL_CRITICAL << "Failed to get space with SpaceID" << spaceId;
    return space;
}

} // namespace

QVariant CJsonApi::getSpaceNoLockByID(unsigned int spaceId,
                                      const std::function<QVariant(const QSharedPointer<CSpace>&)>& next)
{
    if (spaceId == 0)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("id")));
    const QSharedPointer<CSpace> space = jsonApiLookupSpaceWithoutLock(spaceId);
    if (!space)
        return jsonError(UnknownSpace, tr("Unknown Space: %1", "SPACEFOLDER").arg(spaceId));
    return next(space);
}

Cont<QSharedPointer<CSpace>> CJsonApi::getSpaceNoLockByIDCont(unsigned int spaceId)
{
    if (spaceId == 0)
        return jsonErrorCont<QSharedPointer<CSpace>>(UnknownSpace, QString());
    const QSharedPointer<CSpace> space = jsonApiLookupSpaceWithoutLock(spaceId);
    if (!space)
        return jsonErrorCont<QSharedPointer<CSpace>>(UnknownSpace,
                                                     tr("Unknown Space: %1", "SPACEFOLDER").arg(spaceId));
    return pure<Cont>(space);
}

QVariant CJsonApi::fileToVariant(const CDBFile& file) const
{
    return filetoApiVariant(file, m_ApiType == WebApi);
}

QVariantList CJsonApi::filesToVariant(const QList<CDBFile>& files) const
{
    return filestoApiVariants(files, m_ApiType == WebApi);
}
