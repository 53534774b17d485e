#include "core/CInvitationList.h"

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServer.h"
#include "core/AUserManager.h"
#include "core/CUserManager.h"
#include "kernel/CGlobal.h"

#include <QHash>

namespace {

CUserAddress newAddress(const QString& userName, const QString& regServer, const QString& email,
                        CUserAddress::AFlags flags = CUserAddress::A_None)
{
    CUserAddress address;
    address.setAddressDetails(0, userName, regServer, email, QString(), &flags);
    return address;
}

CUserAddress addressBookEntry(const QString& userName)
{
    if (!CUserManager::exists() || CUserManager::isDestroyed())
        return CUserAddress();
    return CUserManager::instance()->getAddress(userName);
}

bool sameText(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- Items ------------------------------------------------------------------------------

CInvitationListItemBase::CInvitationListItemBase(const QString& text, const CUserAddress& address)
{
    const QString trimmed = text.trimmed();
    if (CUserAddress::isEmailAddress(trimmed)) {
        m_Address = newAddress(QString(), QString(), trimmed);
    } else if (!trimmed.isEmpty()) {
        const CUserAddress known = addressBookEntry(trimmed);
        m_Address = !known.getUserRegName().isEmpty() ? known : newAddress(trimmed, QString(), QString());
    } else {
        m_Address = address;
    }
    m_ID = QStringLiteral("%1_%2").arg(m_Address.getUserRegName(), m_Address.getRegEmail());
    m_SearchValue = trimmed;
    if (trimmed.isEmpty() && m_Address.getUserRegName().isEmpty())
        m_SearchValue = m_Address.getRegEmail();
}

void CInvitationListItemBase::searchCompleted(bool ok)
{
    m_SearchCompleted = true;
    m_SearchSuccessful = ok;
}

CInvitationListItem::CInvitationListItem(const QString& text, const CUserAddress& address)
    : CInvitationListItemBase(text, address)
{
}

void CInvitationListItem::searchCompleted(bool ok)
{
    CInvitationListItemBase::searchCompleted(ok);
    emit searchDone(ok);
}

bool CInvitationListItem::sendInvitation(unsigned int spaceID, CRightMap::ERightFlags rights, const QString& message,
                                         const QString& password)
{
    const QString userName = m_Address.getUserRegName();
    const QString email = m_Address.getRegEmail();
    if (!userName.isEmpty() && !email.isEmpty()) {
        quint32 addressID = 0;
        bool changed = false;
        if (!CUserManagerService::current()->updateAddressBook(userName, m_Address.getRegServerName(), email,
                                                               QString(), CUserAddress::V_Visible, addressID,
                                                               changed))
            KL_CRITICAL << "Failed to update address book" << userName;
    }
    // The constructor connects its failure signal to the switchboard's.
    QSharedPointer<CInvitationMessage> invitation(new CInvitationMessage(spaceID, 0));
    invitation->m_UserEMail = email;
    invitation->m_UserName = userName;
    invitation->m_RegServerName = m_Address.getRegServerName();
    invitation->m_UserRights = quint32(rights);
    invitation->m_Message = message;
    invitation->m_Password = password;
    return CRegistrationCallsService::current()->addInvitationJob(invitation, true);
}

// ---- The list ---------------------------------------------------------------------------

void CInvitationListBase::addSearchValue(const QString& value)
{
    if (CRegServer::exists() && !CRegServer::isDestroyed())
        CRegServer::instance()->addSearchValue(value);
}

bool CInvitationListBase::isListed(const CInvitationListItemBase& item, bool lookup)
{
    const QString searchValue = item.getSearchValue();
    const QString userName = item.getAddress().getUserRegName();
    for (const QString& id : getIDs()) {
        const CInvitationListItemBase* listed = getUserItem(id);
        if (!listed || listed == &item)
            continue;
        const CUserAddress& other = listed->getAddress();
        if (lookup && !searchValue.isEmpty()) {
            if (sameText(searchValue, listed->getSearchValue()) || sameText(searchValue, other.getUserRegName()) ||
                sameText(searchValue, other.getRegEmail()) || sameText(userName, other.getUserRegName()))
                return true;
        } else if (sameText(userName, other.getUserRegName())) {
            return true;
        }
    }
    return false;
}

CInvitationListItemBase* CInvitationListBase::newUserItem(const QString& text, const CUserAddress& address,
                                                          bool lookup)
{
    CInvitationListItemBase* item = getNewCInviteListItem(text, address);
    if (!item) {
        klPrintAssert("new_item", __FILE__, __LINE__);
        return nullptr;
    }
    if (isListed(*item, lookup)) {
        delete item;
        return nullptr;
    }
    addUserItem(item);
    if (lookup && !item->getSearchValue().isEmpty())
        addSearchValue(item->getSearchValue());
    else
        item->searchCompleted(true);
    return item;
}

void CInvitationListBase::handleInviteUserSearchDone(const QString& text, const CPhrase& error,
                                                     const CInviteMemberList& members)
{
    // E-mail addresses shared by more than one of the users found.
    QHash<QString, int> emails;
    for (const CInviteMember& member : members)
        ++emails[member.m_EMail.toLower()];
    const auto addressOf = [&emails](const CInviteMember& member) {
        CUserAddress::AFlags flags = member.m_AddressFlags;
        if (!member.m_EMail.isEmpty() && emails.value(member.m_EMail.toLower()) > 1)
            flags |= CUserAddress::A_DupEmail;
        return newAddress(member.m_UserName, member.m_RegServerName, member.m_EMail, flags);
    };

    // The list changes on the way: the IDs are taken first and each item
    // looked up again.
    for (const QString& id : getIDs()) {
        CInvitationListItemBase* item = getUserItem(id);
        if (!item || item->getSearchValue() != text)
            continue;
        if (!error.isEmpty()) {
            item->setSearchError(error);
            item->searchCompleted(false);
        } else if (members.isEmpty()) {
            if (!text.contains(QLatin1Char('@'))) {
                userLookupFailed(text);
                removeUserItem(item);
            } else {
                // An e-mail address without an account is invited by mail.
                item->searchCompleted(true);
            }
        } else if (members.size() == 1) {
            item->setFoundUser(addressOf(members.first()));
            item->searchCompleted(true);
        } else {
            removeUserItem(item);
            for (const CInviteMember& member : members)
                newUserItem(QString(), addressOf(member), false);
        }
    }
}
