// The senders of the registration client: the queue of messages to other
// users (tbl_regservermessage: invitations, server changes) and the queue of
// notification mails (tbl_notificationmessage), each with its task, and the
// removal of a member through the registration server.
//
// A queued row goes only once it was sent, or once it failed for good and
// that was reported; a row that has to wait for the server stays, and the
// pass stops there so that the rows keep their order.
#include "RegServerCom/CRegServer.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CChangeServerMessage.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CInviteUserLookupTask.h"
#include "RegServerCom/CRegServerSenderTasks.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CSendMessage.h"
#include "RegServerCom/CInvitation.h"
#include "core/ASpaceLifeCycleServices.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "cryptography/CLocalCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "sync/CFSDBOperationsSources.h"
#include "transfer/CHostServerProtocolV3Private.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMutexLocker>
#include <QXmlStreamWriter>

#include <typeinfo>
#include <vector>

namespace {

const QString c_InviteUserType = QStringLiteral("invite-user");
// An invitation to the own account's other devices.
const QString c_InviteSelfType = QStringLiteral("invite-self");
const QString c_DepotChangeType = QStringLiteral("depot-change");
const QString c_KickUserType = QStringLiteral("kick-user");
const QString c_RejectInvitationType = QStringLiteral("reject-invitation");

const QString c_ArmourBegin = QStringLiteral("-----BEGIN KELDARINE INVITATION-----");
const QString c_ArmourEnd = QStringLiteral("-----END KELDARINE INVITATION-----");
const QString c_ArmourVersion = QStringLiteral("Version: 1.0");
const QString c_ArmourEncoding = QStringLiteral("Encoding: UTF-8");

// What became of one queued row in a pass.
enum class EOutcome {
    Sent,    // delivered: the row goes
    Failed,  // failed for good and reported: the row goes
    Waiting, // the addressee cannot take it yet: the row stays, the pass goes on
    Retry,   // the server cannot be reached now: the row stays, the pass stops
};

// Results that say nothing about the message itself: the server could not be
// reached, answered nonsense or asked to be asked again.
bool isPassing(CRegResult::Code code)
{
    switch (code) {
    case CRegResult::eRegCommsFailure:
    case CRegResult::eRegConnectFailed:
    case CRegResult::eRegRetry:
    case CRegResult::eRegInvalidReply:
    case CRegResult::eRegServerError:
    case CRegResult::eRegServerUnknown:
    case CRegResult::eRegReplyNotEncryptable:
    case CRegResult::eRegAccessDenied:
    case CRegResult::eRegInternalError:
        return true;
    default:
        return false;
    }
}

QString failureText(CRegResult::Code code)
{
    switch (code) {
    case CRegResult::eRegUnknownUser:
        return QStringLiteral("Unknown user.");
    case CRegResult::eRegSelectUserByEmail:
        return QStringLiteral("Several users have this e-mail address.");
    case CRegResult::eRegEncryptFailed:
        return QStringLiteral("The invitation could not be encrypted for the user.");
    default:
        return QStringLiteral("Registration server error %1.").arg(int(code));
    }
}

QByteArray spaceGlobalID(unsigned int spaceID, QString* spaceName = nullptr)
{
    CSpaceManager* manager = CKernel::sSpaceManager();
    const CSpaceUnlockingPointer space(manager ? manager->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__)
                                               : QSharedPointer<CSpace>());
    if (!space)
        return QByteArray();
    if (spaceName)
        *spaceName = space->getSpaceName();
    return space->getGlobalSpaceID();
}

// The daily mail quota of the account is spent ("sendNotification").
constexpr CRegResult::Code c_QuotaExceeded = CRegResult::Code(-27);

} // namespace

// ---- Stored texts -------------------------------------------------------------------

QByteArray CRegServer::sealStoredText(const QString& text)
{
    CLocalCrypter crypter;
    QByteArray sealed;
    if (!crypter.encrypt(CTask::isApplicationRunning, text.toUtf8(), sealed) || sealed.isEmpty())
        return QByteArray();
    return sealed.toBase64();
}

bool CRegServer::openStoredText(const QByteArray& stored, QString& text)
{
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(stored, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return false;
    CLocalCrypter crypter;
    QByteArray plain;
    if (!crypter.decrypt(CTask::isApplicationRunning, decoded.decoded, plain))
        return false;
    text = QString::fromUtf8(plain);
    return true;
}

bool CRegServer::reencryptInvitations(bool encrypt)
{
    Q_UNUSED(encrypt)
    // Each stored container names the key it was made with; opening it and
    // sealing it again puts it under the crypter as it is now. A text that
    // does not open stays as it is and fails the whole step.
    CDBAPI api;
    bool ok = true;
    struct CRow
    {
        unsigned int id;
        QByteArray text;
    };
    std::vector<CRow> messages;
    CDBQuery query = api.getAllRegServerMessages();
    while (query.next())
        messages.push_back({query.valueAsUInt(QStringLiteral("ID")),
                            query.valueAsByteArray(QStringLiteral("MessageText"), nullptr, true)});
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    for (const CRow& row : messages) {
        QString text;
        QByteArray sealed;
        if (!openStoredText(row.text, text) || (sealed = sealStoredText(text)).isEmpty()) {
            KL_CRITICAL << "Unable to re-encrypt queued registration-server message" << row.id;
            ok = false;
            continue;
        }
        if (!api.updateRegServerMessage(row.id, sealed))
            return false;
    }
    // Received invitations: the sealed ones (a text that is an XML or an
    // armoured document was stored plain and stays so).
    std::vector<CRow> invitations;
    {
        CDBQuery received = api.getAllInvitationTexts();
        while (received.next())
            invitations.push_back({received.valueAsUInt(QStringLiteral("ID")),
                                   received.valueAsString(QStringLiteral("MessageText")).toLatin1()});
    }
    for (const CRow& row : invitations) {
        if (row.text.startsWith('<') || row.text.startsWith('-'))
            continue;
        QString text;
        QByteArray sealed;
        if (!openStoredText(row.text, text) || (sealed = sealStoredText(text)).isEmpty()) {
            KL_CRITICAL << "Unable to re-encrypt received invitation" << row.id;
            ok = false;
            continue;
        }
        if (!api.updateInvitationMessageText(row.id, QString::fromLatin1(sealed)))
            return false;
    }
    return transaction.commit() && ok;
}

// ---- The queue of messages to other users ------------------------------------------

QString CRegServer::spaceHash(const QByteArray& globalSpaceID)
{
    if (globalSpaceID.isEmpty())
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(globalSpaceID, QCryptographicHash::Md5).toHex());
}

QString CRegServer::armourInvitation(const QString& xml)
{
    return c_ArmourBegin + QLatin1Char('\n') + c_ArmourVersion + QLatin1Char('\n') + c_ArmourEncoding +
           QStringLiteral("\n\n") + xml + QLatin1Char('\n') + c_ArmourEnd + QLatin1Char('\n');
}

bool CRegServer::unarmourInvitation(const QString& document, QString& xml)
{
    const QString text = document.trimmed();
    if (!text.startsWith(c_ArmourBegin) || !text.endsWith(c_ArmourEnd))
        return false;
    const int header = text.indexOf(QStringLiteral("\n\n"));
    if (header < 0)
        return false;
    const QStringList lines = text.left(header).split(QLatin1Char('\n'));
    if (lines.size() != 3 || lines.at(1).trimmed() != c_ArmourVersion || lines.at(2).trimmed() != c_ArmourEncoding)
        return false;
    // The elements have no root of their own; the reader gets them in one.
    xml = QStringLiteral("<invitation>") + text.mid(header + 2, text.size() - c_ArmourEnd.size() - header - 2).trimmed() +
          QStringLiteral("</invitation>");
    return true;
}

bool CRegServer::addInvitationJob(QSharedPointer<CRegServerMessage> invJob, bool scheduleNow)
{
    if (invJob.isNull()) {
        klPrintAssert("!invJob.isNull()", __FILE__, __LINE__);
        return false;
    }
    const unsigned int registrationID = getRegistrationID();
    if (registrationID == 0) {
        KL_WARNING << "Message to other users not queued: no registration";
        return false;
    }
    if (invJob->getMessageType() == CRegServerMessage::MT_Invitation) {
        auto* invitation = static_cast<CInvitationMessage*>(invJob.data());
        if (!invitation->m_InviteTime.isValid())
            invitation->m_InviteTime = QDateTime::currentDateTimeUtc();
        if (!prepareInvitation(invitation))
            KL_WARNING << "Invitee not recorded before sending; Space" << invitation->getSpaceID();
    }
    const QString xml = invJob->toStoredXml();
    const QByteArray sealed = xml.isEmpty() ? QByteArray() : sealStoredText(xml);
    if (sealed.isEmpty()) {
        KL_CRITICAL << "Unable to seal message to other users; type" << int(invJob->getMessageType());
        return false;
    }
    {
        CDBTransactionGuard transaction;
        if (!transaction.begin() ||
            !CDBAPI().insertRegServerMessage(registrationID, invJob->getMessageSpaceID(), invJob->getMessageType(),
                                             sealed) ||
            !transaction.commit()) {
            KL_CRITICAL << "Unable to queue message to other users; Space" << invJob->getMessageSpaceID();
            return false;
        }
    }
    if (scheduleNow)
        scheduleSendInvitationAsap();
    return true;
}

bool CRegServer::prepareInvitation(CInvitationMessage* invitation)
{
    // The own account's other devices are no invitees of the Space.
    if (!invitation || invitation->m_OwnInvitation)
        return true;
    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    return users && users->inviteUser(invitation, false, &invitation->m_CreatedUserID);
}

bool CRegServer::sendInvitation(CInvitationMessage* invitation)
{
    if (!invitation || invitation->m_OwnInvitation)
        return true;
    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    return users && users->inviteUser(invitation, true, nullptr);
}

namespace {

// One queued invitation. The document is made now, from the Space as it is.
EOutcome sendQueuedInvitation(CRegServer* client, unsigned int rowID, unsigned int spaceID, const QString& xml,
                              bool& rowChanged, QString& newXml)
{
    const QSharedPointer<CInvitationMessage> invitation = CInvitationMessage::fromStoredXml(spaceID, xml);
    if (!invitation) {
        KL_CRITICAL << "Queued invitation unreadable, dropped:" << rowID;
        return EOutcome::Failed;
    }
    const QString userName = invitation->m_OwnInvitation ? client->getRegUserName() : invitation->m_UserName;
    const QString email = invitation->m_OwnInvitation ? QString() : invitation->m_UserEMail;
    const QString identity = userName.isEmpty() ? email : userName;
    auto fail = [&](const QString& text) {
        KL_WARNING << "Invitation failed for good; Space" << spaceID << "row" << rowID;
        emit invitation->doInvitationFailed(spaceID, identity, text);
        return EOutcome::Failed;
    };
    if (identity.isEmpty())
        return fail(QStringLiteral("The invitation names no user."));

    QString spaceName;
    const QByteArray globalID = spaceGlobalID(spaceID, &spaceName);
    QString document;
    if (globalID.isEmpty() ||
        !client->prepareInvitationMessages(spaceID, invitation->m_InviteTime, invitation->m_Password,
                                           invitation->m_Message, CRightMap::ERightFlags(invitation->m_UserRights),
                                           invitation->m_HideLocalSpaceName, document))
        return fail(QStringLiteral("The Space no longer exists."));
    const QString hash = CRegServer::spaceHash(globalID);

    QString serverName = invitation->m_OwnInvitation ? client->getRegServerName() : invitation->m_RegServerName;
    if (serverName.isEmpty())
        serverName = client->getRegServerName();
    CRegistration registration(serverName);

    // The devices of the invitee (an e-mail alone names the account of it).
    quint64 deviceID = 0;
    QString serverVersion;
    const QString messageType = invitation->m_OwnInvitation ? c_InviteSelfType : c_InviteUserType;
    CRegResult::Code code = registration.getDeviceID(identity, messageType, &deviceID, serverVersion);
    if (code == CRegResult::eRegOK && deviceID != 0) {
        code = registration.invite(identity, document, hash, messageType, serverVersion);
        if (code == CRegResult::eRegOK) {
            if (!client->sendInvitation(invitation.data()))
                KL_WARNING << "Invitation sent, its events not written; Space" << spaceID;
            return EOutcome::Sent;
        }
    } else if (code == CRegResult::eRegOK || (code == CRegResult::eRegUnknownUser && userName.isEmpty())) {
        // No device yet (or, for an e-mail, no account yet). The server may
        // hold the invitation for the first device only where it cannot read
        // the Space's key: a password-protected document, when allowed.
        const bool protectedDocument = !invitation->m_Password.isEmpty();
        CSettings* settings = CKernel::sSettings();
        const bool forwardAllowed =
            settings && settings->getSettingAsBool(CSetting::AllowStoreForwardInvitations);
        if (protectedDocument && forwardAllowed) {
            code = registration.sendsf(email, userName, document, hash);
            if (code == CRegResult::eRegOK) {
                if (invitation->m_SendEmail && !invitation->m_EmailSent)
                    registration.sendEmail(userName, email, invitation->m_Message, spaceName,
                                           client->getDistributor(), 1);
                if (!client->sendInvitation(invitation.data()))
                    KL_WARNING << "Invitation forwarded, its events not written; Space" << spaceID;
                return EOutcome::Sent;
            }
        } else {
            // Kept until the invitee has a device; the e-mail telling of it
            // goes out once.
            if (invitation->m_SendEmail && !invitation->m_EmailSent) {
                const CRegResult::Code mailed =
                    registration.sendEmail(userName, email, invitation->m_Message, spaceName,
                                           client->getDistributor(), 0);
                if (mailed == CRegResult::eRegOK) {
                    invitation->m_EmailSent = true;
                    newXml = invitation->toStoredXml();
                    rowChanged = true;
                } else if (isPassing(mailed)) {
                    return EOutcome::Retry;
                }
            }
            KL_INFO << "Invitation waits for the invitee's first device; Space" << spaceID << "row" << rowID;
            return EOutcome::Waiting;
        }
    }
    if (isPassing(code))
        return EOutcome::Retry;
    return fail(failureText(code));
}

// One queued server change for one member.
EOutcome sendQueuedServerChange(CRegServer* client, unsigned int rowID, const QString& xml)
{
    CXMLReader reader;
    CChangeServerMessage change(rowID, 0);
    if (!reader.loadInXMLByString(xml) || !change.readElements(reader)) {
        KL_CRITICAL << "Queued server change unreadable, dropped:" << rowID;
        return EOutcome::Failed;
    }
    CUserManager* users = CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
    const CUserAddress address = users ? users->getAddress(change.m_AddressID) : CUserAddress();
    if (address.getUserRegName().isEmpty()) {
        KL_WARNING << "Server change for an address without user name dropped:" << rowID;
        return EOutcome::Failed;
    }
    QString serverName = address.getRegServerName();
    if (serverName.isEmpty())
        serverName = client->getRegServerName();
    CRegistration registration(serverName);
    QString serverVersion;
    const QString hash =
        change.m_GlobalSpaceIDs.isEmpty() ? QString() : CRegServer::spaceHash(change.m_GlobalSpaceIDs.first());
    const CRegResult::Code code =
        registration.send(address.getUserRegName(), xml, "send", hash, c_DepotChangeType, serverVersion);
    if (code == CRegResult::eRegOK)
        return EOutcome::Sent;
    if (isPassing(code))
        return EOutcome::Retry;
    KL_WARNING << "Server change failed for good, dropped:" << rowID << code;
    return EOutcome::Failed;
}

// One queued refusal of an invitation, to its inviter.
EOutcome sendQueuedRefusal(CRegServer* client, unsigned int rowID, const QString& xml)
{
    CRegServer::CRejectInvitationMessage refusal;
    if (!refusal.fromStoredXml(xml)) {
        KL_CRITICAL << "Queued refusal unreadable, dropped:" << rowID;
        return EOutcome::Failed;
    }
    CRegistration registration(refusal.m_RegServerName.isEmpty() ? client->getRegServerName()
                                                                 : refusal.m_RegServerName);
    QString serverVersion;
    const CRegResult::Code code = registration.send(refusal.m_UserName, xml, "send",
                                                    CRegServer::spaceHash(refusal.m_GlobalSpaceID),
                                                    c_RejectInvitationType, serverVersion);
    if (code == CRegResult::eRegOK)
        return EOutcome::Sent;
    if (isPassing(code))
        return EOutcome::Retry;
    KL_WARNING << "Refusal failed for good, dropped:" << rowID << code;
    return EOutcome::Failed;
}

} // namespace

bool CRegServer::sendQueuedRegServerMessages()
{
    const unsigned int registrationID = getRegistrationID();
    if (registrationID == 0)
        return true;
    CDBAPI api;
    unsigned int lastID = 0;
    for (;;) {
        unsigned int id = 0;
        unsigned int spaceID = 0;
        int type = 0;
        QByteArray stored;
        {
            CDBQuery query = api.getNextRegServerMessage(registrationID, lastID);
            if (!query.next())
                break;
            id = query.valueAsUInt(QStringLiteral("ID"));
            spaceID = query.valueAsUInt(QStringLiteral("SpaceID"));
            type = query.valueAsInt(QStringLiteral("MessageType"));
            stored = query.valueAsByteArray(QStringLiteral("MessageText"), nullptr, true);
        }
        lastID = id;
        QString xml;
        if (!openStoredText(stored, xml)) {
            // Perhaps under a key that is locked now: it stays for later.
            KL_WARNING << "Queued registration-server message does not open:" << id;
            continue;
        }
        bool rowChanged = false;
        QString newXml;
        EOutcome outcome = EOutcome::Failed;
        switch (type) {
        case CRegServerMessage::MT_Invitation:
            outcome = sendQueuedInvitation(this, id, spaceID, xml, rowChanged, newXml);
            break;
        case CRegServerMessage::MT_ChangeServer:
            outcome = sendQueuedServerChange(this, id, xml);
            break;
        case CRegServerMessage::MT_RejectInvitation:
            outcome = sendQueuedRefusal(this, id, xml);
            break;
        default:
            KL_WARNING << "Queued registration-server message of unknown type" << type << "dropped:" << id;
            break;
        }
        switch (outcome) {
        case EOutcome::Sent:
        case EOutcome::Failed:
            if (!api.deleteRegServerMessageByID(id))
                KL_CRITICAL << "Unable to drop handled registration-server message" << id;
            break;
        case EOutcome::Waiting:
            if (rowChanged) {
                const QByteArray sealed = sealStoredText(newXml);
                if (sealed.isEmpty() || !api.updateRegServerMessage(id, sealed))
                    KL_WARNING << "Unable to update queued registration-server message" << id;
            }
            break;
        case EOutcome::Retry:
            return false;
        }
    }
    return true;
}

// ---- Notification mails -------------------------------------------------------------

bool CRegServer::sendQueuedNotifications(bool& quotaExceeded)
{
    quotaExceeded = false;
    const unsigned int registrationID = getRegistrationID();
    if (registrationID == 0)
        return true;
    struct CRow
    {
        unsigned int id;
        unsigned int type;
        QString subject;
        QString text;
        QString receivers;
    };
    std::vector<CRow> rows;
    CDBAPI api;
    {
        CDBQuery query = api.getAllMessagesAsc(registrationID);
        while (query.next())
            rows.push_back({query.valueAsUInt(QStringLiteral("ID")),
                            query.valueAsUInt(QStringLiteral("NotificationType")),
                            query.valueAsString(QStringLiteral("Subject")),
                            query.valueAsString(QStringLiteral("MessageText")),
                            query.valueAsString(QStringLiteral("Receivers"))});
    }
    CRegistration registration(static_cast<CRegistrationData*>(this));
    for (const CRow& row : rows) {
        const QStringList receivers = CSendMessage::splitReceivers(row.receivers);
        if (receivers.isEmpty() || row.subject.isEmpty() || row.text.isEmpty()) {
            KL_WARNING << "Notification mail without receivers or text dropped:" << row.id;
            api.deleteMessage(row.id);
            continue;
        }
        QString failureList;
        const CRegResult::Code code =
            registration.sendNotification(getDistributor(), row.type, receivers, row.subject, row.text, failureList);
        if (code == c_QuotaExceeded) {
            // The rows wait for tomorrow's quota; the user is told once.
            quotaExceeded = true;
            return false;
        }
        if (isPassing(code))
            return false;
        if (code != CRegResult::eRegOK) {
            KL_WARNING << "Notification mail refused, dropped:" << row.id << code;
            api.deleteMessage(row.id);
            continue;
        }
        // Those the server could not mail stay queued; the others are done.
        QStringList failed;
        for (const QString& name : CSendMessage::splitFailureList(failureList)) {
            if (receivers.contains(name) && !failed.contains(name))
                failed.append(name);
        }
        const bool stored = failed.isEmpty() ? api.deleteMessage(row.id)
                                             : api.updateMessageReceiversByID(row.id,
                                                                              CSendMessage::joinReceivers(failed));
        if (!stored)
            KL_CRITICAL << "Unable to record sent notification mail" << row.id;
    }
    return true;
}

// ---- Tasks ----------------------------------------------------------------------------

CTask* CRegServer::registrationTask(CTask::Task type)
{
    {
        QMutexLocker lock(&m_TaskMutex);
        auto found = m_OwnTasks.find(int(type));
        if (found != m_OwnTasks.end())
            return found->second.get();
    }
    // Made without the task mutex: registering takes the task registry's
    // mutex, under which the registry asks tasks whether they may run.
    CTask* task = nullptr;
    switch (type) {
    case CTask::T_InvitationSender:
        task = CTask::create<CInvitationSenderTask>();
        break;
    case CTask::T_SendMessage:
        task = CTask::create<CSendMessageTask>();
        break;
    case CTask::T_SetUserInfo:
        task = CTask::create<CSetUserInfoTask>();
        break;
    case CTask::T_Rebalance:
        task = CTask::create<CRebalanceTask>();
        break;
    case CTask::T_InviteUserLookup:
        task = CTask::create<CInviteUserLookupTask>();
        break;
    case CTask::T_RegRepo:
        task = CTask::create<CRegRepoTask>();
        break;
    default:
        return nullptr;
    }
    std::shared_ptr<CTask> made(task);
    QMutexLocker lock(&m_TaskMutex);
    // Another thread may have made one meanwhile: the first one stays (the
    // extra one goes when `made` does, outside the lock).
    auto inserted = m_OwnTasks.emplace(int(type), made);
    CTask* own = inserted.first->second.get();
    lock.unlock();
    return own;
}

void CRegServer::scheduleSendInvitationAsap()
{
    if (CTask* task = registrationTask(CTask::T_InvitationSender))
        task->scheduleAsap(false);
}

void CRegServer::scheduleSendMessageAsap()
{
    if (CTask* task = registrationTask(CTask::T_SendMessage))
        task->scheduleAsap(false);
}

// ---- Members ------------------------------------------------------------------------------

bool CRegServer::sendKickUser(unsigned int spaceID, unsigned int userID, CSpaceUser::UStatus& status,
                              QString& errorText, bool force)
{
    errorText.clear();
    QString userName;
    QString regServerName;
    QString email;
    QByteArray globalID;
    QString localDevice;
    bool isLocal = false;
    {
        CSpaceManager* manager = CKernel::sSpaceManager();
        const CSpaceUnlockingPointer space(
            manager ? manager->debug_getSpace(spaceID, CSpace::LK_Read, __FILE__, __LINE__) : QSharedPointer<CSpace>());
        CSpaceUser* user = space ? space->getUser(userID) : nullptr;
        if (!user) {
            errorText = QStringLiteral("Unknown member.");
            KL_WARNING << "Kick of an unknown member; Space" << spaceID << "user" << userID;
            return false;
        }
        status = user->getUserStatus();
        userName = user->getUserName();
        regServerName = user->getRegServerName();
        email = user->getRegEmail();
        globalID = space->getGlobalSpaceID();
        localDevice = space->getLocalDeviceGlobalID();
        isLocal = userID == space->getLocalUser();
        if (!force && CRightMap::isMasterUser(user->getStoredRights())) {
            errorText = QStringLiteral("Error: attempt to kick the master-user:");
            KL_WARNING << errorText << userID;
            return false;
        }
    }
    const QString hash = spaceHash(globalID);
    bool result = true;
    if (force || status == CSpaceUser::U_INVITED_NOT_REGISTERED || status == CSpaceUser::U_INVITED) {
        CRegistration own(static_cast<CRegistrationData*>(this));
        const CRegResult::Code code = own.revoke(userName, email, hash, isLocal);
        if (code != CRegResult::eRegOK) {
            KL_WARNING << "RegServer error when revoking invitation" << code;
            errorText = failureText(code);
            result = false;
        }
    }
    if (isLocal)
        return result;
    if (!userName.isEmpty()) {
        QString document;
        QXmlStreamWriter writer(&document);
        writer.writeStartElement(QStringLiteral("kickuser"));
        writer.writeTextElement(QStringLiteral("GlobalSpaceID"), QString::fromLatin1(globalID));
        writer.writeTextElement(QStringLiteral("UserName"), userName);
        writer.writeTextElement(QStringLiteral("RegServerName"), regServerName);
        writer.writeTextElement(QStringLiteral("SenderDevice"), localDevice);
        writer.writeEndElement();
        CRegistration registration(regServerName.isEmpty() ? getRegServerName() : regServerName);
        QString serverVersion;
        const CRegResult::Code code =
            registration.send(userName, document, "send", hash, c_KickUserType, serverVersion);
        if (code != CRegResult::eRegOK)
            KL_WARNING << "RegServer error when sending kick message" << code;
    }
    CUserManager* users = CUserManager::instance();
    if (!users || !users->kickUser(localDevice, spaceID, userName, regServerName, email,
                                   QDateTime::currentDateTimeUtc(), true, false)) {
        if (errorText.isEmpty())
            errorText = QStringLiteral("The member could not be removed.");
        return false;
    }
    return true;
}

// ---- Seams the senders answer ---------------------------------------------------------

bool CRegServer::sendSpaceDeleted(const QSharedPointer<CSpace>& space, const QString& userName,
                                  const QString& regServer)
{
    if (space.isNull() || userName.isEmpty())
        return false;
    const QByteArray globalID = space->getGlobalSpaceID();
    QString document;
    QXmlStreamWriter writer(&document);
    writer.writeStartElement(QStringLiteral("spacedeleted"));
    writer.writeTextElement(QStringLiteral("GlobalSpaceID"), QString::fromLatin1(globalID));
    writer.writeEndElement();
    CRegistration registration(regServer.isEmpty() ? getRegServerName() : regServer);
    QString serverVersion;
    const CRegResult::Code code = registration.send(userName, document, "send", spaceHash(globalID),
                                                    QStringLiteral("space-deleted-on-server"), serverVersion);
    if (code != CRegResult::eRegOK)
        KL_WARNING << "Space-deleted notice not sent" << code;
    return code == CRegResult::eRegOK;
}

namespace {

CRegServer* liveSenderClient()
{
    return CRegServer::exists() && !CRegServer::isDestroyed() ? CRegServer::instance() : nullptr;
}

// The notification mails of comments, queued by the client.
class CRegServerMailSources final : public AFSDBOperationsSources
{
public:
    bool sendEmail(int type, quint32 spaceID, quint32 fileID, quint32 versionID, quint32 commentID,
                   const QString& subject, const QString& text, const QStringList& receivers,
                   bool scheduleNow) override
    {
        return CSendMessage::sendEmail(CSendMessage::NotificationType(type), spaceID, fileID, versionID, commentID,
                                       subject, text, receivers, scheduleNow);
    }
};

// The registration half of the Spaces' life cycle, answered by the client;
// the transfer and cache half stays the base class's.
class CRegServerLifeCycleServices final : public ASpaceLifeCycleServices
{
public:
    QList<quint32> getInvitationIds() override
    {
        CRegServer* client = liveSenderClient();
        return client ? client->getInvitationIds() : QList<quint32>();
    }
    bool getInvitationByID(quint32 invitationID, SPendingInvitation& pending) override
    {
        CRegServer* client = liveSenderClient();
        const QSharedPointer<CInvitation> invitation =
            client ? client->getInvitationByID(invitationID) : QSharedPointer<CInvitation>();
        if (invitation.isNull())
            return false;
        pending.type = invitation->getType();
        pending.settingsChecked = invitation->getFlags().testFlag(CInvitation::IF_SettingsChecked);
        return true;
    }
    QList<quint32> getInvitationIdsNotCheckedForSettings() override
    {
        CRegServer* client = liveSenderClient();
        return client ? client->getInvitationIdsNotCheckedForSettings() : QList<quint32>();
    }
    bool checkAndUpdateSpaceSettings(quint32 invitationID) override
    {
        CRegServer* client = liveSenderClient();
        return client && client->checkAndUpdateSpaceSettings(invitationID);
    }
    bool acceptInvitation(quint32 invitationID, quint32& spaceID, QString& error) override
    {
        spaceID = 0;
        CRegServer* client = liveSenderClient();
        const QSharedPointer<CInvitation> invitation =
            client ? client->getInvitationByID(invitationID) : QSharedPointer<CInvitation>();
        if (invitation.isNull()) {
            error = QStringLiteral("The invitation is not pending.");
            return false;
        }
        unsigned int created = 0;
        const bool ok = client->acceptInvitation(invitation, QString(), CPath(), CPath(), COptional<bool>(),
                                                 COptional<bool>(), created, error);
        spaceID = created;
        return ok;
    }
    bool sendSpaceDeleted(const QSharedPointer<CSpace>& space, const QString& userName,
                          const QString& regServer) override
    {
        CRegServer* client = liveSenderClient();
        return client && client->sendSpaceDeleted(space, userName, regServer);
    }
    bool sendKickUser(quint32 spaceID, quint32 userID, CSpaceUser::UStatus& status, QString& error,
                      bool force) override
    {
        CRegServer* client = liveSenderClient();
        if (!client) {
            error = QStringLiteral("The registration server cannot be reached.");
            return false;
        }
        return client->sendKickUser(spaceID, userID, status, error, force);
    }
};

} // namespace

void CRegServer::installSenderSeams()
{
    // Services installed before the client (a test's double) stay in place.
    const std::shared_ptr<AFSDBOperationsSources> mails = CFSDBOperationsSourcesService::current();
    const AFSDBOperationsSources& installedMails = *mails;
    if (typeid(installedMails) == typeid(AFSDBOperationsSources))
        CFSDBOperationsSourcesService::install(std::make_shared<CRegServerMailSources>());
    const std::shared_ptr<ASpaceLifeCycleServices> lifeCycle = CSpaceLifeCycleServices::current();
    const ASpaceLifeCycleServices& installedLifeCycle = *lifeCycle;
    if (typeid(installedLifeCycle) == typeid(ASpaceLifeCycleServices))
        CSpaceLifeCycleServices::install(std::make_shared<CRegServerLifeCycleServices>());
    // The host server's answer about an invited Space is checked with the
    // key in the invitation's Space address; a test's own lookup stays.
    if (!CZODa3Neighbours::invitationSpaceUrl) {
        CZODa3Neighbours::invitationSpaceUrl = [](quint32 invitationID) {
            CRegServer* client = liveSenderClient();
            const QSharedPointer<CInvitation> invitation =
                client ? client->getInvitationByID(invitationID) : QSharedPointer<CInvitation>();
            return invitation && invitation->getType() == CInvitation::INV_TYPE_INVITE ? invitation->getSpaceUrl()
                                                                                        : QString();
        };
    }
}
