// The requests that publish one version of a file through a public link and
// withdraw it again.
//
// Neither writes a publication itself: the change becomes events, and the
// answer waits until the synchroniser has processed their group; a group it
// refused answers error 1, as every changing request does. The link text
// comes from the event generator.
//
// The link of an encrypted publication carries its key in the query ("k"),
// which the host's page reads, so the link itself keeps that form; the log
// only ever sees the link without its query.
#include "api/CJsonApi.h"

#include "core/CGuiItemCache.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "sync/CGenerateEvent.h"

#include <QUrl>

namespace {

// What of a public link may appear in the log: no query (the key of an
// encrypted publication), no fragment, no user information.
QString jsonApiPublishingLoggableUrl(const QString& url)
{
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

bool jsonApiPublishingSetting(CSetting::ID id)
{
    CSettings* settings = CKernel::sSettings();
    return settings && settings->getSettingAsBool(id);
}

// Null once the cache went at exit.
CGuiVersionStatusCache* jsonApiPublishingStatusCache()
{
    return CGuiVersionStatusCache::isDestroyed() ? nullptr : CGuiVersionStatusCache::instance();
}

} // namespace

Cont<QVariant> CJsonApi::publishFile()
{
    QPointer<CJsonApi> self(this);
    return getFileByIDCont(getParameter<unsigned int>(QStringLiteral("fileId"))) >>= [self](CDBFile file) {
        return self ? self->publishFileImpl(file) : stopCont<QVariant>();
    };
}

Cont<QVariant> CJsonApi::publishFileImpl(const CDBFile& file)
{
    const unsigned int spaceId = file.getSpaceID();
    if (!CIsAllowed::publish(CSpaceActionValidator(spaceId)))
        return jsonErrorCont<QVariant>(InsufficientRights, QString());

    const COptional<QString> password = getStringParameter(QStringLiteral("password"));
    const COptional<QString> publishAs = getStringParameter(QStringLiteral("publishAs"));
    COptional<QDateTime> expiry = getDateTimeParameter(QStringLiteral("expiryDate"));
    // Older pages spell it this way; the correct spelling wins.
    if (!expiry)
        expiry = getDateTimeParameter(QStringLiteral("expiraryDate"));
    const COptional<bool> shortGiven = getBoolParameter(QStringLiteral("createShortUrl"));
    const COptional<bool> encryptedGiven = getBoolParameter(QStringLiteral("encrypted"));
    bool createShortUrl = shortGiven && *shortGiven;
    bool encrypted = encryptedGiven && *encryptedGiven;

    CGuiItemCache* cache = CGuiItemCache::instance();
    const COptional<unsigned int> versionId = getParameter<unsigned int>(QStringLiteral("versionId"));
    CDBVersion version;
    if (cache)
        version = versionId ? cache->getVersion(*versionId, true) : cache->getRecentVersion(file, true);
    // A version of another file must not be published in this file's name.
    if (!version.isValid(true) || version.getFileID() != file.getID())
        return jsonErrorCont<QVariant>(InternalError, tr("Invalid version"));
    if (file.hasInvalidPathName())
        return jsonErrorCont<QVariant>(InvalidParameter, tr("File has invalid path/name"));
    if (version.getSize() <= 0)
        return jsonErrorCont<QVariant>(InvalidParameter, tr("0-byte files can't be published"));

    if (createShortUrl && !jsonApiPublishingSetting(CSetting::EnableShortPublicUrl))
        return jsonErrorCont<QVariant>(UnknownError, tr("Short URLs for published files are disabled"));
    if (encrypted && !jsonApiPublishingSetting(CSetting::EnableEncryptedPublicFiles))
        return jsonErrorCont<QVariant>(UnknownError, tr("Encryption of published files is disabled"));
    if ((createShortUrl || encrypted) && jsonApiPublishingSetting(CSetting::HttpApiEnableFeatureAlerts)) {
        CDontShowAgainAlerts* alerts =
            CDontShowAgainAlerts::isDestroyed() ? nullptr : CDontShowAgainAlerts::instance();
        const CDontShowAgainAlerts::AlertAction action =
            alerts ? alerts->featureUpgradeAction(CDontShowAgainAlerts::PublishEncryptionShortURL, spaceId)
                   : CDontShowAgainAlerts::None;
        if (action == CDontShowAgainAlerts::AskUser)
            return featureUpgradeResponseCont<QVariant>(CDontShowAgainAlerts::PublishEncryptionShortURL, spaceId);
        if (action == CDontShowAgainAlerts::No) {
            createShortUrl = false;
            encrypted = false;
        }
    }

    const unsigned int fileId = file.getID();
    QPointer<CJsonApi> self(this);
    const auto answer = [self, fileId, spaceId](const QString& publicUrl) {
        if (!self)
            return stopCont<QVariant>();
        CGuiItemCache* itemCache = CGuiItemCache::instance();
        const CDBFile published = itemCache ? itemCache->getFile(fileId, true) : CDBFile();
        QVariantMap reply = boolToVariant(true);
        reply.insert(QStringLiteral("file"), self->fileToVariant(published));
        CSpaceManager* spaces = CKernel::sSpaceManager();
        if (spaces && spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__))
            reply.insert(QStringLiteral("publicUrl"), publicUrl);
        return pure<Cont>(QVariant(reply));
    };

    CGenerateEvent generator;
    QString publicUrl;
    CGuiVersionStatusCache* status = jsonApiPublishingStatusCache();
    if (status && status->isVersionPublished(version.getSpaceID(), version.getFileID(), version.getID())) {
        // An existing publication keeps its link; only its expiry date and
        // password change. Without either there is nothing to change.
        if (!expiry && !password)
            return answer(QString());
        generator.setPublishMetaData(version.getID(), expiry, password);
    } else {
        publicUrl = generator.publishVersion(version.getID(), encrypted, createShortUrl, expiry, password, publishAs);
        if (publicUrl.isEmpty())
            return jsonErrorCont<QVariant>(InternalError, tr("Empty PublishUrl"));
        KL_INFO << "publishing version" << version.getID() << "as" << jsonApiPublishingLoggableUrl(publicUrl);
    }
    return queueEventsAndWait(generator) >>= [answer, publicUrl](QByteArray) { return answer(publicUrl); };
}

Cont<QVariant> CJsonApi::unpublishFile()
{
    QPointer<CJsonApi> self(this);
    return getFileByIDCont(getParameter<unsigned int>(QStringLiteral("fileId"))) >>= [self](CDBFile file) {
        if (!self)
            return stopCont<QVariant>();
        const COptional<unsigned int> versionId = self->getParameter<unsigned int>(QStringLiteral("versionId"));
        const unsigned int spaceId = file.getSpaceID();
        if (!CIsAllowed::publish(CSpaceActionValidator(spaceId)))
            return self->jsonErrorCont<QVariant>(InsufficientRights, QString());
        CGuiVersionStatusCache* status = jsonApiPublishingStatusCache();
        CGenerateEvent generator;
        if (versionId) {
            if (!status || !status->isVersionPublished(spaceId, file.getID(), *versionId))
                return self->jsonErrorCont<QVariant>(InvalidParameter, tr("This file version is not published"));
            generator.unpublish(*versionId);
        } else {
            if (!status || !status->hasPublishedVersion(spaceId, file.getID()))
                return self->jsonErrorCont<QVariant>(InvalidParameter, tr("This file is not published"));
            generator.unpublishAllVersions(file.getID());
        }
        const unsigned int fileId = file.getID();
        return self->queueEventsAndWait(generator) >>= [self, fileId](QByteArray) {
            if (!self)
                return stopCont<QVariant>();
            CGuiItemCache* itemCache = CGuiItemCache::instance();
            QVariantMap reply = boolToVariant(true);
            reply.insert(QStringLiteral("file"),
                         self->fileToVariant(itemCache ? itemCache->getFile(fileId, true) : CDBFile()));
            return pure<Cont>(QVariant(reply));
        };
    };
}
