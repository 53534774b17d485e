#include "RegServerCom/CPublicUserData.h"

#include "IniFile/CXMLReader.h"
#include "cryptography/CEncryptedFile.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QRegularExpression>

namespace {

void element(QString& xml, const char* name, const QString& value)
{
    if (value.isNull())
        return;
    xml += QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), CPublicUserData::escaped(value));
}

} // namespace

QString CPublicUserData::escaped(const QString& value)
{
    static const QRegularExpression special(QStringLiteral("[\"&'<>]"));
    if (!value.contains(special))
        return value;
    QString out = value;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

QString CPublicUserData::packPublicUserData() const
{
    QString fields;
    element(fields, "initials", m_Initials);
    element(fields, "profilepic", m_ProfilePictureID);
    element(fields, "fullname", m_FullName);
    element(fields, "profileemail", m_ProfileEmail);
    element(fields, "phone", m_Phone);
    element(fields, "mobile", m_Mobile);
    if (m_Initials.isNull() && m_ProfilePictureID.isNull() && m_FullName.isNull() && m_ProfileEmail.isNull() &&
        m_Phone.isNull() && m_Mobile.isNull())
        return QString();
    return QStringLiteral("<puddata>") + fields + QStringLiteral("</puddata>");
}

void CPublicUserData::unpackPublicUserData(const QString& xml)
{
    CXMLReader reader;
    // A document type could declare entities that grow without bound.
    const bool declares = xml.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) ||
                          xml.contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive);
    if (declares || !reader.loadInXMLByString(xml)) {
        // Another user's profile: its size, not its content, reaches the log.
        KL_CRITICAL << "Public User Data contains bad XML " << QStringLiteral("(%1 characters)").arg(xml.size());
        return;
    }
    m_Initials = reader.getValueDefNull(QStringLiteral("initials"));
    m_ProfilePictureID = reader.getValueDefNull(QStringLiteral("profilepic"));
    m_FullName = reader.getValueDefNull(QStringLiteral("fullname"));
    m_ProfileEmail = reader.getValueDefNull(QStringLiteral("profileemail"));
    m_Phone = reader.getValueDefNull(QStringLiteral("phone"));
    m_Mobile = reader.getValueDefNull(QStringLiteral("mobile"));
}

bool CPublicUserData::isPictureFileName(const QString& pictureID)
{
    return !pictureID.isEmpty() && !CPath::isFileNameInvalid(pictureID, true);
}

CPath CPublicUserData::picturePath(const QString& pictureID, bool createFolder)
{
    CPath path = CSettings::instance()->profilePicturePath(createFolder);
    path.append(CPath(pictureID));
    return path;
}

void CPublicUserData::deleteProfilePicture(const QString& pictureID)
{
    if (!isPictureFileName(pictureID))
        return;
    const CPath path = picturePath(pictureID, false);
    if (CFile::exists(path))
        CFile::remove(path);
}

bool CPublicUserData::profilePictureExists(const QString& pictureID)
{
    return isPictureFileName(pictureID) && CFile::exists(picturePath(pictureID, false));
}

QUrl CPublicUserData::getProfilePictureUrl(const QString& pictureID) const
{
    if (!profilePictureExists(pictureID))
        return QUrl();
    return QUrl::fromLocalFile(picturePath(pictureID, true).absolutePathAndName());
}

bool CPublicUserData::reencryptProfilePictures(bool encrypt)
{
    return CEncryptedFile::reencryptDirectory(encrypt, CSettings::instance()->profilePicturePath(true),
                                              QRegularExpression());
}
