// The account's profile at the registration server: the own public profile
// and picture sent up when a field changed here (task 2), the profiles of
// other users fetched when the server lists them as changed, the pictures of
// users kept in the profile-picture folder, and the renewal of the server
// list (task 12).
#include "RegServerCom/CRegServer.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CPublicUserData.h"
#include "RegServerCom/CRegServerSenderTasks.h"
#include "RegServerCom/CRegistration.h"
#include "core/CUserManager.h"
#include "cryptography/CEncryptedFile.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QMutexLocker>

namespace {

// The type under which the own picture goes up as a user blob.
const QString c_PictureBlobType = QStringLiteral("profile-picture");

bool passing(CRegResult::Code code)
{
    return code == CRegResult::eRegCommsFailure || code == CRegResult::eRegConnectFailed ||
           code == CRegResult::eRegRetry || code == CRegResult::eRegInvalidReply ||
           code == CRegResult::eRegServerError || code == CRegResult::eRegServerUnknown;
}

QString replyValue(const QString& reply, const char* name)
{
    CXMLReader reader;
    if (reply.isEmpty() || !reader.loadInXMLByString(reply))
        return QString();
    return reader.getStringValue(QLatin1String(name), QString()).trimmed();
}

} // namespace

// ---- Pictures -------------------------------------------------------------------------

QByteArray CPublicUserData::readProfilePicture(const QString& pictureID)
{
    if (!profilePictureExists(pictureID))
        return QByteArray();
    CEncryptedFile file(picturePath(pictureID, false));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool CPublicUserData::writeProfilePicture(const QString& pictureID, const QByteArray& picture)
{
    if (!isPictureFileName(pictureID) || picture.isEmpty())
        return false;
    // Written beside the final name and put in place whole.
    const CPath target = picturePath(pictureID, true);
    const CPath part = picturePath(pictureID + QStringLiteral(".part"), true);
    {
        CEncryptedFile file(part);
        if (!file.open(QIODevice::WriteOnly) || file.write(picture) != picture.size()) {
            file.close();
            CFile::remove(part);
            return false;
        }
        file.close();
    }
    if (CFile::exists(target))
        CFile::remove(target);
    if (!CFile::rename(part, target)) {
        CFile::remove(part);
        return false;
    }
    return true;
}

bool CPublicUserData::downloadProfilePicture(const QString& pictureID, const QString& regServerName,
                                             const QString& secret, bool& secretRejected)
{
    secretRejected = false;
    if (!isPictureFileName(pictureID) || secret.isEmpty())
        return false;
    CRegistration registration(regServerName);
    QByteArray picture;
    const CRegResult::Code code = registration.getUserBlob(secret, pictureID, picture);
    if (code == CRegResult::eRegAccessDenied) {
        secretRejected = true;
        return false;
    }
    if (code != CRegResult::eRegOK || picture.isEmpty()) {
        KL_WARNING << "Cannot get profile picture" << code;
        return false;
    }
    return writeProfilePicture(pictureID, picture);
}

QByteArray CPublicUserData::getProfilePicture(const QString& pictureID, const QString& regServerName,
                                              const QString& secret, bool& secretRejected)
{
    if (!downloadProfilePicture(pictureID, regServerName, secret, secretRejected))
        return QByteArray();
    return readProfilePicture(pictureID);
}

// ---- The profile task -----------------------------------------------------------------

void CRegServer::downloadSetUserInfoAsap()
{
    m_DownloadUserInfo.store(true);
    scheduleSetUserInfoAsap();
}

void CRegServer::scheduleSetUserInfoAsap()
{
    if (CTask* task = registrationTask(CTask::T_SetUserInfo))
        task->scheduleAsap(false);
}

bool CRegServer::uploadOwnProfile()
{
    const qint32 changed = getDataChanged();
    if (changed == C_None)
        return true;
    CPublicUserData profile;
    profile.setInitials(getInitials());
    profile.setProfilePictureID(getProfilePicureID());
    profile.setFullName(getFullName());
    profile.setProfileEmail(getProfileEmail());
    profile.setPhone(getPhone());
    profile.setMobile(getMobile());
    QByteArray picture;
    if (changed & C_ProfilePictureID)
        picture = CPublicUserData::readProfilePicture(getProfilePicureID());
    CRegistration registration(static_cast<CRegistrationData*>(this));
    const CRegResult::Code code =
        registration.setinfo(getServerlanguge(), profile.packPublicUserData(),
                             picture.isEmpty() ? QString() : c_PictureBlobType, getProfilePicureID(), picture);
    if (code != CRegResult::eRegOK) {
        KL_WARNING << "Profile not sent to the registration server" << code;
        return !passing(code);
    }
    // What was sent is no longer changed here; a field changed meanwhile
    // keeps its bit (its value differs from the one sent).
    const struct
    {
        Changed field;
        QString sent;
        QString now;
    } fields[] = {
        {C_ProfilePictureID, profile.getProfilePictureID(), getProfilePicureID()},
        {C_Initials, profile.getInitials(), getInitials()},
        {C_FullName, profile.getFullName(), getFullName()},
        {C_ProfileEmail, profile.getProfileEmail(), getProfileEmail()},
        {C_Phone, profile.getPhone(), getPhone()},
        {C_Mobile, profile.getMobile(), getMobile()},
    };
    for (const auto& field : fields) {
        if ((changed & field.field) && field.sent == field.now)
            setChanged(field.field, field.now, true);
    }
    if (!saveRegistrationData(false))
        KL_WARNING << "Profile sent; its changed marks not saved";
    return true;
}

bool CRegServer::downloadChangedProfiles()
{
    CRegistration registration(static_cast<CRegistrationData*>(this));
    QString token;
    {
        QMutexLocker lock(&m_TaskMutex);
        token = m_UserDataChangeList;
    }
    QString newToken;
    const CRegResult::Code code = registration.getUserDataChangeList(token, newToken);
    if (code != CRegResult::eRegOK) {
        KL_WARNING << "Changed profiles not listed" << code;
        return !passing(code);
    }
    // "N:ids": the users changed after the token given.
    const int colon = newToken.indexOf(QLatin1Char(':'));
    const QStringList ids = colon < 0 ? QStringList() : newToken.mid(colon + 1).split(QLatin1Char(','));
    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    bool allLoaded = true;
    for (const QString& id : ids) {
        bool ok = false;
        const quint64 userID = id.trimmed().toULongLong(&ok);
        if (!ok || userID == 0 || !users)
            continue;
        const quint32 addressID = users->getAddressID(userID);
        if (addressID != 0 && !users->loadAddressUserProfile(addressID))
            allLoaded = false;
    }
    // The token moves on only once every listed profile was taken in.
    if (allLoaded && colon >= 0) {
        QMutexLocker lock(&m_TaskMutex);
        m_UserDataChangeList = newToken;
    }
    return allLoaded;
}

bool CRegServer::runProfileTask()
{
    if (getRegUserName().isEmpty())
        return true;
    bool done = uploadOwnProfile();
    if (m_DownloadUserInfo.exchange(false)) {
        if (!downloadChangedProfiles()) {
            m_DownloadUserInfo.store(true);
            done = false;
        }
    }
    return done;
}

void CRegServer::profileChanged()
{
    CRegistrationData::profileChanged();
    scheduleSetUserInfoAsap();
}

// ---- Rebalancing --------------------------------------------------------------------------

void CRegServer::scheduleRebalanceAsap()
{
    if (CTask* task = registrationTask(CTask::T_Rebalance))
        task->scheduleAsap(false);
}

bool CRegServer::runRebalance()
{
    if (getRegUserName().isEmpty())
        return true;
    CRegistration registration(static_cast<CRegistrationData*>(this));
    CRegResult::Code code = CRegResult::eRegOK;
    const QString balance = registration.getBalanceServer(code);
    if (code != CRegResult::eRegOK) {
        KL_WARNING << "No balance server" << code;
        return !passing(code);
    }
    // The list must hold the server the account belongs on.
    QString required = replyValue(balance, "servername");
    if (required.isEmpty())
        required = getRegServerName();
    const QString listReply = registration.getRegServerList(code);
    if (code != CRegResult::eRegOK) {
        KL_WARNING << "No registration-server list" << code;
        return !passing(code);
    }
    const QString list = replyValue(listReply, "regserverlist");
    if (list.isEmpty() || !newRegServerList(list.toUtf8(), required, QStringLiteral("getRegServerList"))) {
        KL_WARNING << "Registration-server list not taken";
        return true;
    }
    KL_INFO << "Registration-server list renewed";
    return true;
}
