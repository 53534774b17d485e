// Refreshing an address-book entry's profile from the user's public data at
// the registration server.
#include "core/CUserAddress.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CPublicUserData.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBLogFlags.h"
#include "db/CDBLogMeta.h"
#include "db/CDBLogType.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QList>

namespace {

CDBLog profileActivity(unsigned int addressID, CDBLogType::LogType type, const QString* oldValue,
                       const QString* newValue)
{
    CDBLog entry;
    entry.setTimestamp(QDateTime::currentDateTimeUtc());
    entry.setType(type);
    entry.setFlags(CDBLogFlags::LF_Local);
    entry.setAddressID(addressID);
    entry.addMeta(CDBLogMetaType::LMT_AddressID, addressID);
    if (oldValue)
        entry.setDetailString(0, *oldValue);
    if (newValue)
        entry.setDetailString(1, *newValue);
    return entry;
}

} // namespace

QString CUserAddress::secretFingerprint(const QString& secret)
{
    const QByteArray hash = QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return QStringLiteral("len=%1 sha256:%2").arg(secret.size()).arg(QString::fromLatin1(hash));
}

bool CUserAddress::fetchUserProfile(SRegPublicUserData& data) const
{
    if (m_ID == 0 || m_UserID == 0 || m_PublicDataSecret.isEmpty() || m_RegServerName.isEmpty())
        return false;
    data = SRegPublicUserData();
    const CRegResult::Code code =
        CRegistrationCallsService::current()->getPublicUserData(m_RegServerName, m_UserID, m_PublicDataSecret, data);
    if (code != CRegResult::eRegOK) {
        KL_CRITICAL << "Load user profile failed:" << code << m_ID << m_UserID << m_UserRegName << m_RegServerName
                    << m_RegEmail << uint(m_Flags) << secretFingerprint(m_PublicDataSecret) << m_PubModCount
                    << m_SecretCount;
        if (code != CRegResult::eRegDecryptFailed || data.pubMod == 0 || !isEmailAddress(data.email))
            return false;
        KL_LOG << "Unable to decrypt public data updating email:" << m_UserRegName << data.email << data.pubMod;
        // What did not decrypt is no profile.
        data.pubUserData.clear();
    }
    if (!data.serverVersion.isEmpty())
        CRegistrationCallsService::current()->setRegServerVersion(m_RegServerName, data.serverVersion);
    return true;
}

bool CUserAddress::applyUserProfile(const SRegPublicUserData& data, bool& changed, SPictureChange& picture)
{
    changed = false;
    picture = SPictureChange();
    CUserAddress copy(*this);
    QList<CDBLog> activities;
    // A profile read for the first time is no change a user would be told of.
    const bool collect = m_PubModCount != 0;
    bool any = false;
    const auto note = [&](CDBLogType::LogType type, const QString* oldValue, const QString* newValue) {
        any = true;
        if (collect)
            activities.append(profileActivity(m_ID, type, oldValue, newValue));
    };

    if (!data.email.isEmpty() && data.email != m_RegEmail) {
        note(CDBLogType::LT_UserRegEmailChanged, &m_RegEmail, &data.email);
        copy.m_RegEmail = data.email;
    }
    if (data.pubMod != 0 && !data.pubUserData.isEmpty()) {
        CPublicUserData pub;
        pub.unpackPublicUserData(data.pubUserData);
        if (data.pubMod != m_PubModCount) {
            copy.m_PubModCount = data.pubMod;
            any = true;
        }
        const QString initials = pub.getInitials();
        if (!initials.isNull() && initials != m_Initials) {
            note(CDBLogType::LT_UserProfileInitialsChanged, &m_Initials, &initials);
            copy.m_Initials = initials;
        }
        // Picture IDs name local files: one that is not a single plain file
        // name counts as absent.
        const QString pictureID = pub.getProfilePictureID();
        const bool pictureUsable = !pictureID.isNull() &&
                                   (pictureID.isEmpty() || CPublicUserData::isPictureFileName(pictureID));
        if (pictureUsable && pictureID != m_ProfilePictureID) {
            note(CDBLogType::LT_UserProfilePictureChanged, nullptr, nullptr);
            copy.m_ProfilePictureID = pictureID;
            picture.replacedPictureID = m_ProfilePictureID;
            picture.download = !pictureID.isEmpty();
        }
        const struct
        {
            QString value;
            QString CUserAddress::*field;
            CDBLogType::LogType type;
        } texts[] = {
            {pub.getFullName(), &CUserAddress::m_FullName, CDBLogType::LT_UserProfileUserNameChanged},
            {pub.getProfileEmail(), &CUserAddress::m_ProfileEmail, CDBLogType::LT_UserProfileEmailChanged},
            {pub.getPhone(), &CUserAddress::m_Phone, CDBLogType::LT_UserProfilePhoneChanged},
            {pub.getMobile(), &CUserAddress::m_Mobile, CDBLogType::LT_UserProfileMobileChanged},
        };
        for (const auto& text : texts) {
            if (text.value.isNull() || text.value == this->*text.field)
                continue;
            note(text.type, &(this->*text.field), &text.value);
            copy.*text.field = text.value;
        }
    }
    if (!data.minVersion.isEmpty()) {
        // All four fields count: a raised minimum with the same build number
        // is still a change.
        const CVersionNumber version = CVersionNumber::readKernelString(data.minVersion);
        if (version != m_MinimumClientVersion) {
            copy.m_MinimumClientVersion = version;
            any = true;
        }
    }

    if (!any) {
        updateAddressFlag(m_Flags & ~AFlags(A_CheckForModification), true);
        return true;
    }

    copy.m_Flags &= ~AFlags(A_CheckForModification);
    const QString profile = copy.packUserProfileForDB();
    const QString minimumVersion =
        copy.m_MinimumClientVersion.toInt() == 0 ? QString() : copy.m_MinimumClientVersion.toRegServerString();
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    bool ok = CDBAPI().updateAddress(m_ID, m_UserRegName, m_RegServerName, copy.m_RegEmail, minimumVersion,
                                     &copy.m_Flags, &profile);
    KL_ASSERT(ok);
    for (CDBLog& activity : activities) {
        if (!ok)
            break;
        ok = activity.insert();
        KL_ASSERT(ok);
    }
    if (!ok || !guard.commit()) {
        // Nothing of the refresh is kept: the row and memory stay as they
        // were, and the entry stays marked for the next check.
        guard.rollback();
        return false;
    }
    *this = copy;
    changed = true;
    return true;
}

void CUserAddress::handlePictureChange(const SPictureChange& picture)
{
    if (!picture.replacedPictureID.isEmpty())
        CPublicUserData::deleteProfilePicture(picture.replacedPictureID);
    if (picture.download)
        downloadProfilePicture();
}

bool CUserAddress::loadUserProfile(bool& changed)
{
    changed = false;
    SRegPublicUserData data;
    if (!fetchUserProfile(data))
        return false;
    SPictureChange picture;
    if (!applyUserProfile(data, changed, picture))
        return false;
    if (changed)
        handlePictureChange(picture);
    return true;
}
