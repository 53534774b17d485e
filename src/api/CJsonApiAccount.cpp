// The account pages of the web GUI and of local tools: a temporary password
// or a new activation e-mail before login, the account's e-mail address and
// profile, the profile picture, the super PIN and recovery URL, the Space
// keys of the key repository, and local encryption of the installation.
//
// A profile picture is shown by the API's own origin. An SVG may carry
// script, so every picture goes out with nosniff and a sandboxing policy,
// and an SVG only as a download; a body above the picture limit is refused
// before it is collected.
#include "api/CJsonApi.h"

#include "RegServerCom/CPublicUserData.h"
#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegServer.h"
#include "api/CWebSessions.h"
#include "core/CBackup.h"
#include "core/CTask.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "core/CUserProfile.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "platform/http/CHttpServerRequest.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {

QString accountApiText(const COptional<QString>& value)
{
    return value ? *value : QString();
}

// The picture types the account accepts, by the suffixes of the type sniffed
// from the bytes.
bool accountApiIsPictureType(const QMimeType& type)
{
    const QStringList suffixes = type.suffixes();
    return suffixes.contains(QStringLiteral("png")) || suffixes.contains(QStringLiteral("jpg")) ||
           suffixes.contains(QStringLiteral("svg"));
}

} // namespace

qint64 CJsonApi::maxBodySizeOf(const QString& name)
{
    return name == QLatin1String("setProfilePicture") ? c_MaxProfilePictureSize : c_MaxBodySize;
}

QVariant CJsonApi::requestResetPassword()
{
    const QString username = accountApiText(getStringParameter(QStringLiteral("username")));
    if (username.isEmpty())
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("username")));
    CRegServer* account = sRegServer();
    if (!account)
        return jsonError(InternalError, QString());
    QString url;
    CPhrase phrase;
    const CRegResult::Code result = account->requestTemporarPassword(username, url, phrase, nullptr);
    return regResultToVariant(result, phrase, InvalidParameter);
}

QVariant CJsonApi::requestActivationEmail()
{
    CRegServer* account = sRegServer();
    if (!account)
        return jsonError(InternalError, QString());
    CRegResult::Code code = CRegResult::eRegOK;
    if (account->requestActivationEmail(&code))
        return boolToVariant(true);
    return regResultToVariant(code, CPhrase(), UnknownError);
}

QVariant CJsonApi::setAccountEmail()
{
    const QString email = accountApiText(getStringParameter(QStringLiteral("email")));
    CRegServer* account = sRegServer();
    if (!account)
        return jsonError(InternalError, QString());
    CPhrase phrase;
    const CRegResult::Code result = account->sendNewEmail(email, account->getLoginName(), phrase);
    return regResultToVariant(result, phrase, InvalidParameter);
}

QVariant CJsonApi::setProfileInfo()
{
    const COptional<QString> mobile = getStringParameter(QStringLiteral("mobile"));
    const COptional<QString> phone = getStringParameter(QStringLiteral("phone"));
    const COptional<QString> fullName = getStringParameter(QStringLiteral("fullName"));
    const COptional<QString> email = getStringParameter(QStringLiteral("email"));
    const COptional<QString> miscellaneous = getStringParameter(QStringLiteral("miscellaneous"));
    if (!mobile && !phone && !fullName && !email && !miscellaneous)
        return jsonError(MissingParameter, tr("No profile info given"));
    // The store takes over only the fields that are not empty: an absent
    // field keeps its value.
    const CUserProfile profile(accountApiText(fullName), accountApiText(email), accountApiText(phone),
                               accountApiText(mobile), accountApiText(miscellaneous));
    CRegServer* account = sRegServer();
    return boolToVariant(account && account->saveProfileData(profile));
}

QVariant CJsonApi::setProfilePicture()
{
    const CHttpServerRequest::Method method = m_Request->method();
    if (method != CHttpServerRequest::MethodPost && method != CHttpServerRequest::MethodPut)
        return jsonError(MethodNotAllowed, QString());
    const QByteArray& picture = rawBody();
    if (picture.isEmpty())
        return jsonError(InvalidParameter, tr("No profile picture"));
    if (picture.size() > c_MaxProfilePictureSize)
        return jsonError(InvalidParameter, tr("Profile picture too big"));
    if (!accountApiIsPictureType(QMimeDatabase().mimeTypeForData(picture)))
        return jsonError(InvalidParameter, tr("Unsupported profile picture"));
    CRegServer* account = sRegServer();
    return boolToVariant(account && account->setProfilePicture(picture));
}

QVariant CJsonApi::clearProfilePicture()
{
    CRegServer* account = sRegServer();
    return boolToVariant(account && account->setProfilePicture(QByteArray()));
}

Cont<QByteArray> CJsonApi::getProfilePicture()
{
    // An error is never cached: the picture may come a moment later.
    const COptional<unsigned int> id = getParameter<unsigned int>(QStringLiteral("id"));
    if (!id || *id == 0) {
        noCache();
        return jsonErrorCont<QByteArray>(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("id")));
    }
    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    CUserAddress address = users ? users->getAddress(quint32(*id)) : CUserAddress();
    if (address.getID() == 0 || address.getFlags().testFlag(CUserAddress::A_Invisible)) {
        noCache();
        return jsonErrorCont<QByteArray>(UnknownAddressId, tr("Unknown id=%1").arg(*id));
    }
    CRegServer* account = sRegServer();
    const bool own = address.isSelf();
    const QByteArray picture = own ? (account ? account->getProfilePicture() : QByteArray()) : address.getProfilePicture();
    if (picture.isEmpty()) {
        noCache();
        return jsonErrorCont<QByteArray>(InternalError, tr("Empty picture"));
    }
    const QMimeType type = QMimeDatabase().mimeTypeForData(picture);
    addHeader(QByteArrayLiteral("Content-Type"), type.name().toLatin1());
    setNoSniff();
    setContentSecurityPolicy(QByteArrayLiteral("default-src 'none'; style-src 'unsafe-inline'; sandbox"));
    // A picture that is not one of the accepted types (a peer's) is only
    // ever a download, as is an SVG, which a browser would run as a page.
    if (!accountApiIsPictureType(type) || type.suffixes().contains(QStringLiteral("svg")))
        addHeader(QByteArrayLiteral("Content-Disposition"), QByteArrayLiteral("attachment"));
    if (own && account && CSettings::instance()) {
        const QString pictureId = account->getProfilePicureID();
        CPath path = CSettings::instance()->profilePicturePath(false);
        path.append(CPath(pictureId));
        const QFileInfo file(path.absolutePathAndName());
        if (!pictureId.isEmpty() && file.exists())
            setLastModified(file.lastModified());
    }
    return pure<Cont>(picture);
}

QVariant CJsonApi::exportRecoveryData()
{
    if (!getSessionValue(CWebSessions::AccessProtectionSettings).toBool())
        return jsonError(AuthenticationRequired, QString());
    if (!isSuperPinActive(false))
        return jsonError(InternalError, tr("Super PIN not activated"));
    CSuperPIN* superPin = CSuperPIN::instance();
    QVariantMap reply;
    reply.insert(QStringLiteral("superPin"), superPin->getSuperPinAsString());
    reply.insert(QStringLiteral("recoveryUrl"), superPin->recoveryUrl());
    superPin->superPinExported();
    return reply;
}

QVariant CJsonApi::importSpaceKeys()
{
    CRegServer* account = sRegServer();
    CRegRepository* repository = account ? account->repository() : nullptr;
    if (!repository)
        return jsonError(InternalError, QString());
    CParcelList parcels;
    bool disabled = false;
    const bool fetched = repository->getSpaceParcels(&CTask::isApplicationRunning, parcels, disabled,
                                                     {CRegRepository::PS_Active, CRegRepository::PS_Kept,
                                                      CRegRepository::PS_Left});
    if (disabled)
        return jsonError(UnknownError, tr("Key repository is not enabled"));
    // A failed fetch is no empty repository: the caller would think it has
    // every Space already.
    if (!fetched)
        return jsonError(UnknownError, tr("Unable to read the key repository"));
    CBackup backup;
    int count = 0;
    QStringList messages;
    if (!backup.importSpaces(backup.getSpacesFromParcels(parcels), false, count, &CTask::isApplicationRunning,
                             &messages))
        return jsonError(UnknownError, messages.join(QStringLiteral(", ")));
    QVariantMap reply = boolToVariant(true);
    reply.insert(QStringLiteral("spacesImported"), count);
    return reply;
}

QVariant CJsonApi::setLocalEncryptionEnabled()
{
    const COptional<bool> enable = getParameter<bool>(QStringLiteral("enable"));
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->getSettingAsBool(CSetting::AllowLocalEncryption))
        return jsonError(InternalError, tr("Updating of local encryption settings has been disabled"));
    if (!getSessionValue(CWebSessions::AccessProtectionSettings).toBool())
        return jsonError(AuthenticationRequired, QString());
    if (!enable)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("enable")));
    CSuperPIN* superPin = CSuperPIN::instance();
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    int code = 0;
    if (!superPin->encryptLocalInstallation(superPin->getTempPassPhrase(), QString(), *enable, reason, code))
        return jsonError(InternalError,
                         tr("Failed to change local encryption (response code: %1, server code: %2)")
                             .arg(int(reason))
                             .arg(code));
    return boolToVariant(true);
}
