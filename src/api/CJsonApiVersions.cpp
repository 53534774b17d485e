// The requests about the versions of a file: list them, read one, delete
// one, make one current and resolve a conflict with one. Changes go as
// events through the synchroniser like the file requests; the reply is built
// from the records as they are once the event group was processed.
#include "api/CJsonApi.h"

#include "api/CVariantConverter.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "db/CDBVersion.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "sync/CGenerateEvent.h"

namespace {

CDBVersion jsonApiVersionsLoadVersion(unsigned int versionId)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    return cache ? cache->getVersion(versionId, true) : CDBVersion();
}

CDBFile jsonApiVersionsLoadFile(unsigned int fileId)
{
    CGuiItemCache* cache = CGuiItemCache::instance();
    return cache ? cache->getFile(fileId, true) : CDBFile();
}

bool jsonApiVersionsIsDeleted(const CDBVersion& version)
{
    return version.getFlags().testFlag(CDBVersionFlag::Deleted);
}

} // namespace

Cont<CDBVersion> CJsonApi::getVersionByVersionId()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("versionId"));
    const unsigned int versionId = given ? *given : 0u;
    if (versionId == 0)
        return jsonErrorCont<CDBVersion>(MissingParameter, tr("versionId missing"));
    const CDBVersion version = ownVersion(versionId);
    if (!version.isValid(true))
        return jsonErrorCont<CDBVersion>(MissingParameter, tr("Unknown versionId=%1").arg(versionId));
    return pure<Cont>(version);
}

QVariant CJsonApi::getVersions()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("fileId"));
    const unsigned int fileId = given ? *given : 0u;
    CGuiItemCache* cache = CGuiItemCache::instance();
    QList<CDBVersion> versions =
        cache ? cache->getVersions(fileId, CDBVersionFlag::VF_All, nullptr) : QList<CDBVersion>();
    // The versions of one file are of its one Space.
    if (!versions.isEmpty() && isAnotherAccountsSpace(versions.first().getSpaceID()))
        versions.clear();
    if (versions.isEmpty())
        return jsonError(MissingParameter, tr("Unknown fileId=%1").arg(fileId));
    QVariantList list;
    for (const CDBVersion& version : versions)
        list.append(versionToVariant(version));
    return list;
}

// A continuation like the changing requests: a failed look-up writes its one
// reply and the chain ends there, with nobody left waiting for a value.
Cont<QVariant> CJsonApi::getVersion()
{
    return getVersionByVersionId() >>= [](CDBVersion version) {
        return pure<Cont>(QVariant(versionToVariant(version)));
    };
}

Cont<QVariant> CJsonApi::deleteVersion()
{
    QPointer<CJsonApi> self(this);
    return getVersionByVersionId() >>= [self](CDBVersion version) {
        if (!self)
            return stopCont<QVariant>();
        if (jsonApiVersionsIsDeleted(version)) {
            QVariantMap reply = boolToVariant(true);
            reply.insert(QStringLiteral("version"), versionToVariant(version));
            return pure<Cont>(QVariant(reply));
        }
        const unsigned int spaceId = version.getSpaceID();
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const QSharedPointer<CSpace> space =
            spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        // A version's record can outlive its Space (left, deleted).
        if (!space) {
            KL_CRITICAL << "Failed to get space with SpaceID" << spaceId;
            return self->jsonErrorCont<QVariant>(UnknownSpace, QString());
        }
        const CDBFile file = jsonApiVersionsLoadFile(version.getFileID());
        if (!file.isValid(true)) {
            klPrintAssert("!file.isEmpty()", __FILE__, __LINE__);
            return self->jsonErrorCont<QVariant>(InternalError, tr("Invalid file"));
        }
        if (space->isDataRetentionDeleteGuardEnabled() && !space->hasExceededDataRetentionPeriod(file))
            return self->jsonErrorCont<QVariant>(InsufficientRights,
                                                 tr("File can't be deleted due to data retention settings"));
        if (version.getID() == file.getCurrentVersionID() || version.getID() == file.getCurrentVersionIDInFS())
            return self->jsonErrorCont<QVariant>(InsufficientRights, tr("This version is the current version."));
        const CVersionActionValidator validator(file.getID(), QList<quint32>{version.getID()});
        if (!validator.actnDeleteVersionAllowed(CSpaceActionValidator(spaceId)))
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        CGenerateEvent generator;
        generator.deleteVersion(version.getID());
        const unsigned int versionId = version.getID();
        return self->queueEventsAndWait(generator) >> [versionId]() {
            const CDBVersion reloaded = jsonApiVersionsLoadVersion(versionId);
            if (!jsonApiVersionsIsDeleted(reloaded))
                klPrintAssert("newVersion.isDeleted()", __FILE__, __LINE__);
            QVariantMap reply = boolToVariant(true);
            reply.insert(QStringLiteral("version"), versionToVariant(reloaded));
            return pure<Cont>(QVariant(reply));
        };
    };
}

Cont<QVariant> CJsonApi::setCurrentVersion()
{
    return setCurrentVersionImpl(false);
}

Cont<QVariant> CJsonApi::resolveVersionConflict()
{
    return setCurrentVersionImpl(true);
}

Cont<QVariant> CJsonApi::setCurrentVersionImpl(bool resolveConflict)
{
    QPointer<CJsonApi> self(this);
    return getVersionByVersionId() >>= [self, resolveConflict](CDBVersion version) {
        if (!self)
            return stopCont<QVariant>();
        const CDBFile file = jsonApiVersionsLoadFile(version.getFileID());
        if (!file.isValid(true)) {
            klPrintAssert("!file.isEmpty()", __FILE__, __LINE__);
            return self->jsonErrorCont<QVariant>(InternalError, tr("Invalid file"));
        }
        if (version.getID() == file.getCurrentVersionID() && !resolveConflict) {
            QVariantMap reply = boolToVariant(true);
            reply.insert(QStringLiteral("version"), versionToVariant(version));
            reply.insert(QStringLiteral("file"), self->fileToVariant(file));
            return pure<Cont>(QVariant(reply));
        }
        if (!CIsAllowed::editFile(CSpaceActionValidator(version.getSpaceID())))
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        CGenerateEvent generator;
        generator.setCurrentVersion(version.getID(), resolveConflict);
        const unsigned int versionId = version.getID();
        const unsigned int fileId = file.getID();
        return self->queueEventsAndWait(generator) >> [self, versionId, fileId]() {
            if (!self)
                return stopCont<QVariant>();
            const CDBVersion newVersion = jsonApiVersionsLoadVersion(versionId);
            if (!newVersion.isValid(true)) {
                klPrintAssert("!newVersion.isEmpty()", __FILE__, __LINE__);
                return self->jsonErrorCont<QVariant>(InternalError, tr("Invalid version"));
            }
            const CDBFile newFile = jsonApiVersionsLoadFile(fileId);
            if (!newFile.isValid(true)) {
                klPrintAssert("!newFile.isEmpty()", __FILE__, __LINE__);
                return self->jsonErrorCont<QVariant>(InternalError, tr("Invalid file"));
            }
            QVariantMap reply = boolToVariant(true);
            reply.insert(QStringLiteral("version"), versionToVariant(newVersion));
            reply.insert(QStringLiteral("file"), self->fileToVariant(newFile));
            return pure<Cont>(QVariant(reply));
        };
    };
}
