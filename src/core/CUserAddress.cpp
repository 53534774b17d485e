#include "core/CUserAddress.h"

#include "IniFile/CXMLReader.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"

#include <QRegularExpression>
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
