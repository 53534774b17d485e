// What other users send to this device through the registration server, as
// the poller hands it over, and the pending invitations it leaves.
//
// Anyone can send a message to any device, and what a message says of its
// sender is the sender's own claim. The sender is therefore taken from the
// server's item only (user, server, device), and a message is refused
// (deleted at the server, logged without names) when
// - an invitation names another inviter than the server's sender, or an own
//   invitation ("invite-self", "auto-invite-self") does not come from the own
//   account;
// - a kick names a sending device that is not the sender's in the Space;
// - a server change fails the Space manager's owner and administrator check;
// - a Space-deleted notice comes from a member without the right to delete
//   the Space;
// - a key-repository notice ("parcel-changed") does not come from the own
//   account.
#include "RegServerCom/CRegServerPollerTask.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CChangeServerMessage.h"
#include "RegServerCom/CInvitation.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "cryptography/CKeyAES.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBHost.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "transfer/KLID.h"

#include <QMutexLocker>

namespace {

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The member of the Space that the server's sender is.
CSpaceUser* memberOf(CSpace* space, const QString& userName, const QString& regServerName)
{
    const QMap<quint32, CSpaceUser*> users = space->getUsers();
    for (CSpaceUser* user : users) {
        if (user && sameName(user->getUserName(), userName) &&
            (regServerName.isEmpty() || sameName(user->getRegServerName(), regServerName)))
            return user;
    }
    return nullptr;
}

QSharedPointer<CSpace> spaceByGlobalID(const QString& globalID, CSpace::LockType lock, quint32& spaceID)
{
    spaceID = 0;
    if (globalID.isEmpty() || !CKernel::isSpaceManagerInitialized())
        return QSharedPointer<CSpace>();
    CSpaceManager* manager = CKernel::sSpaceManager();
    if (!manager->getSpaceIDByGlobalID(globalID, spaceID) || spaceID == 0)
        return QSharedPointer<CSpace>();
    return manager->debug_getSpace(spaceID, lock, __FILE__, __LINE__);
}

QSharedPointer<CInvitation> invitationFromRow(CDBQuery& query)
{
    QString xml;
    const QByteArray stored = query.valueAsString(QStringLiteral("MessageText")).toLatin1();
    if (!CRegServer::openStoredText(stored, xml))
        return QSharedPointer<CInvitation>();
    QSharedPointer<CInvitation> invitation(new CInvitation);
    invitation->setInvitationDetails(xml);
    invitation->setID(query.valueAsUInt(QStringLiteral("ID")));
    invitation->setServerMessageID(query.valueAsUInt(QStringLiteral("ServerMessageID")));
    invitation->setFlags(CInvitation::InvitationFlags(query.valueAsUInt(QStringLiteral("Flags"))));
    invitation->setDefaultJoinMode(query.valueAsInt(QStringLiteral("DefaultJoinMode")));
    invitation->setDataRetentionType(query.valueAsUInt(QStringLiteral("DataRetentionType")));
    invitation->setDataRetentionPeriod(query.valueAsUInt(QStringLiteral("DataRetentionPeriod")));
    return invitation;
}

} // namespace

bool CRegServer::handleReceivedMessage(const SReceivedMessage& message, bool& store)
{
    store = false;
    const QString& type = message.m_Type;
    if (type == QLatin1String("invite-user") || type == QLatin1String("invite-self") ||
        type == QLatin1String("auto-invite-self"))
        return handleInvitationMessage(message, message.m_Text);
    if (type == QLatin1String("kick-user"))
        return handleKickedMessage(message, message.m_Text);
    if (type == QLatin1String("depot-change"))
        return handleDepotChangeMessage(message, message.m_Text);
    if (type == QLatin1String("space-deleted-on-server"))
        return handleSpaceDeletedMessage(message, message.m_Text);
    if (type == QLatin1String("parcel-changed")) {
        if (!sameName(message.m_SenderUser, getRegUserName()) || message.m_SenderServer != getRegServerName()) {
            KL_WARNING << "Key-repository notice" << message.m_ID << "not from the own account, refused";
            return true;
        }
        scheduleRegRepoAsap();
        return true;
    }
    if (type == QLatin1String("reject-invitation")) {
        KL_INFO << "Invitation refused by its invitee, message" << message.m_ID;
        return true;
    }
    KL_WARNING << "Registration message" << message.m_ID << "of unknown type refused";
    return true;
}

bool CRegServer::handleInvitationMessage(const SReceivedMessage& message, const QString& text)
{
    QString xml;
    if (!unarmourInvitation(text, xml)) {
        KL_WARNING << "Invitation" << message.m_ID << "is no invitation document, refused";
        return true;
    }
    CInvitation invitation;
    if (!invitation.setInvitationDetails(xml)) {
        KL_WARNING << "Invitation" << message.m_ID << "unreadable, refused";
        return true;
    }
    if (!sameName(invitation.getInvitor(), message.m_SenderUser) ||
        invitation.getRegServerName() != message.m_SenderServer) {
        KL_WARNING << "Invitation" << message.m_ID << "names another inviter than its sender, refused";
        return true;
    }
    const bool own = message.m_Type != QLatin1String("invite-user");
    if (own && (!sameName(message.m_SenderUser, getRegUserName()) || message.m_SenderServer != getRegServerName())) {
        KL_WARNING << "Own invitation" << message.m_ID << "not from the own account, refused";
        return true;
    }
    // An own invitation goes to every device of the account, the sending one
    // among them, which holds the Space already: kept, it would stand in the
    // Space list as an invitation to a Space this device is a member of.
    if (own && message.m_SenderDevice != 0 && message.m_SenderDevice == getRegServerDeviceID()) {
        KL_INFO << "Own invitation" << message.m_ID << "sent by this device, dropped";
        return true;
    }
    const QByteArray sealed = sealStoredText(xml);
    if (sealed.isEmpty()) {
        KL_CRITICAL << "Invitation" << message.m_ID << "cannot be sealed now, kept at the server";
        return false;
    }
    unsigned int id = 0;
    {
        QMutexLocker lock(&m_InvitationMutex);
        // A newer invitation to a Space replaces the one pending.
        QSharedPointer<CInvitation> pending;
        unsigned int replaced = 0;
        if (!invitation.getSpaceGlobalID().isEmpty() && getInvitationBySpaceID(invitation.getSpaceGlobalID(), pending))
            replaced = pending->getID();
        CDBAPI api;
        if (!api.insertInvitation(getRegistrationID(), message.m_ID, QString::fromLatin1(sealed), replaced, id)) {
            KL_CRITICAL << "Invitation" << message.m_ID << "not stored, kept at the server";
            return false;
        }
    }
    KL_INFO << "Invitation stored:" << id;
    emit doGotNewInvitation(true);
    return true;
}

bool CRegServer::handleKickedMessage(const SReceivedMessage& message, const QString& text)
{
    CXMLReader reader;
    if (!reader.loadInXMLByString(text)) {
        KL_WARNING << "Kick message" << message.m_ID << "unreadable, refused";
        return true;
    }
    const QString globalID = reader.getStringValue(QStringLiteral("GlobalSpaceID"), QString());
    const QString senderDevice = reader.getStringValue(QStringLiteral("SenderDevice"), QString());
    const QString userName = reader.getStringValue(QStringLiteral("UserName"), QString());
    const QString regServerName = reader.getStringValue(QStringLiteral("RegServerName"), QString());
    // Only this device's user can be kicked by a message to it.
    if (!sameName(userName, getRegUserName())) {
        KL_WARNING << "Kick message" << message.m_ID << "for another user, refused";
        return true;
    }
    quint32 spaceID = 0;
    QString email;
    {
        const CSpaceUnlockingPointer space(spaceByGlobalID(globalID, CSpace::LK_Read, spaceID));
        if (!space) {
            KL_WARNING << "Kick message" << message.m_ID << "for no Space of this device, refused";
            return true;
        }
        CSpaceUser* sender = memberOf(space.data(), message.m_SenderUser, message.m_SenderServer);
        if (!sender || senderDevice.isEmpty() || !sender->getDeviceByGlobalID(senderDevice)) {
            KL_WARNING << "Kick message" << message.m_ID << "from a device that is not its sender's, refused";
            return true;
        }
        if (CSpaceUser* me = memberOf(space.data(), getRegUserName(), QString()))
            email = me->getRegEmail();
    }
    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    if (!users)
        return false;
    // The user manager checks the sender's rights.
    if (!users->kickUser(senderDevice, spaceID, getRegUserName(),
                         regServerName.isEmpty() ? getRegServerName() : regServerName, email, message.m_Time, false,
                         false))
        KL_WARNING << "Kick message" << message.m_ID << "not applied";
    return true;
}

bool CRegServer::handleDepotChangeMessage(const SReceivedMessage& message, const QString& text)
{
    CXMLReader reader;
    CChangeServerMessage change(0, 0);
    if (!reader.loadInXMLByString(text) || !change.readElements(reader)) {
        KL_WARNING << "Server change" << message.m_ID << "unreadable, refused";
        return true;
    }
    if (!CKernel::isSpaceManagerInitialized())
        return false;
    CSpaceManager* manager = CKernel::sSpaceManager();
    const CTransferUrl url = CTransferUrl::fromEncoded(change.m_ServerUrl.toUtf8());
    // The check (owner or administrator of every listed Space) is the Space
    // manager's, with the sender the server names.
    if (!manager->setServerAccessInServers(QString::fromLatin1(change.m_ServerGlobalID), url, message.m_SenderUser,
                                           change.m_GlobalSpaceIDs)) {
        KL_WARNING << "Server change" << message.m_ID << "refused";
        return true;
    }
    manager->setServerAccessInSpaces(change.m_ServerGlobalID, change.m_GlobalSpaceIDs, url, message.m_SenderUser);
    emit doDepotChanged();
    return true;
}

bool CRegServer::handleSpaceDeletedMessage(const SReceivedMessage& message, const QString& text)
{
    CXMLReader reader;
    if (!reader.loadInXMLByString(text)) {
        KL_WARNING << "Space-deleted notice" << message.m_ID << "unreadable, refused";
        return true;
    }
    const QString globalID = reader.getStringValue(QStringLiteral("GlobalSpaceID"), QString());
    quint32 spaceID = 0;
    {
        const CSpaceUnlockingPointer space(spaceByGlobalID(globalID, CSpace::LK_Write, spaceID));
        if (!space) {
            KL_WARNING << "Space-deleted notice" << message.m_ID << "for no Space of this device, refused";
            return true;
        }
        CSpaceUser* sender = memberOf(space.data(), message.m_SenderUser, message.m_SenderServer);
        const CRightMap::ERightFlags rights =
            sender ? sender->getUserRights(space->getSpaceOwner(), false) : CRightMap::ERightFlags();
        if (!rights.testFlag(CRightMap::eSpaceDeleteFinally)) {
            KL_WARNING << "Space-deleted notice" << message.m_ID << "from a member without the right, refused";
            return true;
        }
        bool changed = false;
        if (!space->setPhase(CSpace::P_SERVER_GONE, changed))
            return false;
    }
    emit doSpaceDeletedOnServer(spaceID);
    return true;
}

// ---- Pending invitations ---------------------------------------------------------------

QList<unsigned int> CRegServer::getInvitationIds() const
{
    QMutexLocker lock(&m_InvitationMutex);
    const unsigned int registration = getRegistrationID();
    const quint64 before = CDBConnection::writeGeneration();
    if (m_InvitationIdsGeneration == before && m_InvitationIdsRegistration == registration)
        return m_InvitationIds;
    QList<unsigned int> ids;
    CDBAPI api;
    CDBQuery query = api.getAllInvitationAsc(registration);
    bool read = query.isActive();
    while (query.next())
        ids.append(query.valueAsUInt(QStringLiteral("ID")));
    // Kept only when nothing was written while it was read.
    if (read && CDBConnection::writeGeneration() == before) {
        m_InvitationIds = ids;
        m_InvitationIdsRegistration = registration;
        m_InvitationIdsGeneration = before;
    }
    return ids;
}

QSharedPointer<CInvitation> CRegServer::getInvitationByID(unsigned int id) const
{
    QMutexLocker lock(&m_InvitationMutex);
    CDBAPI api;
    CDBQuery query = api.getAllInvitationAsc(getRegistrationID());
    while (query.next()) {
        if (query.valueAsUInt(QStringLiteral("ID")) != id)
            continue;
        QSharedPointer<CInvitation> invitation = invitationFromRow(query);
        if (invitation)
            applyOpening(*invitation);
        return invitation;
    }
    return QSharedPointer<CInvitation>();
}

void CRegServer::applyOpening(CInvitation& invitation) const
{
    if (invitation.getType() != CInvitation::INV_TYPE_INVITE_ENCRYPTED)
        return;
    const auto it = m_OpenedInvitations.constFind(invitation.getID());
    if (it == m_OpenedInvitations.constEnd() || it->registrationID != getRegistrationID() ||
        it->sealedUrl != invitation.getSpaceUrl() || it->sealedKey != invitation.getSpaceKey() ||
        it->sealedRights != invitation.getRights())
        return;
    invitation.setType(CInvitation::INV_TYPE_INVITE);
    invitation.setSpaceUrl(it->url);
    invitation.setSpaceKey(it->key);
    invitation.setRights(it->rights);
}

bool CRegServer::openInvitation(const QSharedPointer<CInvitation>& invitation, const QString& password)
{
    if (invitation.isNull())
        return false;
    if (invitation->getType() != CInvitation::INV_TYPE_INVITE_ENCRYPTED)
        return true;
    SOpenedInvitation opened;
    opened.registrationID = getRegistrationID();
    opened.sealedUrl = invitation->getSpaceUrl();
    opened.sealedKey = invitation->getSpaceKey();
    opened.sealedRights = invitation->getRights();
    if (!invitation->decryptMessage(password))
        return false;
    opened.url = invitation->getSpaceUrl();
    opened.key = invitation->getSpaceKey();
    opened.rights = invitation->getRights();
    QMutexLocker lock(&m_InvitationMutex);
    m_OpenedInvitations.insert(invitation->getID(), opened);
    return true;
}

bool CRegServer::getInvitationBySpaceID(const QByteArray& globalSpaceID,
                                        QSharedPointer<CInvitation>& invitation) const
{
    QMutexLocker lock(&m_InvitationMutex);
    CDBAPI api;
    CDBQuery query = api.getAllInvitationAsc(getRegistrationID());
    while (query.next()) {
        QSharedPointer<CInvitation> candidate = invitationFromRow(query);
        if (candidate && candidate->getSpaceGlobalID() == globalSpaceID) {
            applyOpening(*candidate);
            invitation = candidate;
            return true;
        }
    }
    return false;
}

QList<unsigned int> CRegServer::getInvitationIdsNotCheckedForSettings() const
{
    QMutexLocker lock(&m_InvitationMutex);
    QList<unsigned int> ids;
    CDBAPI api;
    CDBQuery query = api.getAllInvitationAsc(getRegistrationID());
    while (query.next()) {
        if (!(query.valueAsUInt(QStringLiteral("Flags")) & CInvitation::IF_SettingsChecked))
            ids.append(query.valueAsUInt(QStringLiteral("ID")));
    }
    return ids;
}

bool CRegServer::checkAndUpdateSpaceSettings(unsigned int invitationID)
{
    const QSharedPointer<CInvitation> invitation = getInvitationByID(invitationID);
    if (!invitation)
        return false;
    // A password invitation names its Space only once the user opened it.
    if (invitation->getType() != CInvitation::INV_TYPE_INVITE) {
        KL_INFO << "Invitation" << invitationID << "is not open: its Space settings wait for it";
        return false;
    }
    const CTransferUrl url = CTransferUrl::fromEncoded(invitation->getSpaceUrl().toUtf8());
    const CTransferUrl::TLogicalProtocolType type = url.getType();
    if (type == CTransferUrl::eNone) {
        KL_WARNING << "Invitation" << invitationID << "names no Space address that can be read";
        return false;
    }
    QList<CKLPv3SpaceSetting> settings;
    if (type == CTransferUrl::eKL2) {
        CSpaceManager* manager = CSpaceManager::instance();
        const QString serverKey = url.asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded);
        const CDBHost host = manager && !serverKey.isEmpty() ? manager->getHostInfo(serverKey) : CDBHost();
        if (CSpace::hostKeepsSettings(host)) {
            const CKeyAES key = CKeyAES::fromBase64(invitation->getSpaceKey());
            if (key.isEmpty()) {
                KL_WARNING << "Invitation" << invitationID << "carries no Space key";
                return false;
            }
            ATransfer result;
            if (!CSpace::readServerSettings(KLID(KLID::eInvitation, invitationID), url, host.getFlags(), 0, key,
                                            settings, result)) {
                KL_WARNING << "Space settings of invitation" << invitationID << "not read:" << result;
                return false;
            }
        }
    }

    QMutexLocker lock(&m_InvitationMutex);
    // The user may have joined or refused it while its server was asked.
    const QSharedPointer<CInvitation> current = getInvitationByID(invitationID);
    if (!current)
        return false;
    CInvitation::InvitationFlags flags = current->getFlags() | CInvitation::IF_SettingsChecked;
    quint32 retentionType = current->getDataRetentionType();
    quint32 retentionPeriod = current->getDataRetentionPeriod();
    int joinMode = current->getDefaultJoinMode();
    for (const CKLPv3SpaceSetting& setting : qAsConst(settings)) {
        bool ok = false;
        switch (setting.type()) {
        case CKLPv3SpaceSetting::WebAccess: {
            const quint32 access = setting.value().toUInt(&ok);
            if (!ok)
                break;
            flags &= ~CInvitation::InvitationFlags(CInvitation::s_WebAccessEnabled | CInvitation::s_WebAccessDisabled);
            if (access == quint32(CSpace::WA_Enabled))
                flags |= CInvitation::InvitationFlag(CInvitation::s_WebAccessEnabled);
            else if (access == quint32(CSpace::WA_Disabled))
                flags |= CInvitation::InvitationFlag(CInvitation::s_WebAccessDisabled);
            break;
        }
        case CKLPv3SpaceSetting::DataRetention: {
            const QVariantMap values = setting.value().toMap();
            bool typeOk = false;
            const quint32 readType = values.value(QStringLiteral("type")).toUInt(&typeOk);
            const quint32 readPeriod = values.value(QStringLiteral("period")).toUInt(&ok);
            if (typeOk && ok) {
                retentionType = readType;
                retentionPeriod = readPeriod;
            }
            break;
        }
        case CKLPv3SpaceSetting::DefaultJoinMode: {
            const quint32 mode = setting.value().toUInt(&ok);
            if (ok)
                joinMode = int(mode);
            break;
        }
        default:
            break;
        }
    }
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    CDBAPI api;
    if (!api.setInvitationFlags(invitationID, flags) ||
        !api.setInvitationDataRetention(invitationID, CSpace::DataRetentionType(retentionType), retentionPeriod) ||
        !api.setInvitationDefaultJoinMode(invitationID, CSpace::DefaultJoinMode(joinMode)))
        return false;
    if (!transaction.commit())
        return false;
    KL_INFO << "Space settings of invitation" << invitationID << "checked:" << settings.size() << "recorded";
    // The invitation list and the API's Space list show the recorded
    // settings: they read the invitation again.
    if (!settings.isEmpty()) {
        if (CSwitchBoard* board = CSwitchBoard::instance())
            emit board->spaceSettingsChanged();
    }
    return true;
}

bool CRegServer::markInvitationAsRead(unsigned int id)
{
    QMutexLocker lock(&m_InvitationMutex);
    if (!getInvitationByID(id))
        return true;
    CDBAPI api;
    return api.markInvitationAsRead(id);
}
