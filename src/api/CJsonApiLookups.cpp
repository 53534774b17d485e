// How the handlers find the Space, file or folder a request names. Each
// look-up either goes on with what it found or answers with the error; the
// form of a file key is checked before the Space's existence, and the file
// record is read only after both.
#include "api/CJsonApi.h"

#include "RegServerCom/ALoginAccount.h"
#include "api/CVariantConverter.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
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

namespace {

// The row (of a Space or a server) is under another registration than the
// logged-in account's. No row is nobody's.
bool jsonApiLookupsRowOfAnotherAccount(CDBQuery& row)
{
    if (!row.isActive() || !row.first())
        return false;
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const quint32 own = account ? account->getRegistrationID() : 0u;
    // Without a registration of its own (no account behind the test or the
    // start) the rows are nobody's to hide.
    return own != 0 && row.valueAsUInt(QStringLiteral("RegistrationID")) != own;
}

} // namespace

bool CJsonApi::isAnotherAccountsSpace(quint32 spaceId)
{
    if (spaceId == 0)
        return false;
    // The Spaces the manager holds are the account's own (a hash look-up,
    // and nothing is loaded); only an id it does not hold costs a look at
    // the row. Ids are small and counted up, so the database of an
    // installation that several accounts used holds the others' rows under
    // ids anybody can guess.
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (spaces && spaces->holdsSpace(spaceId))
        return false;
    CDBQuery row = CDBAPI().getOneSpace(spaceId, 0);
    return jsonApiLookupsRowOfAnotherAccount(row);
}

bool CJsonApi::isAnotherAccountsServer(quint32 serverId)
{
    if (serverId == 0)
        return false;
    CDBQuery row = CDBAPI().getOneServer(serverId);
    return jsonApiLookupsRowOfAnotherAccount(row);
}

CDBFile CJsonApi::ownFile(unsigned int fileId)
{
    CGuiItemCache* cache = CGuiItemCache::isDestroyed() ? nullptr : CGuiItemCache::instance();
    const CDBFile file = cache && fileId != 0 ? cache->getFile(fileId, true) : CDBFile();
    if (!file.isValid(true) || isAnotherAccountsSpace(file.getSpaceID()))
        return CDBFile();
    return file;
}

CDBVersion CJsonApi::ownVersion(unsigned int versionId)
{
    CGuiItemCache* cache = CGuiItemCache::isDestroyed() ? nullptr : CGuiItemCache::instance();
    const CDBVersion version = cache && versionId != 0 ? cache->getVersion(versionId, true) : CDBVersion();
    if (!version.isValid(true) || isAnotherAccountsSpace(version.getSpaceID()))
        return CDBVersion();
    return version;
}

QVariant CJsonApi::getFileByID(unsigned int fileId, const std::function<QVariant(const CDBFile&)>& next)
{
    const CDBFile file = ownFile(fileId);
    if (!file.isValid(true))
        return jsonError(InvalidFileKey, tr("File not found"));
    return next(file);
}

Cont<CDBFile> CJsonApi::getFileByIDCont(COptional<unsigned int> fileId)
{
    const CDBFile file = ownFile(fileId ? *fileId : 0u);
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
