// The requests that invite people into a Space and find them: invitations
// by address-book entry or by name, the user search, the address book, and
// the address object these answers are made of. An invitation is only
// queued here; the registration client sends it in the background and tells
// of a later failure through the switchboard.
#include "api/CJsonApi.h"

#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CInviteMember.h"
#include "RegServerCom/CRegServer.h"
#include "api/CFindOrSearchUser.h"
#include "api/CVariantConverter.h"
#include "core/CRightMap.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "kernel/CActionValidator.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CStringHelper.h"

namespace {

CUserManager* jsonApiInvitationsUsers()
{
    return CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
}

// The rights an invitee entry asks for: its permission-level word, or the
// default rights of invitations when it names none; false for a word that
// names no level.
bool jsonApiInvitationRights(const QVariantMap& entry, CRightMap::ERightFlags& out)
{
    const auto it = entry.constFind(QStringLiteral("permissionLevel"));
    if (it == entry.constEnd()) {
        CSettings* settings = CSettings::instance();
        out = CRightMap::ERightFlags(
            QFlag(settings ? int(settings->getSettingAsInt(CSetting::DefaultInvitationRights)) : 0x541));
        return true;
    }
    const COptional<CRightMap::ERightFlags> mask = CRightMap::permissionLevelToRightFlags(it->toString());
    if (!mask)
        return false;
    out = *mask;
    return true;
}

// The entry's Space, text and password, kept with its invitee: each
// invitation goes to the Space its own entry names.
struct SJsonApiInvitation
{
    unsigned int m_SpaceId = 0;
    QString m_Text;
    QString m_Password;
};

void jsonApiInvitationsSetSendEmail(CInviteMember& invitee, const QVariantMap& entry)
{
    const auto it = entry.constFind(QStringLiteral("sendEmail"));
    invitee.m_SendEmail = it == entry.constEnd() ? true : it->toBool();
}

} // namespace

QVariantMap CJsonApi::addressToVariant(const CUserAddress& address)
{
    QVariantMap map;
    if (address.getID() != 0)
        map.insert(QStringLiteral("id"), address.getID());
    const QString name = address.getDisplayName();
    map.insert(QStringLiteral("name"), name);
    map.insert(QStringLiteral("email"), address.getRegEmail());
    QString icon;
    switch (address.getIcon()) {
    case CUserAddress::I_Self:
        icon = QStringLiteral("self");
        break;
    case CUserAddress::I_EmailOnly:
        icon = QStringLiteral("email_invited");
        break;
    case CUserAddress::I_Invited:
        icon = QStringLiteral("invited");
        break;
    default:
        icon = QStringLiteral("default");
        break;
    }
    map.insert(QStringLiteral("icon"), icon);
    // Asks for the user's data soon when the picture is not known yet, so
    // that a later answer may carry it.
    address.scheduleCheckForRemoteUpdates();
    QVariantMap profile;
    profile.insert(QStringLiteral("email"), address.getProfileEmail());
    profile.insert(QStringLiteral("phone"), address.getPhone());
    profile.insert(QStringLiteral("mobile"), address.getMobile());
    if (!address.getProfilePictureUrl().isEmpty())
        profile.insert(QStringLiteral("hasProfilePicture"), true);
    map.insert(QStringLiteral("profile"), profile);
    map.insert(QStringLiteral("initials"), CStringHelper::computeUserInitials(name));
    return map;
}

Cont<QVariant> CJsonApi::inviteMember()
{
    QVariantList entries;
    const QVariant& body = jsonBody();
    if (body.userType() == QMetaType::QVariantList) {
        entries = body.toList();
    } else {
        QVariantMap entry;
        const COptional<unsigned int> spaceId = getParameter<unsigned int>(QStringLiteral("spaceId"));
        const COptional<unsigned int> addressId = getParameter<unsigned int>(QStringLiteral("addressId"));
        entry.insert(QStringLiteral("spaceId"), spaceId ? *spaceId : 0u);
        entry.insert(QStringLiteral("addressId"), addressId ? *addressId : 0u);
        for (const QString& key : {QStringLiteral("name"), QStringLiteral("text"), QStringLiteral("password")}) {
            const COptional<QString> value = getStringParameter(key);
            entry.insert(key, value ? *value : QString());
        }
        if (const COptional<QString> level = getStringParameter(QStringLiteral("permissionLevel")))
            entry.insert(QStringLiteral("permissionLevel"), *level);
        const COptional<bool> sendEmail = getBoolParameter(QStringLiteral("sendEmail"));
        entry.insert(QStringLiteral("sendEmail"), sendEmail ? *sendEmail : true);
        entries.append(entry);
    }

    // Every entry is checked before anything is looked up or queued: one
    // bad entry refuses the whole list.
    QList<QVariantMap> known;
    QList<QVariantMap> unknown;
    QList<SJsonApiInvitation> knownTargets;
    QList<SJsonApiInvitation> unknownTargets;
    CSpaceManager* spaces = CKernel::sSpaceManager();
    for (const QVariant& element : entries) {
        if (element.userType() != QMetaType::QVariantMap)
            return jsonErrorCont<QVariant>(InvalidParameter, QStringLiteral("Invalid JSON. Expected JSON Object"));
        const QVariantMap entry = element.toMap();
        SJsonApiInvitation target;
        bool numberOk = false;
        target.m_SpaceId = entry.value(QStringLiteral("spaceId")).toUInt(&numberOk);
        if (!numberOk)
            target.m_SpaceId = 0;
        target.m_Text = entry.value(QStringLiteral("text")).toString();
        target.m_Password = entry.value(QStringLiteral("password")).toString();
        if (target.m_SpaceId == 0)
            return jsonErrorCont<QVariant>(InvalidParameter,
                                           tr("Missing Parameter: '%1'").arg(QStringLiteral("spaceId")));
        if (target.m_SpaceId & c_InvitationIdBit)
            return jsonErrorCont<QVariant>(
                InvalidParameter, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("spaceId")).arg(target.m_SpaceId));
        if (!CSpaceActionValidator(target.m_SpaceId).thisSpaceInviteMembersAllowed())
            return jsonErrorCont<QVariant>(InsufficientRights, QString());
        const unsigned int addressId = entry.value(QStringLiteral("addressId")).toUInt();
        const bool named = !entry.value(QStringLiteral("name")).toString().trimmed().isEmpty();
        if (addressId == 0 && !named)
            return jsonErrorCont<QVariant>(InvalidParameter, QStringLiteral("Invalid JSON. Expected addressId or name"));
        CRightMap::ERightFlags rights;
        if (!jsonApiInvitationRights(entry, rights))
            return jsonErrorCont<QVariant>(InvalidParameter, QString());
        // Nobody grants more than he holds: an invitation carries at most
        // the inviter's own rights in that Space.
        const QSharedPointer<CSpace> space =
            spaces ? spaces->debug_getSpace(target.m_SpaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        if (!space || !CRightMap::isSubOrEqualMask(space->getLocalUserRights(true), rights))
            return jsonErrorCont<QVariant>(InsufficientRights, QString());
        if (addressId != 0) {
            known.append(entry);
            knownTargets.append(target);
        } else {
            unknown.append(entry);
            unknownTargets.append(target);
        }
    }

    // Known invitees first, then the searched ones, each group in request
    // order; the first failure answers and nothing is queued.
    QPointer<CJsonApi> self(this);
    Cont<QList<CInviteMember>> resolved = pure<Cont>(QList<CInviteMember>());
    const auto resolveAll = [self](Cont<QList<CInviteMember>> chain, const QList<QVariantMap>& group, bool areKnown) {
        for (const QVariantMap& entry : group) {
            chain = chain >>= [self, entry, areKnown](QList<CInviteMember> found) {
                if (!self)
                    return stopCont<QList<CInviteMember>>();
                const Cont<CInviteMember> one = areKnown ? self->findKnownUser(entry) : self->findUnknownUser(entry);
                return one >>= [found](CInviteMember invitee) mutable {
                    found.append(invitee);
                    return pure<Cont>(found);
                };
            };
        }
        return chain;
    };
    resolved = resolveAll(resolved, known, true);
    resolved = resolveAll(resolved, unknown, false);
    const QList<SJsonApiInvitation> targets = knownTargets + unknownTargets;
    return resolved >>= [self, targets](QList<CInviteMember> invitees) {
        if (!self)
            return stopCont<QVariant>();
        for (int i = 0; i < invitees.size() && i < targets.size(); ++i) {
            const SJsonApiInvitation& target = targets.at(i);
            self->inviteOneMember(target.m_SpaceId, invitees.at(i), target.m_Text, target.m_Password);
        }
        return pure<Cont>(QVariant(boolToVariant(true)));
    };
}

Cont<CInviteMember> CJsonApi::findKnownUser(QVariantMap entry)
{
    CRightMap::ERightFlags rights;
    if (!jsonApiInvitationRights(entry, rights))
        return jsonErrorCont<CInviteMember>(InvalidParameter, QString());
    const unsigned int addressId = entry.value(QStringLiteral("addressId")).toUInt();
    CUserManager* users = jsonApiInvitationsUsers();
    const CUserAddress address = users ? users->getAddress(addressId) : CUserAddress();
    if (address.getUserRegName().isEmpty() && address.getRegEmail().isEmpty())
        return jsonErrorCont<CInviteMember>(
            UnknownAddressId, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("addressId")).arg(addressId));
    CInviteMember invitee = CInviteMember::fromUserAddress(address, rights);
    jsonApiInvitationsSetSendEmail(invitee, entry);
    return pure<Cont>(invitee);
}

Cont<CInviteMember> CJsonApi::findUnknownUser(QVariantMap entry)
{
    const QString name = entry.value(QStringLiteral("name")).toString().trimmed();
    CRightMap::ERightFlags rights;
    if (!jsonApiInvitationRights(entry, rights))
        return jsonErrorCont<CInviteMember>(InvalidParameter, QString());
    QPointer<CJsonApi> self(this);
    return CFindOrSearchUser::search(name, this) >>= [self, name, rights, entry](CFindOrSearchUser::Result result) {
        if (!self)
            return stopCont<CInviteMember>();
        if (result.m_TimedOut)
            return self->jsonErrorCont<CInviteMember>(TemporarilyUnavailable, QString());
        if (!result.m_Phrase.isEmpty())
            return self->jsonErrorCont<CInviteMember>(InternalError, result.m_Phrase.toString());
        CInviteMember invitee;
        if (result.m_Addresses.size() == 1) {
            invitee = CInviteMember::fromUserAddress(result.m_Addresses.first(), rights);
        } else if (CUserAddress::isEmailAddress(name)) {
            // Nobody or several registered under that address: the
            // invitation goes by e-mail.
            invitee.m_EMail = name;
            invitee.m_Rights = rights;
        } else {
            return self->jsonErrorCont<CInviteMember>(UnknownUser, tr("User %1 unknown").arg(name));
        }
        jsonApiInvitationsSetSendEmail(invitee, entry);
        return pure<Cont>(invitee);
    };
}

bool CJsonApi::inviteOneMember(unsigned int spaceId, const CInviteMember& invitee, const QString& text,
                               const QString& password)
{
    QSharedPointer<CInvitationMessage> message(new CInvitationMessage(spaceId, 0));
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        if (!connect(message.data(), &CInvitationMessage::doInvitationFailed, board,
                     &CSwitchBoard::doInvitationFailed, Qt::QueuedConnection))
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    message->m_UserName = invitee.m_UserName;
    message->m_UserEMail = invitee.m_EMail;
    message->m_RegServerName = invitee.m_RegServerName;
    message->m_UserRights = quint32(int(invitee.m_Rights));
    message->m_Message = text;
    message->m_Password = password;
    message->m_SendEmail = invitee.m_SendEmail;
    message->m_OwnInvitation = false;
    message->m_IsNewSpace = false;
    message->m_RegisteredDevices = true;
    message->m_FutureDevices = false;
    message->m_HideLocalSpaceName = true;
    message->m_InviteTime = QDateTime();
    message->m_FoundUsers = 0;
    message->m_CreatedUserID = 0;

    CRegServer* account = CKernel::sRegServer();
    if (account && !invitee.m_UserName.isEmpty() && invitee.m_UserName == account->getRegUserName()) {
        // Another device of one's own gets the rights one has.
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const QSharedPointer<CSpace> space =
            spaces ? spaces->debug_getSpace(spaceId, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
        if (space) {
            const CRightMap::ERightFlags own = space->getLocalUserRights(true);
            if (own != invitee.m_Rights) {
                KL_WARNING << "tried to invite self with different rights." << invitee.m_UserName << int(own)
                           << int(invitee.m_Rights);
                message->m_UserRights = quint32(int(own));
            }
        }
    }
    if (account)
        account->addInvitationJob(message, true);
    return true;
}

Cont<QVariant> CJsonApi::findUser()
{
    const COptional<QString> given = getStringParameter(QStringLiteral("query"));
    const QString query = given ? given->trimmed() : QString();
    if (query.isEmpty())
        return jsonErrorCont<QVariant>(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("query")));
    QPointer<CJsonApi> self(this);
    return CFindOrSearchUser::search(query, this) >>= [self](CFindOrSearchUser::Result result) {
        if (!self)
            return stopCont<QVariant>();
        if (result.m_TimedOut)
            return self->jsonErrorCont<QVariant>(TemporarilyUnavailable, QString());
        if (!result.m_Phrase.isEmpty())
            return self->jsonErrorCont<QVariant>(InternalError, result.m_Phrase.toString());
        QVariantList list;
        for (const CUserAddress& address : result.m_Addresses)
            list.append(addressToVariant(address));
        return pure<Cont>(QVariant(list));
    };
}

QVariant CJsonApi::getAddressbook()
{
    const COptional<unsigned int> given = getParameter<unsigned int>(QStringLiteral("id"));
    const unsigned int id = given ? *given : 0u;
    if (id == 0)
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("id")));
    CUserManager* users = jsonApiInvitationsUsers();
    const CUserAddress address = users ? users->getAddress(id) : CUserAddress();
    if (address.getID() == 0 || address.getFlags().testFlag(CUserAddress::A_Invisible))
        return jsonError(UnknownAddressId, tr("Invalid Parameter: '%1' = %2").arg(QStringLiteral("id")).arg(id));
    return addressToVariant(address);
}

QVariant CJsonApi::getAddressbookIds()
{
    QVariantList list;
    if (CUserManager* users = jsonApiInvitationsUsers()) {
        for (const quint32 id : users->getAllAddressIDs(CUserAddress::AFlags(CUserAddress::A_Invisible), QString()))
            list.append(id);
    }
    return list;
}

QVariant CJsonApi::getFullAddressbook()
{
    QVariantList list;
    if (CUserManager* users = jsonApiInvitationsUsers()) {
        for (const CUserAddress& address : users->getAllAddressEntries()) {
            if (!address.getFlags().testFlag(CUserAddress::A_Invisible))
                list.append(addressToVariant(address));
        }
    }
    return list;
}

QVariant CJsonApi::addAddressbook()
{
    const COptional<QString> given = getStringParameter(QStringLiteral("name"));
    const QString name = given ? *given : QString();
    if (name.isEmpty())
        return jsonError(MissingParameter, tr("Missing Parameter: '%1'").arg(QStringLiteral("name")));
    CUserManager* users = jsonApiInvitationsUsers();
    quint32 id = 0;
    const bool found = users && users->lookUpUser(name, id);
    QVariantMap reply = boolToVariant(found);
    if (id != 0)
        reply.insert(QStringLiteral("id"), id);
    return reply;
}

QString CJsonApi::findAltName(const QString& name, CPhrase& phrase)
{
    QStringList names;
    const CRegResult::Code code = CRegServer::getUserList(CRegResult::eRegUnknownUser, name, phrase, &names);
    if (code != CRegResult::eRegOK)
        return QString();
    if (names.size() == 1)
        return names.first();
    if (names.size() > 1)
        phrase = CRegServer::translateServerStatus(CRegResult::eRegSelectUserByEmail, name, CRegServer::PT_Password);
    return QString();
}
