// The invitations a new Space sends without asking: to the users the
// configuration names ("master-user", "auto-invite-users") and to the
// user's own other devices.
#include "core/CCreateNewSpace.h"

#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CInviteMember.h"
#include "core/ASpaceCreatorServices.h"
#include "core/CSpaceCreatorAccount.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

QString setting(CSetting::ID id)
{
    CSettings* settings = CSettings::instance();
    return settings ? settings->getSettingAsString(id) : QString();
}

QString masterUserText()
{
    return QCoreApplication::translate("QObject", "Failed to lookup Master-User: %1");
}

} // namespace

bool CCreateNewSpace::lookUpUsersForAutoInvite(QList<quint32>& userIDs)
{
    const QString master = setting(CSetting::MasterUser);
    const QString others = setting(CSetting::AutoInviteUsers);
    const QString self = CSpaceCreatorAccount::regUserName();

    QStringList names;
    if (!master.isEmpty())
        names.append(master);
    if (!others.isEmpty())
        names.append(others.split(QLatin1Char(';')));
    names.removeDuplicates();
    names.removeAll(self);
    if (names.isEmpty())
        return true;

    std::shared_ptr<ASpaceCreatorServices> services = CSpaceCreatorServices::current();
    bool result = true;
    QStringList failed;
    for (const QString& entry : qAsConst(names)) {
        const QString name = entry.trimmed();
        if (name.isEmpty())
            continue;
        quint32 id = 0;
        if (services->lookUpUser(name, id) && id != 0) {
            userIDs.append(id);
            continue;
        }
        failed.append(name);
        if (name == master)
            result = false;
    }
    if (!result) {
        m_ErrorMsg = masterUserText().arg(master);
        KL_CRITICAL << "failed to lookup users:" << QStringLiteral("(%1)").arg(failed.join(QStringLiteral(", ")));
    }
    return result;
}

bool CCreateNewSpace::autoInviteUsers(QSharedPointer<CSpace> space, const QList<quint32>& userIDs,
                                      bool inviteRegisteredDevices, bool inviteFutureDevices)
{
    if (space.isNull()) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return false;
    }
    std::shared_ptr<ASpaceCreatorServices> services = CSpaceCreatorServices::current();
    const quint32 spaceID = space->getSpaceID();
    const QString selfName = CSpaceCreatorAccount::regUserName();
    const QString selfServer = CSpaceCreatorAccount::regServerName();

    if (!userIDs.isEmpty()) {
        const QString displayName = CSpaceCreatorAccount::displayName(false);
        const QString spaceName = space->getOrignalName();
        const QString inviteText =
            QCoreApplication::translate("QObject", "User: %1 has invited you to Space: %2", "SPACEFOLDER")
                .arg(displayName, spaceName);
        const QString creator = displayName == selfName ? displayName
                                                        : QStringLiteral("%1 (%2)").arg(displayName, selfName);
        const QString masterText =
            QCoreApplication::translate(
                "QObject", "User: %1 has created a new Space: %2\n\nThis is an automatically generated invitation.",
                "SPACEFOLDER")
                .arg(creator, spaceName);
        const QString master = setting(CSetting::MasterUser);
        CSettings* settings = CSettings::instance();
        const CRightMap::ERightFlags defaultRights(
            settings ? static_cast<uint>(settings->getSettingAsInt(CSetting::DefaultInvitationRights)) : 0u);

        for (const quint32 id : userIDs) {
            const CUserAddress address = services->getAddress(id);
            // The address book's master user: the entry named by the setting.
            const bool isMaster = !master.isEmpty() && address.getUserRegName() == master;
            const CInviteMember invitee = CInviteMember::fromUserAddress(
                address, isMaster ? CRightMap::ERightFlags(CRightMap::s_MasterUserRights) : defaultRights);
            QSharedPointer<CInvitationMessage> message = QSharedPointer<CInvitationMessage>::create(spaceID, 0);
            message->m_UserName = invitee.getUserName();
            message->m_UserEMail = invitee.getEMail();
            message->m_RegServerName = invitee.getRegServerName();
            message->m_UserRights = static_cast<quint32>(invitee.getRights());
            message->m_Message = isMaster ? masterText : inviteText;
            message->m_OwnInvitation = false;
            message->m_IsNewSpace = false;
            message->m_RegisteredDevices = true;
            message->m_FutureDevices = false;
            message->m_HideLocalSpaceName = true;
            message->m_SendEmail = true;
            if (!services->addInvitationJob(message, false) && isMaster) {
                m_ErrorMsg = masterUserText().arg(address.getUserRegName());
                return false;
            }
        }
    }

    if (!inviteRegisteredDevices && !inviteFutureDevices)
        return true;
    QSharedPointer<CInvitationMessage> own = QSharedPointer<CInvitationMessage>::create(spaceID, 0);
    own->m_UserName = selfName;
    own->m_RegServerName = selfServer;
    own->m_UserRights = static_cast<quint32>(space->getLocalUserRights(true));
    own->m_OwnInvitation = true;
    own->m_IsNewSpace = true;
    own->m_RegisteredDevices = inviteRegisteredDevices;
    own->m_FutureDevices = inviteFutureDevices;
    own->m_HideLocalSpaceName = false;
    own->m_SendEmail = true;
    services->addInvitationJob(own, false);
    return true;
}
