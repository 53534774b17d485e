// The list of people to invite, as the invite-new-member model and the
// member actions share it: each item stands for one typed text (a user
// name or an e-mail address) or one address-book entry, is looked up at the
// registration server when asked, and finally sends its invitation.
//
// A concrete list keeps the items (CInvitationListBase's list interface)
// and owns them: addUserItem takes an item over, removeUserItem takes it out
// and destroys it. All of it runs in the thread of the user interface.
#pragma once

#include "RegServerCom/CInviteMember.h"
#include "core/CRightMap.h"
#include "core/CUserAddress.h"
#include "kernel/CPhrase.h"

#include <QObject>
#include <QString>
#include <QStringList>

class CInvitationListItemBase
{
public:
    // text is trimmed. An e-mail address becomes the e-mail of a new
    // address; another text is looked up in the address book by user name
    // (the entry is taken over when found, else the text is the user name
    // of a new address); an empty text takes the given address over.
    CInvitationListItemBase(const QString& text, const CUserAddress& address);
    virtual ~CInvitationListItemBase() = default;
    CInvitationListItemBase(const CInvitationListItemBase&) = delete;
    CInvitationListItemBase& operator=(const CInvitationListItemBase&) = delete;

    // "user name_e-mail" of the address the item started with.
    QString getID() const { return m_ID; }
    const CUserAddress& getAddress() const { return m_Address; }
    // What the registration server is asked for: the text, or for an empty
    // text and an address without user name the address's e-mail.
    QString getSearchValue() const { return m_SearchValue; }
    const CPhrase& getSearchError() const { return m_SearchError; }

    // The look-up found this user: the item takes the address over (its ID
    // stays).
    virtual void setFoundUser(const CUserAddress& address) { m_Address = address; }
    virtual void setSearchError(const CPhrase& error) { m_SearchError = error; }
    // The look-up ended; ok false after an error.
    virtual void searchCompleted(bool ok);
    // Whether searchCompleted was called, and how.
    bool isSearchCompleted() const { return m_SearchCompleted; }
    bool isSearchSuccessful() const { return m_SearchSuccessful; }

protected:
    CUserAddress m_Address;

private:
    QString m_ID;
    QString m_SearchValue;
    CPhrase m_SearchError;
    bool m_SearchCompleted = false;
    bool m_SearchSuccessful = false;
};

class CInvitationListItem : public QObject, public CInvitationListItemBase
{
    Q_OBJECT

public:
    CInvitationListItem(const QString& text, const CUserAddress& address);

    void searchCompleted(bool ok) override;
    // Puts a complete address (user name and e-mail) into the address book,
    // then queues the invitation to the Space with the registration client;
    // false when it could not be queued.
    bool sendInvitation(unsigned int spaceID, CRightMap::ERightFlags rights, const QString& message,
                        const QString& password);

signals:
    void searchDone(bool ok);
};

class CInvitationListBase
{
public:
    CInvitationListBase() = default;
    virtual ~CInvitationListBase() = default;
    CInvitationListBase(const CInvitationListBase&) = delete;
    CInvitationListBase& operator=(const CInvitationListBase&) = delete;

    // ---- The list interface of a concrete list
    // A new item, not yet listed (null when it cannot be made).
    virtual CInvitationListItemBase* getNewCInviteListItem(const QString& text, const CUserAddress& address) = 0;
    virtual CInvitationListItemBase* getUserItem(const QString& id) = 0;
    virtual void addUserItem(CInvitationListItemBase* item) = 0;
    // Takes the item out of the list and destroys it.
    virtual void removeUserItem(CInvitationListItemBase* item) = 0;
    // Tells the user that the name does not exist at the registration server.
    virtual void userLookupFailed(const QString& userName) = 0;
    virtual QStringList getIDs() = 0;

    // Lists an item for the text or address unless the same person is
    // listed already (then the new item is destroyed and null returned).
    // With lookup and a search value the registration server is asked;
    // otherwise the item is complete at once.
    CInvitationListItemBase* newUserItem(const QString& text, const CUserAddress& address, bool lookup);
    // The registration server's answer for one search text.
    void handleInviteUserSearchDone(const QString& text, const CPhrase& error, const CInviteMemberList& members);

protected:
    // Queues the look-up with the registration client.
    virtual void addSearchValue(const QString& value);

private:
    bool isListed(const CInvitationListItemBase& item, bool lookup);
};
