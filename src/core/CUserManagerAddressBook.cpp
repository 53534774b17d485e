// Filling the address book: entries from registration data, the account's
// own entry, look-ups at the registration server and profile refreshes.
#include "core/CUserManager.h"

#include "RegServerCom/ALoginAccount.h"
#include "RegServerCom/ARegistrationCalls.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QMutexLocker>

namespace {

QString storedVersionText(const CVersionNumber& version)
{
    return version.toInt() == 0 ? QString() : version.toRegServerString();
}

bool hasSecret(const CUserAddress& entry)
{
    return entry.getUserID() != 0 && !entry.getPublicDataSecret().isEmpty();
}

} // namespace

bool CUserManager::updateAddressBook(const QString& userRegName, const QString& regServerName, const QString& email,
                                     const QString& minClientVersion, CUserAddress::VisibilityChangePolicy policy,
                                     quint32& addressID, bool& written, bool backupUsers, bool lookupOnly,
                                     const QString& publicSecret)
{
    addressID = 0;
    written = false;
    if (userRegName.isEmpty() && email.isEmpty()) {
        klPrintAssert("!user_reg_name.isEmpty() || !user_reg_email.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    bool created = false;
    bool secretChanged = false;
    {
        CDatabaseLock database;
        QMutexLocker locker(&m_Mutex);
        addressID = getAddressBook(userRegName, email);
        if (addressID == 0) {
            if (lookupOnly)
                return true;
            const CUserAddress::AFlags policyFlags =
                CUserAddress::applyPolicy(CUserAddress::A_None, policy, false);
            CUserAddress entry;
            entry.setAddressDetails(0, userRegName, regServerName, email, minClientVersion, &policyFlags);
            secretChanged = entry.setUserPublicSecret(publicSecret);
            CUserAddress::AFlags flags = policyFlags;
            if (entry.getUserID() != 0 &&
                (!entry.getPublicDataSecret().isEmpty() || entry.hasToFetchMinimumClientVersionNumber()))
                flags |= CUserAddress::A_CheckForModification;
            entry.setAddressDetails(0, userRegName, regServerName, email, QString(), &flags);
            unsigned int id = 0;
            if (!CDBAPI().insertAddress(ALoginAccount::current()->getRegistrationID(), userRegName,
                                        entry.getRegServerName(), email, minClientVersion, flags,
                                        entry.packUserProfileForDB(), id) ||
                id == 0)
                return false;
            entry.setAddressDetails(id, userRegName, entry.getRegServerName(), email, QString(), &flags);
            m_AddressBook.insert(id, entry);
            addressID = id;
            created = true;
        } else {
            CUserAddress& stored = m_AddressBook[addressID];
            CUserAddress copy(stored);
            const QString name = userRegName.isEmpty() ? stored.getUserRegName() : userRegName;
            const QString server = regServerName.isEmpty() ? stored.getRegServerName() : regServerName;
            const QString mail = email.isEmpty() ? stored.getRegEmail() : email;
            const QString version =
                minClientVersion.isEmpty() ? storedVersionText(stored.getMinimumClientVersionNumber()) : minClientVersion;
            CUserAddress::AFlags flags = CUserAddress::applyPolicy(stored.getFlags(), policy, true);
            secretChanged = copy.setUserPublicSecret(publicSecret);
            if (secretChanged && hasSecret(copy))
                flags |= CUserAddress::A_CheckForModification;
            // Every field of the version counts, not its build number alone:
            // a raised minimum must reach the row.
            const bool sameVersion =
                minClientVersion.isEmpty() ||
                CVersionNumber::readKernelString(minClientVersion) == stored.getMinimumClientVersionNumber();
            if (name == stored.getUserRegName() && server == stored.getRegServerName() &&
                mail == stored.getRegEmail() && sameVersion && !secretChanged && flags == stored.getFlags())
                return true;
            const QString profile = copy.packUserProfileForDB();
            if (!CDBAPI().updateAddress(addressID, name, server, mail, version, &flags, &profile))
                return false;
            stored.setAddressDetails(addressID, name, server, mail, version, &flags);
            stored.setUserPublicSecret(publicSecret);
        }
        if (secretChanged && hasSecret(m_AddressBook.value(addressID)))
            CRegistrationCallsService::current()->downloadSetUserInfoAsap();
        written = true;
    }
    if (created)
        emit doAddressAdded(addressID);
    else
        emit doAddressUpdated(addressID);
    if (backupUsers)
        CUserManager::backupUsers();
    return true;
}

bool CUserManager::updateAddressBook(const QString& userRegName, const QString& regServerName, const QString& email,
                                     const QString& minClientVersion, int policy, quint32& addressID, bool& changed)
{
    return updateAddressBook(userRegName, regServerName, email, minClientVersion,
                             static_cast<CUserAddress::VisibilityChangePolicy>(policy), addressID, changed, false,
                             false, QString());
}

bool CUserManager::updateAddressBook(quint32 addressID, const QString& publicSecret)
{
    if (addressID == 0) {
        klPrintAssert("address_id", __FILE__, __LINE__);
        return false;
    }
    CDatabaseLock database;
    QMutexLocker locker(&m_Mutex);
    auto it = m_AddressBook.find(addressID);
    if (it == m_AddressBook.end())
        return false;
    CUserAddress copy(*it);
    if (copy.setUserPublicSecret(publicSecret)) {
        const QString profile = copy.packUserProfileForDB();
        if (!CDBAPI().updateAddress(addressID, it->getUserRegName(), it->getRegServerName(), it->getRegEmail(),
                                    storedVersionText(it->getMinimumClientVersionNumber()), nullptr, &profile))
            return false;
        it->setUserPublicSecret(publicSecret);
    }
    return true;
}

void CUserManager::initAddressBook()
{
    QList<quint32> loaded;
    {
        CDatabaseLock database;
        QMutexLocker locker(&m_Mutex);
        m_AddressBook.clear();
        CDBQuery rows = CDBAPI().getAllAddresses(ALoginAccount::current()->getRegistrationID());
        bool selfFound = false;
        while (rows.next()) {
            CUserAddress entry;
            entry.setAddressDetails(rows);
            if (entry.getID() == 0)
                continue;
            selfFound = selfFound || entry.isSelf();
            if (!entry.getFlags().testFlag(CUserAddress::A_Invisible) && entry.hasToFetchMinimumClientVersionNumber())
                entry.updateAddressFlag(entry.getFlags() | CUserAddress::A_CheckForModification, true);
            m_AddressBook.insert(entry.getID(), entry);
            loaded.append(entry.getID());
        }
        if (!selfFound)
            addSelf();
    }
    for (quint32 id : loaded)
        emit doAddressUpdated(id);
}

bool CUserManager::addSelf()
{
    const std::shared_ptr<ALoginAccount> account = ALoginAccount::current();
    const QString userName = account->getRegUserName();
    if (CRegistrationCallsService::current()->getRegistrationStatus() == 0 || userName.isEmpty())
        return false;
    quint32 addressID = 0;
    bool written = false;
    const bool ok = updateAddressBook(userName, account->getRegServerName(), account->getRegEmail(),
                                      CVersionNumber().toRegServerString(), CUserAddress::V_Visible, addressID,
                                      written, false, false, QString());
    if (!ok)
        KL_CRITICAL << "Failed to add self to address book" << userName;
    return ok;
}

bool CUserManager::updateSelf(const QString& userRegName, const QString& email, const QString& minClientVersion)
{
    quint32 addressID = 0;
    bool written = false;
    return updateAddressBook(userRegName, ALoginAccount::current()->getRegServerName(), email, minClientVersion,
                             CUserAddress::V_Visible, addressID, written, false, true, QString());
}

bool CUserManager::lookUpUser(const QString& userName, quint32& addressID)
{
    addressID = 0;
    if (userName.isEmpty()) {
        klPrintAssert("!userName.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    addressID = getAddress(userName).getID();
    if (addressID != 0)
        return true;

    // Asked with no lock held.
    QList<SRegLookupMember> members;
    QString error;
    const CRegResult::Code code = CRegistrationCallsService::current()->lookupPhrase(false, userName, members, error);
    if (code == CRegResult::eRegOK && members.size() == 1 && members.first().userName == userName) {
        const SRegLookupMember& member = members.first();
        if (!member.email.isEmpty()) {
            bool written = false;
            const CUserAddress::VisibilityChangePolicy policy =
                (member.policy & 1) ? CUserAddress::V_Invisible : CUserAddress::V_Visible;
            if (!updateAddressBook(member.userName, member.regServerName, member.email, QString(), policy, addressID,
                                   written, false, false, QString())) {
                KL_CRITICAL << "Failed to update address book" << member.userName << member.email
                            << member.regServerName;
                return false;
            }
        }
        return addressID != 0;
    }
    KL_CRITICAL << QStringLiteral("Failed to lookup user: %1 Error: %2").arg(userName).arg(int(code));
    return false;
}

bool CUserManager::lookUpMasterUser(quint32& addressID)
{
    addressID = 0;
    CSettings* settings = CSettings::instance();
    const QString name = settings ? settings->getSettingAsString(CSetting::MasterUser) : QString();
    return !name.isEmpty() && lookUpUser(name, addressID);
}

bool CUserManager::lookUpInboxUser(quint32& addressID)
{
    addressID = 0;
    CSettings* settings = CSettings::instance();
    const QString name = settings ? settings->getSettingAsString(CSetting::InboxUser) : QString();
    return !name.isEmpty() && lookUpUser(name, addressID);
}

bool CUserManager::loadAddressUserProfile(quint32 addressID)
{
    if (addressID == 0) {
        klPrintAssert("address_id", __FILE__, __LINE__);
        return false;
    }
    CUserAddress before;
    {
        QMutexLocker locker(&m_Mutex);
        const auto it = m_AddressBook.constFind(addressID);
        if (it == m_AddressBook.constEnd())
            return false;
        before = *it;
    }
    // The registration server may take its whole time-out: no database
    // writer and no address-book reader waits for it.
    SRegPublicUserData data;
    if (!before.fetchUserProfile(data))
        return false;

    bool ok = false;
    bool changed = false;
    CUserAddress::SPictureChange picture;
    CUserAddress after;
    {
        CDatabaseLock database;
        QMutexLocker locker(&m_Mutex);
        auto it = m_AddressBook.find(addressID);
        if (it == m_AddressBook.end())
            return false;
        if (it->getPublicDataSecret() != before.getPublicDataSecret() ||
            it->getSecretCount() != before.getSecretCount() || it->getUserID() != before.getUserID() ||
            it->getPubModCount() != before.getPubModCount()) {
            KL_LOG << "Profile changed while it was fetched; left for the next check:" << addressID;
            return false;
        }
        ok = it->applyUserProfile(data, changed, picture);
        after = *it;
    }
    if (ok && changed) {
        after.handlePictureChange(picture);
        emit doAddressUpdated(addressID);
    }
    return ok;
}
