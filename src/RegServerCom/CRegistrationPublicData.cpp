// The upload of the public profile and the profile picture ("setinfo") and
// the download of a user blob ("getUserBlob"). Both are encrypted with fixed
// passwords that every client holds, so that any client reads what any
// client wrote.
#include "RegServerCom/CRegistration.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegistrationReplies.h"
#include "core/CTask.h"
#include "cryptography/CStaticPasswordCrypter.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

using namespace RegistrationReplies;

namespace {

QString fixedPassword(CSetting::ID id)
{
    return CSettings::instance()->getSettingAsString(id);
}

} // namespace

CRegResult::Code CRegistration::setinfo(const QString& language, const QString& publicData, const QString& blobType,
                                        const QString& blobID, const QByteArray& blobContent)
{
    QByteArray body = versionTag(QStringLiteral("clientversion"));
    optionalTag(body, "language", language);
    if (!publicData.isEmpty()) {
        CStaticPasswordCrypter crypter(fixedPassword(CSetting::ProfileDataPassword));
        QByteArray encrypted;
        if (!crypter.encrypt(CTask::isApplicationRunning, publicData.toUtf8(), encrypted))
            return CRegResult::eRegEncryptFailed;
        dataTagBase64(body, QStringLiteral("pubuserdata"), encrypted);
    }
    if (!blobType.isEmpty() && !blobID.isEmpty() && !blobContent.isEmpty()) {
        CStaticPasswordCrypter crypter(fixedPassword(CSetting::UserBlobPassword));
        QByteArray encrypted;
        if (!crypter.encrypt(CTask::isApplicationRunning, blobContent, encrypted))
            return CRegResult::eRegEncryptFailed;
        openTag(body, QStringLiteral("userbloblist"));
        openTag(body, QStringLiteral("userblob"));
        dataTag(body, QStringLiteral("type"), blobType);
        dataTag(body, QStringLiteral("globalid"), blobID);
        dataTagBase64(body, QStringLiteral("content"), encrypted);
        closeTag(body, QStringLiteral("userblob"));
        closeTag(body, QStringLiteral("userbloblist"));
    }
    return sendAuthorizedRequestIntResult("setinfo", body, 0, nullptr);
}

CRegResult::Code CRegistration::getUserBlob(const QString& pubDataSecret, const QString& blobID, QByteArray& blob)
{
    QByteArray body = versionTag(QStringLiteral("clientversion"));
    dataTag(body, QStringLiteral("pubdatasecret"), pubDataSecret);
    dataTag(body, QStringLiteral("globalid"), blobID);
    CXMLReader reader;
    const CRegResult::Code code = sendAuthorizedRequest("getUserBlob", body, nullptr, &reader, 0, nullptr);
    if (code != CRegResult::eRegOK)
        return code;
    if (text(reader, "type").isEmpty())
        return reader.hasValue(QStringLiteral("type")) ? CRegResult::eRegConnectFailed : CRegResult::eRegInvalidReply;
    if (text(reader, "content").isEmpty())
        return CRegResult::eRegOK;
    CStaticPasswordCrypter crypter(fixedPassword(CSetting::UserBlobPassword));
    QByteArray plain;
    // A blob that does not open is no blob: the caller's stays as it was.
    if (!crypter.decrypt(CTask::isApplicationRunning, base64Element(reader, "content"), plain)) {
        KL_WARNING << "User blob" << blobID << "could not be decrypted";
        return CRegResult::eRegDecryptFailed;
    }
    blob = plain;
    return CRegResult::eRegOK;
}
