#include "models/CInviteNewMemberModelDataFetcher.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/CSendMessage.h"
#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "misc/CPath.h"
#include "misc/CStringHelper.h"
#include "models/CInvitationModelListItem.h"
#include "models/CInviteNewMemberListModel.h"

namespace {

CSpaceManager* inviteeSpaceManager()
{
    return CSpaceManager::exists() && !CSpaceManager::isDestroyed() ? CSpaceManager::instance() : nullptr;
}

CUserManager* inviteeUserManager()
{
    return CUserManager::exists() && !CUserManager::isDestroyed() ? CUserManager::instance() : nullptr;
}

} // namespace

CInviteNewMemberModelDataFetcher::CInviteNewMemberModelDataFetcher(QObject* parent)
    : CModelDataFetcher(Stack, parent)
{
    qRegisterMetaType<CFetchRequest>("CFetchRequest");
    qRegisterMetaType<CPhrase>("CPhrase");
    qRegisterMetaType<CInviteMemberList>("CInviteMemberList");
    qRegisterMetaType<CChoiceResponse>("CChoiceResponse");
    const bool connect_result = connect(CSwitchBoard::instance(), &CSwitchBoard::doInviteUserSearchDone, this,
                                        &CInviteNewMemberModelDataFetcher::onInviteUserSearchDone);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CInviteNewMemberModelDataFetcher::~CInviteNewMemberModelDataFetcher()
{
    clear();
}

void CInviteNewMemberModelDataFetcher::requestFullFetch()
{
    emit fetchNewData(CFetchRequest(CFetchInfo::FullFetch));
}

void CInviteNewMemberModelDataFetcher::showError(const QString& text)
{
    CAlertRequest alert;
    alert.setTitle(tr("Error"));
    alert.setText(text);
    alert.setButtons(CNativeButtonDialog::Ok);
    CNativeAlertManager::instance()->showAlert(alert);
}

// ---- Rows ----------------------------------------------------------------------------------

CFetchResult CInviteNewMemberModelDataFetcher::fetch(CFetchRequest fetchRequest)
{
    if (fetchRequest.fetchType() != CFetchInfo::FullFetch)
        klPrintAssert("fetchRequest.fetchType() == CFetchInfo::FullFetch", __FILE__, __LINE__);
    CFetchResult result(CFetchInfo::FullFetch);
    result.setKey(fetchRequest.key());
    CRightMap* rightMap = CRightMap::instance();
    CModelDataList rows;
    const QMap<QString, CInvitationModelListItem*> items = m_Items;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const CInvitationModelListItem* item = it.value();
        const CUserAddress& address = item->getAddress();
        const QString displayName = address.getDisplayName();
        const QString rightName = rightMap ? rightMap->getRightNameByFlags(item->userRights()) : QString();
        using R = CInviteNewMemberListModel;
        rows.append(CModelData{
            {R::InviteID, it.key()},
            {R::AddressID, address.getID()},
            {R::DisplayName, displayName},
            {R::Initials, CStringHelper::computeUserInitials(displayName)},
            {R::UserName, address.getUserRegName()},
            {R::Email, address.getRegEmail()},
            {R::Flags, rightName},
            {R::FlagsCanBeChanged, item->getUserRightsCanBeChanged()},
            {R::FlagsToolTip, item->getUserRightsToolTip()},
            {R::SearchCompleted, item->getSearchCompletionState()},
            {R::SubTitle, QStringLiteral("%1 - %2").arg(address.getRegEmail(), rightName)},
        });
    }
    result.setFullFetchResult(rows);
    return result;
}

// ---- The list ------------------------------------------------------------------------------

CInvitationListItemBase* CInviteNewMemberModelDataFetcher::getNewCInviteListItem(const QString& text,
                                                                                const CUserAddress& address)
{
    return new CInvitationModelListItem(this, text, address);
}

CInvitationListItemBase* CInviteNewMemberModelDataFetcher::getUserItem(const QString& id)
{
    if (id.isEmpty()) {
        klPrintAssert("!id.isEmpty()", __FILE__, __LINE__);
        return nullptr;
    }
    return m_Items.value(id);
}

QStringList CInviteNewMemberModelDataFetcher::getIDs()
{
    return m_Items.keys();
}

void CInviteNewMemberModelDataFetcher::addUserItem(CInvitationListItemBase* item)
{
    auto* modelItem = dynamic_cast<CInvitationModelListItem*>(item);
    if (!modelItem) {
        klPrintAssert("item", __FILE__, __LINE__);
        delete item;
        return;
    }
    CInvitationModelListItem* replaced = m_Items.value(modelItem->getID());
    m_Items.insert(modelItem->getID(), modelItem);
    if (replaced != modelItem)
        delete replaced;
}

void CInviteNewMemberModelDataFetcher::removeUserItem(CInvitationListItemBase* item)
{
    if (!item) {
        klPrintAssert("item", __FILE__, __LINE__);
        return;
    }
    // Only the listed object is destroyed; one of the same ID that is not
    // listed belongs to whoever made it.
    auto it = m_Items.find(item->getID());
    if (it == m_Items.end() || it.value() != item)
        return;
    m_Items.erase(it);
    delete item;
    requestFullFetch();
}

void CInviteNewMemberModelDataFetcher::userLookupFailed(const QString& userName)
{
    if (userName.isEmpty()) {
        klPrintAssert("!userName.isEmpty()", __FILE__, __LINE__);
        return;
    }
    showError(tr("User \"%1\" is unknown.").arg(userName));
}

void CInviteNewMemberModelDataFetcher::clear()
{
    const QMap<QString, CInvitationModelListItem*> items = m_Items;
    m_Items.clear();
    qDeleteAll(items);
}

void CInviteNewMemberModelDataFetcher::onInviteUserSearchDone(const QString& search_string,
                                                               const CPhrase& error_message,
                                                               const CInviteMemberList& list)
{
    handleInviteUserSearchDone(search_string, error_message, list);
}

// ---- Actions -------------------------------------------------------------------------------

void CInviteNewMemberModelDataFetcher::add(const QString& text)
{
    // A blank entry would list a completed item for nobody and an
    // invitation addressed to nobody.
    if (text.trimmed().isEmpty())
        return;
    newUserItem(text, CUserAddress(), true);
    requestFullFetch();
}

void CInviteNewMemberModelDataFetcher::removeMember(const QString& id)
{
    if (id.isEmpty()) {
        klPrintAssert("!id.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CInvitationListItemBase* item = m_Items.value(id);
    if (!item)
        return;
    removeUserItem(item);
    requestFullFetch();
}

void CInviteNewMemberModelDataFetcher::changeMemberRights(const QString& id)
{
    if (id.isEmpty()) {
        klPrintAssert("!id.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CInvitationModelListItem* item = m_Items.value(id);
    if (!item)
        return;
    CChoiceRequest request;
    request.setKey(QVariant(id));
    request.setReceiver(QPointer<QObject>(this));
    request.setMember(SLOT(onChangeMemberRightsDone(CChoiceResponse)));
    request.setTitle(tr("Set Permissions for user '%1'").arg(item->getAddress().getDisplayName()));
    request.addButton(CNativeButtonDialog::Cancel, -1);
    CRightMap::ERightFlags localRights;
    CSpaceManager* spaces = inviteeSpaceManager();
    CRightMap* rightMap = CRightMap::instance();
    if (spaces && rightMap && spaces->getLocalUserRights(m_SpaceID, localRights, true)) {
        for (CRightMap::ERightFlags mask : rightMap->getAllRightsSubOrEqualMask(localRights, true))
            request.addButton(rightMap->getRightNameByFlags(mask), CNativeButtonDialog::NonDestructiveRole, int(mask));
    }
    CNativeChoiceManager::instance()->showChoice(request);
}

void CInviteNewMemberModelDataFetcher::onChangeMemberRightsDone(const CChoiceResponse& response)
{
    if (response.buttonID() < 0)
        return;
    QString id;
    if (!KL_CHOICE_KEY(response, QString, id))
        return;
    if (id.isEmpty()) {
        klPrintAssert("!id.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CInvitationModelListItem* item = m_Items.value(id);
    if (!item)
        return;
    item->setUserRights(CRightMap::ERightFlags(QFlag(response.buttonID())));
    requestFullFetch();
}

void CInviteNewMemberModelDataFetcher::addAllSpaceMembers()
{
    CSpaceManager* spaces = inviteeSpaceManager();
    // The member objects are read under the Space's read lock.
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(m_SpaceID, CSpace::LK_Read, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space) {
        klPrintAssert("space", __FILE__, __LINE__);
        return;
    }
    QList<quint32> addressIDs;
    const QMap<quint32, CSpaceUser*> members = space->getUsers();
    for (const CSpaceUser* member : members) {
        if (member && member->getUserStatus() == CSpaceUser::U_ACTIVE)
            addressIDs.append(member->getAddressID());
    }
    CUserManager* users = inviteeUserManager();
    for (quint32 addressID : addressIDs) {
        const CUserAddress address = users ? users->getAddress(addressID) : CUserAddress();
        if ((address.getFlags() & CUserAddress::A_Invisible) || address.getUserRegName().isEmpty())
            continue;
        newUserItem(QString(), address, true);
    }
    requestFullFetch();
}

void CInviteNewMemberModelDataFetcher::inviteNow(const QString& message, const QString& password)
{
    CRightMap::ERightFlags localRights;
    CSpaceManager* spaces = inviteeSpaceManager();
    if (!m_Items.isEmpty() &&
        (!spaces || !spaces->getLocalUserRights(m_SpaceID, localRights, true) ||
         !localRights.testFlag(CRightMap::eMemberInvite))) {
        // Nothing is lost: the list stays for a Space where inviting works.
        KL_WARNING << "Inviting to Space" << m_SpaceID << "refused: the local user may not invite";
        showError(tr("You are not allowed to invite members to this Space."));
        requestFullFetch();
        return;
    }
    // An existing member's rights may lie above the inviter's own; nobody
    // hands out more than they hold.
    for (CInvitationModelListItem* item : qAsConst(m_Items)) {
        const CRightMap::ERightFlags rights = CInvitationModelListItem::cappedRights(item->userRights(), localRights);
        if (!item->sendInvitation(m_SpaceID, rights, message, password))
            KL_WARNING << "Invitation not queued for" << item->getID();
    }
    clear();
    requestFullFetch();
}

void CInviteNewMemberModelDataFetcher::sendCommentAsEmail(quint32 fileID, quint32 versionID, quint32 commentID,
                                                           const QString& comment)
{
    CSpaceManager* spaces = inviteeSpaceManager();
    bool found = false;
    const QString spaceName = spaces ? spaces->getSpaceNameForSpace(m_SpaceID, &found) : QString();
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString sender = account ? account->getDisplayName(true) : QString();
    QString subject;
    QString body;
    if (fileID != 0) {
        const CDBFile file = CGuiItemCache::instance()->getFile(fileID, true);
        if (found && !file.isValid())
            found = false;
        const QString fileText = CPath(file.getPath()).append(CPath(file.getName())).toNative(false);
        subject = tr("Keldarine notification for file '%1' in Space '%2'", "SPACEFOLDER").arg(fileText, spaceName);
        body = tr("From User: %1\nSpace: %2\nFile: %3\n\n", "SPACEFOLDER").arg(sender, spaceName, fileText) + comment;
    } else {
        subject = tr("Keldarine notification in Space '%2'", "SPACEFOLDER").arg(spaceName);
        body = tr("From User: %1\nSpace: %2\n\n", "SPACEFOLDER").arg(sender, spaceName) + comment;
    }
    // A person known only by e-mail has no user name to deliver to.
    QStringList receivers;
    for (const CInvitationModelListItem* item : qAsConst(m_Items)) {
        const QString userName = item->getAddress().getUserRegName();
        if (userName.isEmpty())
            KL_WARNING << "Comment e-mail: no user name for" << item->getID() << "- left out";
        else
            receivers.append(userName);
    }
    bool sent = false;
    if (found && !receivers.isEmpty())
        sent = CSendMessage::sendEmail(CSendMessage::NT_Comment, m_SpaceID, fileID, versionID, commentID,
                                       subject, body, receivers, true);
    if (!sent)
        showError(tr("Failed to send email."));
    clear();
    requestFullFetch();
}
