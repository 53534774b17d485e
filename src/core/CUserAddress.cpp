#include "core/CUserAddress.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CPublicUserData.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QXmlStreamWriter>

CUserAddress::CUserAddress(const CUserAddress& entry, const CUserProfile& profile) : CUserAddress(entry)
{
    if (m_PubModCount) {
        klPrintAssert("!m_PubModCount", __FILE__, __LINE__);
        return;
    }
    m_FullName = profile.getFullName();
    m_ProfileEmail = profile.getEmail();
    m_Phone = profile.getPhone();
    m_Mobile = profile.getMobile();
}

void CUserAddress::setAddressDetails(const CDBQuery& query)
{
    const AFlags flags(QFlag(static_cast<int>(query.valueAsUInt(QStringLiteral("AddressFlags"), nullptr, true))));
    setAddressDetails(query.valueAsUInt(QStringLiteral("ID"), nullptr, true),
                      query.valueAsString(QStringLiteral("UserRegName"), nullptr, true),
                      query.valueAsString(QStringLiteral("RegServerName"), nullptr, true),
                      query.valueAsString(QStringLiteral("RegEmail"), nullptr, true),
                      query.valueAsString(QStringLiteral("MinimumClientVersion"), nullptr, true), &flags);
    loadUserProfileFromDB(query.valueAsString(QStringLiteral("UserProfile"), nullptr, true));
}

void CUserAddress::setAddressDetails(unsigned int id, const QString& userRegName, const QString& regServerName,
                                     const QString& regEmail, const QString& minimumClientVersion,
                                     const AFlags* flags)
{
    m_ID = id;
    m_UserRegName = userRegName;
    m_RegServerName = regServerName;
    m_RegEmail = regEmail;
    if (!minimumClientVersion.isEmpty())
        m_MinimumClientVersion = CVersionNumber::readKernelString(minimumClientVersion);
    if (flags)
        m_Flags = *flags;
    if (!m_UserRegName.isEmpty() && m_RegServerName.isEmpty())
        m_RegServerName = QStringLiteral("KeldarineMaster");
}

void CUserAddress::clearUserProfile()
{
    m_UserID = 0;
    m_SecretCount = 0;
    m_PubModCount = 0;
    m_PublicDataSecret.clear();
    m_Initials.clear();
    m_ProfilePictureID.clear();
    m_FullName.clear();
    m_ProfileEmail.clear();
    m_Phone.clear();
    m_Mobile.clear();
}

void CUserAddress::loadUserProfileFromDB(const QString& text)
{
    clearUserProfile();
    if (text.isEmpty())
        return;
    CXMLReader reader;
    if (!reader.loadInXMLByString(text)) {
        KL_CRITICAL << "Cannot load user profile data.";
        return;
    }
    m_UserID = reader.getULongLongValue(QStringLiteral("UserID"), 0);
    m_SecretCount = reader.getULongLongValue(QStringLiteral("PrivMod"), 0);
    m_PublicDataSecret = reader.getStringValue(QStringLiteral("PubDataSecret"), QString());
    m_PubModCount = reader.getULongLongValue(QStringLiteral("PubMod"), 0);
    m_Initials = reader.getStringValue(QStringLiteral("Initials"), QString());
    m_ProfilePictureID = reader.getStringValue(QStringLiteral("ProfilePic"), QString());
    m_FullName = reader.getStringValue(QStringLiteral("FullName"), QString());
    m_ProfileEmail = reader.getStringValue(QStringLiteral("ProfileEmail"), QString());
    m_Phone = reader.getStringValue(QStringLiteral("Phone"), QString());
    m_Mobile = reader.getStringValue(QStringLiteral("Mobile"), QString());
}

QString CUserAddress::packUserProfileForDB() const
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(false);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Profile"));
    writer.writeTextElement(QStringLiteral("UserID"), QString::number(m_UserID));
    writer.writeTextElement(QStringLiteral("PrivMod"), QString::number(m_SecretCount));
    writer.writeTextElement(QStringLiteral("PubDataSecret"), m_PublicDataSecret);
    writer.writeTextElement(QStringLiteral("PubMod"), QString::number(m_PubModCount));
    writer.writeTextElement(QStringLiteral("Initials"), m_Initials);
    writer.writeTextElement(QStringLiteral("ProfilePic"), m_ProfilePictureID);
    writer.writeTextElement(QStringLiteral("FullName"), m_FullName);
    writer.writeTextElement(QStringLiteral("ProfileEmail"), m_ProfileEmail);
    writer.writeTextElement(QStringLiteral("Phone"), m_Phone);
    writer.writeTextElement(QStringLiteral("Mobile"), m_Mobile);
    writer.writeEndElement();
    writer.writeEndDocument();
    return QString::fromUtf8(bytes);
}

bool CUserAddress::isMagicName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\$[0-9A-Z]{4,}-[0-9]{4,}$"));
    return name.size() >= 10 && pattern.match(name).hasMatch();
}

QString CUserAddress::packUserPublicSecret(unsigned long long count, unsigned long long userID, const QString& secret)
{
    if (secret.isEmpty() || count == 0)
        return QString();
    return QStringLiteral("%1:%2:%3").arg(count).arg(userID).arg(secret);
}

// ---- Identity ------------------------------------------------------------------------------

namespace {

QString settingText(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsString(id) : QString();
}

} // namespace

bool CUserAddress::isSelf() const
{
    return !m_UserRegName.isEmpty() && m_UserRegName == ALoginAccount::current()->getRegUserName();
}

bool CUserAddress::isInboxUser() const
{
    return !m_UserRegName.isEmpty() && m_UserRegName == settingText(CSetting::InboxUser);
}

bool CUserAddress::isMasterUser() const
{
    return !m_UserRegName.isEmpty() && m_UserRegName == settingText(CSetting::MasterUser);
}

bool CUserAddress::isEmailAddress(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^.+@.+\\..+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return text.contains(QLatin1Char('@')) && pattern.match(text).hasMatch();
}

QString CUserAddress::getQualifiedName(const QString& name, const QString& email)
{
    if (email.isEmpty())
        return name;
    if (name.isEmpty() || isMagicName(name) || name.compare(email, Qt::CaseInsensitive) == 0)
        return email;
    return QStringLiteral("%1 <%2>").arg(name, email);
}

CUserAddress::AFlags CUserAddress::applyPolicy(AFlags flags, int policy, bool exists)
{
    switch (policy) {
    case V_Visible:
        return flags & ~AFlags(A_Invisible);
    case V_Invisible:
        return flags | A_Invisible;
    case V_VisibleIfNew:
        return exists ? flags : (flags & ~AFlags(A_Invisible));
    case V_InvisibleIfNew:
        return exists ? flags : (flags | A_Invisible);
    default:
        return flags;
    }
}

// ---- Profile ---------------------------------------------------------------------------------

void CUserAddress::setPublicProfile(const QString& initials, const QString& pictureID, const QString& fullName,
                                    const QString& profileEmail, const QString& phone, const QString& mobile)
{
    m_Initials = initials;
    m_ProfilePictureID = pictureID;
    m_FullName = fullName;
    m_ProfileEmail = profileEmail;
    m_Phone = phone;
    m_Mobile = mobile;
}

QString CUserAddress::getFullName() const
{
    return isSelf() ? ALoginAccount::current()->getUserProfile().getFullName() : m_FullName;
}

QString CUserAddress::getPhone() const
{
    return isSelf() ? ALoginAccount::current()->getUserProfile().getPhone() : m_Phone;
}

QString CUserAddress::getMobile() const
{
    return isSelf() ? ALoginAccount::current()->getUserProfile().getMobile() : m_Mobile;
}

QString CUserAddress::getProfilePicureID() const
{
    return isSelf() ? ALoginAccount::current()->getProfilePictureID() : m_ProfilePictureID;
}

QString CUserAddress::getProfileEmail() const
{
    if (isSelf())
        return ALoginAccount::current()->getUserProfile().getEmail();
    return m_ProfileEmail.isEmpty() ? m_RegEmail : m_ProfileEmail;
}

QUrl CUserAddress::getProfilePictureUrl() const
{
    const QString pictureID = getProfilePicureID();
    // Picture IDs are written by other users: one that is no plain file name
    // must never reach the picture folder.
    if (!CPublicUserData::isPictureFileName(pictureID))
        return QUrl();
    return CPublicUserData().getProfilePictureUrl(pictureID);
}

QByteArray CUserAddress::getProfilePicture()
{
    const QString pictureID = getProfilePicureID();
    if (!CPublicUserData::isPictureFileName(pictureID))
        return QByteArray();
    bool secretRejected = false;
    const QByteArray bytes = CRegistrationCallsService::current()->getProfilePicture(pictureID, m_RegServerName,
                                                                                     m_PublicDataSecret, secretRejected);
    if (bytes.isEmpty() && secretRejected)
        m_PublicDataSecret.clear();
    return bytes;
}

bool CUserAddress::downloadProfilePicture()
{
    const QString pictureID = getProfilePicureID();
    if (!CPublicUserData::isPictureFileName(pictureID))
        return false;
    bool secretRejected = false;
    const bool ok = CRegistrationCallsService::current()->downloadProfilePicture(pictureID, m_RegServerName,
                                                                                 m_PublicDataSecret, secretRejected);
    if (!ok && secretRejected)
        m_PublicDataSecret.clear();
    return ok;
}

void CUserAddress::scheduleCheckForRemoteUpdates() const
{
    if (getProfilePictureUrl().isEmpty() && m_Flags.testFlag(A_CheckForModification))
        CRegistrationCallsService::current()->downloadSetUserInfoAsap();
}

// ---- Versions --------------------------------------------------------------------------------

CVersionNumber CUserAddress::getRegServerVersionNumber() const
{
    if (m_RegServerName.isEmpty()) {
        klPrintAssert("!m_RegServerName.isEmpty()", __FILE__, __LINE__);
        return CVersionNumber(0, 0, 0);
    }
    return CRegistrationCallsService::current()->getRegServerVersionByName(m_RegServerName);
}

bool CUserAddress::hasToFetchMinimumClientVersionNumber() const
{
    if (m_MinimumClientVersion.toInt() != 0)
        return false;
    return !(getRegServerVersionNumber() < CVersionNumber(4, 0, 0));
}

// ---- Display ---------------------------------------------------------------------------------

QString CUserAddress::getDisplayName(bool* placeholder) const
{
    if (m_UserRegName.isEmpty()) {
        if (placeholder)
            *placeholder = true;
        return m_RegEmail;
    }
    CSettings* settings = CSettings::instance();
    if (settings && settings->getSettingAsBool(CSetting::DisplayFullName)) {
        QStringList names;
        const QString own = getFullName();
        if (!own.isEmpty())
            names.append(own);
        if (names.isEmpty() && m_ID != 0) {
            if (CUserManager* users = CUserManager::instance())
                users->getFullNames(names, m_ID);
        }
        if (!names.isEmpty())
            return names.join(QStringLiteral("; "));
    }
    if (!m_RegEmail.isEmpty() && isMagicName(m_UserRegName)) {
        if (placeholder)
            *placeholder = true;
        if (m_Flags.testFlag(A_DupEmail)) {
            const QString marker = m_UserRegName.mid(1).section(QLatin1Char('-'), 0, 0);
            return QStringLiteral("%1 <%2>").arg(marker, m_RegEmail);
        }
        return m_RegEmail;
    }
    if (placeholder)
        *placeholder = false;
    return m_UserRegName;
}

QString CUserAddress::getQualifiedName() const
{
    bool placeholder = false;
    const QString name = getDisplayName(&placeholder);
    return placeholder ? name : getQualifiedName(name, m_RegEmail);
}

CUserAddress::Icon CUserAddress::getIcon() const
{
    if (m_UserRegName.isEmpty())
        return I_EmailOnly;
    if (isSelf())
        return I_Self;
    CUserManager* users = CUserManager::instance();
    if (!users)
        return I_Member;
    const QSet<int> kinds = users->getMemberIconKinds(m_ID);
    return kinds.size() == 1 ? static_cast<Icon>(*kinds.constBegin()) : I_Member;
}

// ---- Flags and secret ------------------------------------------------------------------------

bool CUserAddress::updateAddressFlag(AFlags flags, bool store)
{
    if (flags == m_Flags)
        return false;
    if (store && !CDBAPI().updateAddressFlags(m_ID, flags)) {
        KL_CRITICAL << "Unabled to set user flags" << m_ID;
        return false;
    }
    m_Flags = flags;
    return true;
}

bool CUserAddress::setUserPublicSecret(const QString& text)
{
    if (!text.contains(QLatin1Char(':')))
        return false;
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    const unsigned long long count = parts.value(0).toULongLong();
    const unsigned long long userID = parts.value(1).toULongLong();
    // The secret itself may hold ":"; everything after the second one is it.
    const QString secret = parts.size() > 2 ? parts.mid(2).join(QLatin1Char(':')) : QString();
    bool changed = false;
    if (count != 0 && userID != 0 && userID != m_UserID) {
        m_UserID = userID;
        changed = true;
    }
    if (m_SecretCount < count && !secret.isEmpty() && secret != m_PublicDataSecret) {
        m_SecretCount = count;
        m_PublicDataSecret = secret;
        changed = true;
    }
    return changed;
}
