#include "RegServerCom/CInvitationMessage.h"

#include "IniFile/CXMLReader.h"
#include "cryptography/CXmlStreamWriter.h"
#include "db/CQDateTimeConverter.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

CInvitationMessage::CInvitationMessage(quint32 spaceID, quint32 invitationID)
    : m_SpaceID(spaceID), m_InvitationID(invitationID)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    const bool connected = board && connect(this, &CInvitationMessage::doInvitationFailed, board,
                                            &CSwitchBoard::doInvitationFailed, Qt::QueuedConnection);
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

namespace {

const QString c_InvitationRoot = QStringLiteral("invitation");

} // namespace

QString CInvitationMessage::toStoredXml() const
{
    QString xml;
    CXmlStreamWriter writer(&xml);
    writer.writeStartElement(c_InvitationRoot);
    writer.writeTextElement(QStringLiteral("invUserEMail"), m_UserEMail);
    writer.writeTextElement(QStringLiteral("invUserName"), m_UserName);
    writer.writeTextElement(QStringLiteral("invRegServerName"), m_RegServerName);
    writer.writeUIntElement(QStringLiteral("invUserRights"), m_UserRights);
    writer.writeTextElement(QStringLiteral("invMessage"), m_Message);
    writer.writeTextElement(QStringLiteral("invPassword"), m_Password);
    writer.writeUIntElement(QStringLiteral("invOwnInvitation"), m_OwnInvitation ? 1 : 0);
    writer.writeUIntElement(QStringLiteral("invIsNewSpace"), m_IsNewSpace ? 1 : 0);
    writer.writeUIntElement(QStringLiteral("invRegisteredDevices"), m_RegisteredDevices ? 1 : 0);
    writer.writeUIntElement(QStringLiteral("invFutureDevices"), m_FutureDevices ? 1 : 0);
    writer.writeUIntElement(QStringLiteral("invInviteTime"),
                            m_InviteTime.isValid()
                                ? quint64(CQDateTimeConverter::convertQDateTimeToInt64(m_InviteTime))
                                : 0);
    writer.writeUIntElement(QStringLiteral("invFoundUsers"), m_FoundUsers);
    writer.writeUIntElement(QStringLiteral("invCreatedUserID"), m_CreatedUserID);
    writer.writeUIntElement(QStringLiteral("invHideLocalSpaceName"), m_HideLocalSpaceName ? 1 : 0);
    writer.writeUIntElement(QStringLiteral("invSendEmail"), m_SendEmail ? 1 : 0);
    writer.writeUIntElement(QStringLiteral("invEmailSent"), m_EmailSent ? 1 : 0);
    writer.writeEndElement();
    return xml;
}

QSharedPointer<CInvitationMessage> CInvitationMessage::fromStoredXml(quint32 spaceID, const QString& xml)
{
    CXMLReader reader;
    if (!reader.loadInXMLByString(xml) || !reader.hasValue(QStringLiteral("invUserName")))
        return QSharedPointer<CInvitationMessage>();
    QSharedPointer<CInvitationMessage> message(new CInvitationMessage(spaceID, 0));
    auto text = [&reader](const char* name) { return reader.getStringValue(QLatin1String(name), QString()); };
    auto flag = [&reader](const char* name, bool byDefault) {
        return reader.getUIntValue(QLatin1String(name), byDefault ? 1 : 0) != 0;
    };
    message->m_UserEMail = text("invUserEMail");
    message->m_UserName = text("invUserName");
    message->m_RegServerName = text("invRegServerName");
    message->m_UserRights = reader.getUIntValue(QStringLiteral("invUserRights"), 0);
    message->m_Message = text("invMessage");
    message->m_Password = text("invPassword");
    message->m_OwnInvitation = flag("invOwnInvitation", false);
    message->m_IsNewSpace = flag("invIsNewSpace", false);
    message->m_RegisteredDevices = flag("invRegisteredDevices", false);
    message->m_FutureDevices = flag("invFutureDevices", false);
    const unsigned long long time = reader.getULongLongValue(QStringLiteral("invInviteTime"), 0);
    if (time != 0)
        message->m_InviteTime = CQDateTimeConverter::convertInt64ToQDateTime(time);
    message->m_FoundUsers = reader.getUIntValue(QStringLiteral("invFoundUsers"), 0);
    message->m_CreatedUserID = reader.getUIntValue(QStringLiteral("invCreatedUserID"), 0);
    message->m_HideLocalSpaceName = flag("invHideLocalSpaceName", false);
    message->m_SendEmail = flag("invSendEmail", true);
    message->m_EmailSent = flag("invEmailSent", false);
    return message;
}
