// What the user does with a pending invitation: join its Space, refuse it
// (the inviter is told through the registration server), or have it removed.
#include "RegServerCom/CRegServer.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CInvitation.h"
#include "core/CCreateNewSpace.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QMutexLocker>
#include <QXmlStreamWriter>

QString CRegServer::CRejectInvitationMessage::toStoredXml() const
{
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("rejectinvitation"));
    writer.writeTextElement(QStringLiteral("UserName"), m_UserName);
    writer.writeTextElement(QStringLiteral("RegServerName"), m_RegServerName);
    writer.writeTextElement(QStringLiteral("GlobalSpaceID"), QString::fromLatin1(m_GlobalSpaceID));
    writer.writeEndElement();
    return xml;
}

bool CRegServer::CRejectInvitationMessage::fromStoredXml(const QString& xml)
{
    CXMLReader reader;
    if (!reader.loadInXMLByString(xml))
        return false;
    m_UserName = reader.getStringValue(QStringLiteral("UserName"), QString());
    m_RegServerName = reader.getStringValue(QStringLiteral("RegServerName"), QString());
    m_GlobalSpaceID = reader.getStringValue(QStringLiteral("GlobalSpaceID"), QString()).toLatin1();
    return !m_UserName.isEmpty();
}

bool CRegServer::acceptInvitation(QSharedPointer<CInvitation> invitation, const QString& name, const CPath& path,
                                  const CPath& backupPath, const COptional<bool>& offlineAvailable,
                                  const COptional<bool>& mountVirtual, unsigned int& spaceID, QString& errorText)
{
    spaceID = 0;
    errorText.clear();
    if (invitation.isNull() || invitation->getType() != CInvitation::INV_TYPE_INVITE) {
        klPrintAssert("invitation && invitation->getType() == INV_TYPE_INVITE", __FILE__, __LINE__);
        return false;
    }
    // A chosen location or backup folder is a Space on the disk; an inbox
    // user never keeps one offline.
    COptional<bool> offline = offlineAvailable;
    COptional<bool> virtualSpace = mountVirtual;
    if (!offline.isPresent() && (!path.isEmpty() || !backupPath.isEmpty())) {
        offline = COptional<bool>(true);
        if (!virtualSpace.isPresent())
            virtualSpace = COptional<bool>(false);
    }
    if (iAmInboxUser())
        offline = COptional<bool>(false);
    CCreateNewSpace creator;
    quint32 created = 0;
    if (!creator.acceptInvitationToSpace(invitation, name, path, backupPath, offline, virtualSpace, created)) {
        errorText = creator.getErrorMsg();
        return false;
    }
    spaceID = created;
    // Joined: the invitation is done, and no one is told it was deleted.
    if (!dropInvitation(invitation->getID()))
        KL_WARNING << "Joined invitation not dropped:" << invitation->getID();
    return true;
}

bool CRegServer::rejectInvitation(unsigned int invitationID)
{
    const QSharedPointer<CInvitation> invitation = getInvitationByID(invitationID);
    if (invitation.isNull()) {
        KL_WARNING << "Refusal of an invitation that is not pending:" << invitationID;
        return false;
    }
    // The inviter learns of the refusal through the registration server.
    if (!invitation->getInvitor().isEmpty()) {
        QSharedPointer<CRejectInvitationMessage> refusal(new CRejectInvitationMessage);
        refusal->m_UserName = invitation->getInvitor();
        refusal->m_RegServerName = invitation->getRegServerName();
        refusal->m_GlobalSpaceID = invitation->getSpaceGlobalID();
        if (!addInvitationJob(refusal, true))
            KL_WARNING << "Refusal of invitation" << invitationID << "not queued";
    }
    return dropInvitation(invitationID);
}

bool CRegServer::removeInvitation(unsigned int invitationID, bool flag)
{
    Q_UNUSED(flag)
    if (!dropInvitation(invitationID))
        return false;
    emit doInvitationDeleted();
    return true;
}

bool CRegServer::dropInvitation(unsigned int invitationID)
{
    QMutexLocker lock(&m_InvitationMutex);
    if (getInvitationByID(invitationID).isNull())
        return false;
    if (!CDBAPI().deleteInvitation(invitationID)) {
        KL_CRITICAL << "Unable to delete invitation" << invitationID;
        return false;
    }
    m_OpenedInvitations.remove(invitationID);
    return true;
}

void CRegServer::connectSenderSignals()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    const bool connected = board && connect(this, &CRegServer::doInvitationDeleted, board,
                                            &CSwitchBoard::doInvitationDeleted, Qt::QueuedConnection);
    if (!connected)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}
