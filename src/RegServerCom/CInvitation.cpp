#include "RegServerCom/CInvitation.h"

#include "IniFile/CXMLReader.h"
#include "core/CTask.h"
#include "cryptography/CStaticPasswordCrypter.h"

#include <QDomElement>

namespace {

const int c_PasswordCommand = CInvitation::INV_TYPE_INVITE_ENCRYPTED;
const int c_PlainCommand = 100;

// An invitation without password has this type.
static_assert(c_PlainCommand == CInvitation::INV_TYPE_INVITE, "a plain invitation is the joinable kind");

QDateTime fromMilliseconds(const QString& text)
{
    bool ok = false;
    const qint64 ms = text.trimmed().toLongLong(&ok);
    if (!ok || ms == 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

bool decryptHex(CStaticPasswordCrypter& crypter, const QString& hex, QString& plain)
{
    QByteArray bytes;
    if (!crypter.decrypt(CTask::isApplicationRunning, QByteArray::fromHex(hex.toLatin1()), bytes))
        return false;
    plain = QString::fromUtf8(bytes);
    return true;
}

} // namespace

bool CInvitation::setInvitationDetails(const QString& xml)
{
    // Another member's document: a document type could declare entities
    // that grow without bound.
    if (xml.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive) ||
        xml.contains(QLatin1String("<!ENTITY"), Qt::CaseInsensitive))
        return false;
    CXMLReader reader;
    if (!reader.loadInXMLByString(xml))
        return false;
    m_Document = xml;

    auto text = [&reader](const char* name) { return reader.getValueDefNull(QLatin1String(name)); };
    auto has = [&reader](const char* name) { return reader.hasValue(QLatin1String(name)); };
    m_Invitor = reader.getStringValue(QStringLiteral("UserName"), QString());
    m_InvitorDisplayName = has("UserDisplayName") ? text("UserDisplayName") : m_Invitor;
    m_RegServerName = reader.getStringValue(QStringLiteral("RegServerName"), QString());
    m_SpaceGlobalID = reader.getStringValue(QStringLiteral("GlobalSpaceID"), QString()).toLatin1();
    m_SpaceName = reader.getStringValue(QStringLiteral("SpaceName"), QString());
    m_SpaceOrigName = reader.getStringValue(QStringLiteral("OriginalName"), QString());
    m_Comment = reader.getStringValue(QStringLiteral("Comment"), QString());
    m_FileCount = has("TotalFileCount") ? reader.getULongLongValue(QStringLiteral("TotalFileCount"), 0)
                                        : reader.getULongLongValue(QStringLiteral("FileCount"), 0);
    m_Size = has("TotalSize") ? reader.getULongLongValue(QStringLiteral("TotalSize"), 0)
                              : reader.getULongLongValue(QStringLiteral("FileSystemSize"), 0);
    const QDateTime invited = fromMilliseconds(text("InviteTime"));
    m_InvitationTime = invited.isValid() ? invited.toLocalTime() : QDateTime();
    m_VersionCount = reader.getUIntValue(QStringLiteral("VersionCount"), 0xFFFFFFFFu);
    m_OwnerName = reader.getStringValue(QStringLiteral("OwnerRegUserName"), QString());
    m_LogPageSize = reader.getUIntValue(QStringLiteral("LogPageSize"), 2000);
    m_CreationTime = fromMilliseconds(text("CreationTime"));
    m_GlobalServerID = reader.getStringValue(QStringLiteral("GlobalServerID"), QString()).toLatin1();
    m_CreatorUserName = reader.getStringValue(QStringLiteral("CreatorUserName"), QString());
    m_CreatorRegServer = reader.getStringValue(QStringLiteral("CreatorRegServer"), QString());
    m_ServerFlags = uint(reader.getIntValue(QStringLiteral("ServerFlags"), 0));

    if (!has("Command"))
        return false;
    const QString command = text("Command").trimmed();
    m_Type = command.isEmpty() ? 0 : command.toInt();
    // The three values in this order; the first one missing ends the reading.
    QString* const targets[] = {&m_SpaceUrl, &m_SpaceKey, &m_Rights};
    const char* const names[] = {"SpaceURL", "SpaceKey", "SpaceRights"};
    for (int i = 0; i < 3; ++i) {
        *targets[i] = text(names[i]);
        if (!has(names[i]))
            return false;
    }
    return true;
}

bool CInvitation::decryptMessage(const QString& password)
{
    if (m_Type != c_PasswordCommand)
        return true;
    CStaticPasswordCrypter crypter(password);
    QString url, key, rights;
    if (!decryptHex(crypter, m_SpaceUrl, url) || !decryptHex(crypter, m_SpaceKey, key) ||
        !decryptHex(crypter, m_Rights, rights))
        return false;
    m_Type = c_PlainCommand;
    m_SpaceUrl = url;
    m_SpaceKey = key;
    m_Rights = rights;
    return true;
}
