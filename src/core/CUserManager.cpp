#include "core/CUserManager.h"

#include "RegServerCom/ALoginAccount.h"
#include "core/CBackup.h"
#include "core/CMember.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CUserDevice.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBQuery.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include <QMutexLocker>

KL_DEFINE_SINGLETON(CUserManager, klUserManager)

namespace {

// A Space from the manager, locked as asked and unlocked at scope end.
class CHeldSpace
{
public:
    CHeldSpace(quint32 spaceID, CSpace::LockType type) : m_Type(type)
    {
        CSpaceManager* spaces = CKernel::sSpaceManager();
        if (spaces && spaceID != 0)
            m_Space = spaces->debug_getSpace(spaceID, type, __FILE__, __LINE__);
    }
    ~CHeldSpace()
    {
        if (m_Space && m_Type != CSpace::LK_None)
            m_Space->unlockSpace();
    }
    CHeldSpace(const CHeldSpace&) = delete;
    CHeldSpace& operator=(const CHeldSpace&) = delete;

    CSpace* operator->() const { return m_Space.data(); }
    CSpace* data() const { return m_Space.data(); }
    explicit operator bool() const { return !m_Space.isNull(); }

private:
    QSharedPointer<CSpace> m_Space;
    CSpace::LockType m_Type;
};

bool isInSpace(CSpaceUser::UStatus status)
{
    return status != CSpaceUser::U_INACTIVE && status != CSpaceUser::U_KICKED &&
           status != CSpaceUser::U_NOT_IN_SPACE;
}

} // namespace

CUserManager::CUserManager()
{
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    bool connect_result = connect(this, &CUserManager::doUserAdded, board, &CSwitchBoard::doUserAdded,
                                  Qt::QueuedConnection);
    connect_result = connect(this, &CUserManager::doUserRemoved, board, &CSwitchBoard::doUserRemoved,
                             Qt::QueuedConnection) &&
                     connect_result;
    connect_result = connect(this, &CUserManager::doAddressAdded, board, &CSwitchBoard::doAddressAdded,
                             Qt::QueuedConnection) &&
                     connect_result;
    connect_result = connect(this, &CUserManager::doAddressUpdated, board, &CSwitchBoard::doAddressUpdated,
                             Qt::QueuedConnection) &&
                     connect_result;
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CUserManager::~CUserManager() = default;

template <class Visit>
void CUserManager::forEachSpace(Visit visit) const
{
    CSpaceManager* spaces = CKernel::sSpaceManager();
    if (!spaces)
        return;
    CSpaceIterator it = spaces->getSpaceIterator(QList<quint32>());
    QSharedPointer<CSpace> space;
    while (it.debug_next(space, CSpace::LK_Read, __FILE__, __LINE__)) {
        CSpaceUnlocker unlocker(space, space.data());
        if (space->getPhase() == CSpace::P_DELETED)
            continue;
        visit(space.data());
    }
}

// ---- The address book ----------------------------------------------------------------------

bool CUserManager::loadAddressBook(quint32 registrationID)
{
    CDatabaseLock database;
    CDBQuery rows = CDBAPI().getAllAddresses(registrationID);
    if (!rows.isActive())
        return false;
    QMap<quint32, CUserAddress> book;
    while (rows.next()) {
        CUserAddress entry;
        entry.setAddressDetails(rows);
        if (entry.getID() != 0)
            book.insert(entry.getID(), entry);
    }
    QMutexLocker locker(&m_Mutex);
    m_AddressBook.swap(book);
    return true;
}

void CUserManager::clearAddressBook()
{
    QMutexLocker locker(&m_Mutex);
    m_AddressBook.clear();
}

void CUserManager::storeAddress(const CUserAddress& entry)
{
    if (entry.getID() == 0)
        return;
    QMutexLocker locker(&m_Mutex);
    m_AddressBook.insert(entry.getID(), entry);
}

CUserAddress CUserManager::getAddress(quint32 addressID) const
{
    if (addressID == 0) {
        klPrintAssert("addressID", __FILE__, __LINE__);
        return CUserAddress();
    }
    QMutexLocker locker(&m_Mutex);
    return m_AddressBook.value(addressID);
}

CUserAddress CUserManager::getAddress(const QString& userRegName) const
{
    if (userRegName.isEmpty()) {
        klPrintAssert("!user_reg_name.isEmpty()", __FILE__, __LINE__);
        return CUserAddress();
    }
    QMutexLocker locker(&m_Mutex);
    for (const CUserAddress& entry : m_AddressBook) {
        if (entry.getUserRegName() == userRegName)
            return entry;
    }
    return CUserAddress();
}

CUserAddress CUserManager::getAddressByEmail(const QString& email) const
{
    if (email.isEmpty()) {
        klPrintAssert("!reg_email.isEmpty()", __FILE__, __LINE__);
        return CUserAddress();
    }
    QMutexLocker locker(&m_Mutex);
    for (const CUserAddress& entry : m_AddressBook) {
        if (entry.getRegEmail().compare(email, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return CUserAddress();
}

quint32 CUserManager::getAddressID(quint64 userID) const
{
    if (userID == 0) {
        klPrintAssert("user_id", __FILE__, __LINE__);
        return 0;
    }
    QMutexLocker locker(&m_Mutex);
    for (const CUserAddress& entry : m_AddressBook) {
        if (entry.getUserID() == userID)
            return entry.getID();
    }
    return 0;
}

QMap<quint32, CUserAddress> CUserManager::getAddressBook() const
{
    QMutexLocker locker(&m_Mutex);
    return m_AddressBook;
}

quint32 CUserManager::getAddressBook(const QString& userRegName, const QString& email)
{
    const QMap<quint32, CUserAddress> book = getAddressBook();
    for (const CUserAddress& entry : book) {
        if (!userRegName.isEmpty()) {
            if (!entry.getUserRegName().isEmpty() && entry.getUserRegName() == userRegName)
                return entry.getID();
        } else if (entry.getUserRegName().isEmpty() && !email.isEmpty() &&
                   entry.getRegEmail().compare(email, Qt::CaseInsensitive) == 0) {
            return entry.getID();
        }
    }
    return 0;
}

QList<quint32> CUserManager::getAllAddressIDs()
{
    QMutexLocker locker(&m_Mutex);
    return m_AddressBook.keys();
}

QList<quint32> CUserManager::getAllAddressIDs(CUserAddress::AFlags flag, const QString& filter) const
{
    // Display names may read Spaces under their read locks, while membership
    // handlers take this mutex holding a Space's write lock: the names are
    // made from a copy, with the mutex released.
    const QMap<quint32, CUserAddress> book = getAddressBook();
    QList<quint32> ids;
    for (const CUserAddress& entry : book) {
        const uint flags = uint(entry.getFlags());
        const bool taken = uint(flag) == 0 ? flags != 0 : (flags & uint(flag)) != uint(flag);
        if (!taken)
            continue;
        if (!filter.isEmpty() && !entry.getDisplayName().contains(filter, Qt::CaseInsensitive))
            continue;
        ids.append(entry.getID());
    }
    return ids;
}

QList<CUserAddress> CUserManager::getAllAddressEntries() const
{
    QMutexLocker locker(&m_Mutex);
    return m_AddressBook.values();
}

QString CUserManager::getFullNameByAdressID(quint32 addressID) const
{
    QMutexLocker locker(&m_Mutex);
    const auto it = m_AddressBook.constFind(addressID);
    return it == m_AddressBook.constEnd() ? QString() : it->getFullName();
}

CVersionNumber CUserManager::getMinimumClientVersionNumber(const QList<quint32>& addressIDs)
{
    if (addressIDs.isEmpty()) {
        klPrintAssert("!addressIDs.isEmpty()", __FILE__, __LINE__);
        return CVersionNumber::s_Empty;
    }
    CVersionNumber result;
    QMutexLocker locker(&m_Mutex);
    for (quint32 id : addressIDs) {
        const auto it = m_AddressBook.constFind(id);
        const CVersionNumber version =
            it == m_AddressBook.constEnd() ? CVersionNumber::s_Empty : it->getMinimumClientVersionNumber();
        if (version.toInt() == 0)
            return version;
        if (version < result)
            result = version;
    }
    return result;
}

CUserAddress CUserManager::getSelf() const
{
    {
        QMutexLocker locker(&m_Mutex);
        for (const CUserAddress& entry : m_AddressBook) {
            if (entry.isSelf())
                return entry;
        }
    }
    KL_WARNING << "AddressBook not initialized!";
    CUserAddress substitute;
    substitute.setAddressDetails(0, ALoginAccount::current()->getRegUserName(), QString(), QString(), QString(),
                                 nullptr);
    return substitute;
}

bool CUserManager::iAmInboxUser() const
{
    const CUserAddress self = getSelf();
    return self.isInboxUser() && !self.isMasterUser();
}

bool CUserManager::iAmMasterUser() const
{
    return getSelf().isMasterUser();
}

QString CUserManager::getUserDisplayName(const QString& userRegName, const QString& email) const
{
    if (userRegName.isEmpty())
        return email;
    CUserAddress entry;
    {
        QMutexLocker locker(&m_Mutex);
        for (const CUserAddress& candidate : m_AddressBook) {
            if (candidate.getUserRegName() == userRegName) {
                entry = candidate;
                break;
            }
        }
    }
    if (entry.getID() != 0)
        return entry.getDisplayName();
    if (!email.isEmpty() && CUserAddress::isMagicName(userRegName))
        return email;
    return userRegName;
}

// ---- Members of a Space ----------------------------------------------------------------------

bool CUserManager::getUserNameByID(quint32 spaceID, quint32 userID, QString& name) const
{
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space)
        return false;
    const CSpaceUser* user = space->getUser(userID);
    if (!user)
        return false;
    name = user->getUserName();
    return true;
}

bool CUserManager::getUserStatusByID(quint32 spaceID, quint32 userID, CSpaceUser::UStatus& status) const
{
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space)
        return false;
    const CSpaceUser* user = space->getUser(userID);
    if (!user)
        return false;
    status = user->getUserStatus();
    return true;
}

bool CUserManager::getUserIDByUserName(quint32 spaceID, const QString& userRegName, quint32& userID) const
{
    userID = 0;
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space)
        return false;
    const CSpaceUser* user = space->getUserByUserName(userRegName);
    if (!user)
        return false;
    userID = user->getUserID();
    return true;
}

bool CUserManager::getUserRightsFlag(quint32 spaceID, quint32 userID, quint32& rights, bool ownerIsAdmin) const
{
    rights = 0;
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space)
        return false;
    const CSpaceUser* user = space->getUser(userID);
    if (!user)
        return false;
    rights = uint(user->getUserRights(space->getSpaceOwner(), ownerIsAdmin));
    return true;
}

bool CUserManager::getUserIDByDeviceID(quint32 spaceID, quint32 deviceID, quint32& userID) const
{
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space) {
        klPrintAssert("!space.isNull()", __FILE__, __LINE__);
        return false;
    }
    const CSpaceUser* user = space->getUserByDeviceID(deviceID);
    if (!user)
        return false;
    userID = user->getUserID();
    return true;
}

CUserAddress CUserManager::getAddressByDeviceID(quint32 spaceID, quint32 deviceID) const
{
    quint32 addressID = 0;
    {
        CHeldSpace space(spaceID, CSpace::LK_None);
        if (!space)
            return CUserAddress();
        const CSpaceUser* user = space->getUserByDeviceID(deviceID);
        if (!user)
            return CUserAddress();
        addressID = user->getAddressID();
    }
    if (addressID == 0)
        return CUserAddress();
    return getAddress(addressID);
}

QString CUserManager::getFullNameByID(quint32 spaceID, quint32 userID) const
{
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space)
        return QString();
    const CSpaceUser* user = space->getUser(userID);
    return user ? user->getDisplayName(spaceID) : QString();
}

QString CUserManager::getFullNameByDeviceID(quint32 spaceID, quint32 deviceID) const
{
    if (deviceID == 0)
        return QString();
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space)
        return QString();
    CMember member;
    if (!space->getMemberByDeviceID(deviceID, member) || !member.isValid())
        return QString();
    const CSpaceUser* user = space->getUser(member.getUserID());
    return user ? user->getDisplayName(spaceID) : QString();
}

QString CUserManager::getFullNameByRegName(quint32 spaceID, const QString& userRegName) const
{
    {
        CHeldSpace space(spaceID, CSpace::LK_Read);
        if (!space)
            return QString();
        if (const CSpaceUser* user = space->getUserByUserName(userRegName))
            return user->getDisplayName(spaceID);
    }
    return getUserDisplayName(userRegName, QString());
}

namespace {

// The device with a global ID (cut at a NUL) among a held Space's users.
CUserDevice* findDevice(const CSpace* space, const QByteArray& globalID)
{
    const int end = globalID.indexOf('\0');
    const QString id = QString::fromLatin1(end < 0 ? globalID : globalID.left(end));
    const QMap<quint32, CSpaceUser*> users = space->getUsers();
    for (const CSpaceUser* user : users) {
        if (CUserDevice* found = user->getDeviceByGlobalID(id))
            return found;
    }
    return nullptr;
}

} // namespace

bool CUserManager::getDeviceByGlobalID(quint32 spaceID, const QByteArray& globalID, CUserDevice*& device) const
{
    CHeldSpace space(spaceID, CSpace::LK_Read);
    device = space ? findDevice(space.data(), globalID) : nullptr;
    return device != nullptr;
}

bool CUserManager::getUserNameByGlobalDeviceID(quint32 spaceID, const QString& deviceGlobalID, QString& userName)
{
    // Both steps under one hold of the Space, so the device cannot go between
    // them; and without asking the Space manager again while the Space is
    // locked, which would take the manager's lock after a Space's, against
    // the order in which the manager takes them.
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space)
        return false;
    const CUserDevice* device = findDevice(space.data(), deviceGlobalID.toLatin1());
    if (!device)
        return false;
    const CSpaceUser* user = space->getUser(device->getUserID());
    if (!user)
        return false;
    userName = user->getUserName();
    return true;
}

bool CUserManager::getAllUserNamesBySpaceID(quint32 spaceID, QList<SUserAndRegServer>& list, bool activeOnly) const
{
    CHeldSpace space(spaceID, CSpace::LK_Read);
    if (!space)
        return false;
    const QMap<quint32, CSpaceUser*> users = space->getUsers();
    for (const CSpaceUser* user : users) {
        if (activeOnly && user->getUserStatus() != CSpaceUser::U_ACTIVE)
            continue;
        list.append(SUserAndRegServer{user->getUserName(), user->getRegServerName()});
    }
    return true;
}

CSpaceUser* CUserManager::getEmailUser(const CSpace* space, const QString& email, quint32& rights) const
{
    if (!space)
        return nullptr;
    CSpaceUser* user = space->getEmailUser(email);
    if (!user)
        return nullptr;
    const CSpaceUser::UStatus status = user->getUserStatus();
    if (status != CSpaceUser::U_INVITED_NOT_REGISTERED && status != CSpaceUser::U_KICKED) {
        klPrintAssert("(email_user->getUserStatus() == CSpaceUser::U_INVITED_NOT_REGISTERED) || "
                      "(email_user->getUserStatus() == CSpaceUser::U_KICKED)",
                      __FILE__, __LINE__);
    }
    if (status > CSpaceUser::U_INVITED)
        return nullptr;
    rights = uint(user->getUserRights(space->getSpaceOwner(), true));
    return user;
}

// ---- Across all Spaces -----------------------------------------------------------------------

QSet<quint32> CUserManager::getUserIDsByAddressID(quint32 addressID) const
{
    QSet<quint32> ids;
    forEachSpace([&](CSpace* space) {
        if (const CSpaceUser* user = space->getUserByAddressID(addressID))
            ids.insert(user->getUserID());
    });
    return ids;
}

void CUserManager::getFullNames(QStringList& names, quint32 addressID) const
{
    forEachSpace([&](CSpace* space) {
        const CSpaceUser* user = space->getUserByAddressID(addressID);
        if (!user)
            return;
        const QString name = user->getMemberFullName();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    });
}

QSet<int> CUserManager::getMemberIconKinds(quint32 addressID) const
{
    QSet<int> kinds;
    forEachSpace([&](CSpace* space) {
        const CSpaceUser* user = space->getUserByAddressID(addressID);
        if (!user || !isInSpace(user->getUserStatus()))
            return;
        switch (user->getUserStatus()) {
        case CSpaceUser::U_INVITED_NOT_REGISTERED:
            kinds.insert(CUserAddress::I_EmailOnly);
            break;
        case CSpaceUser::U_INVITED:
            kinds.insert(CUserAddress::I_Invited);
            break;
        default:
            kinds.insert(CUserAddress::I_Member);
            break;
        }
    });
    return kinds;
}

// ---- Changes ---------------------------------------------------------------------------------

void CUserManager::updateAddressFlag(quint32 addressID, CUserAddress::AFlags flags, bool set)
{
    if (addressID == 0) {
        klPrintAssert("addressID", __FILE__, __LINE__);
        return;
    }
    bool changed = false;
    {
        CDatabaseLock database;
        QMutexLocker locker(&m_Mutex);
        auto it = m_AddressBook.find(addressID);
        if (it != m_AddressBook.end()) {
            const CUserAddress::AFlags wanted = set ? (it->getFlags() | flags) : (it->getFlags() & ~flags);
            changed = it->updateAddressFlag(wanted, true);
        }
    }
    if (changed)
        emit doAddressUpdated(addressID);
}

bool CUserManager::makeAllVisible(quint32 spaceID)
{
    QList<quint32> addressIDs;
    {
        CHeldSpace space(spaceID, CSpace::LK_None);
        if (!space)
            return false;
        const QMap<quint32, CSpaceUser*> users = space->getUsers();
        for (const CSpaceUser* user : users) {
            if (user->getAddressID() != 0 && isInSpace(user->getUserStatus()))
                addressIDs.append(user->getAddressID());
        }
    }
    for (quint32 addressID : addressIDs)
        updateAddressFlag(addressID, CUserAddress::A_Invisible, false);
    return true;
}

bool CUserManager::setAddressFlagsToCheck()
{
    CDatabaseLock database;
    QMutexLocker locker(&m_Mutex);
    for (CUserAddress& entry : m_AddressBook) {
        if (!entry.getFlags().testFlag(CUserAddress::A_Invisible))
            entry.updateAddressFlag(entry.getFlags() | CUserAddress::A_CheckForModification, false);
    }
    return CDBAPI().updateAddressSetToCheck(ALoginAccount::current()->getRegistrationID());
}

void CUserManager::backupUsers()
{
    CSettings* settings = CSettings::instance();
    if (!settings || !settings->getSettingAsBool(CSetting::PerformBackup))
        return;
    CBackup().backupSpacesAndServers(false, CParcelList());
}

// ---- The default user manager service ----------------------------------------------------------

namespace {

CUserManager* processUserManager()
{
    return CUserManager::isDestroyed() ? nullptr : CUserManager::instance();
}

} // namespace

bool CProcessUserManager::makeAllVisible(quint32 spaceID)
{
    CUserManager* users = processUserManager();
    return users ? users->makeAllVisible(spaceID) : true;
}

bool CProcessUserManager::addLocalUser(quint32 spaceID, const QDateTime& joinTime, CRightMap::ERightFlags rights,
                                       bool newSpace, quint32& userID)
{
    userID = 0;
    CUserManager* users = processUserManager();
    return users && users->addLocalUser(spaceID, joinTime, rights, newSpace, userID);
}

bool CProcessUserManager::getUserNameByGlobalDeviceID(quint32 spaceID, const QString& deviceGlobalID,
                                                      QString& userName)
{
    CUserManager* users = processUserManager();
    return users && users->getUserNameByGlobalDeviceID(spaceID, deviceGlobalID, userName);
}

quint32 CProcessUserManager::getSelfAddressID() const
{
    CUserManager* users = processUserManager();
    return users ? users->getSelfAddressID() : 0;
}

quint32 CProcessUserManager::getAddressBook(const QString& userRegName, const QString& email)
{
    CUserManager* users = processUserManager();
    return users ? users->getAddressBook(userRegName, email) : 0;
}

bool CProcessUserManager::lookUpUser(const QString& userName, quint32& addressID)
{
    addressID = 0;
    CUserManager* users = processUserManager();
    return users && users->lookUpUser(userName, addressID);
}

bool CProcessUserManager::updateAddressBook(const QString& userRegName, const QString& regServerName,
                                            const QString& email, const QString& minimumClientVersion, int policy,
                                            quint32& id, bool& changed)
{
    id = 0;
    changed = false;
    CUserManager* users = processUserManager();
    return users &&
           users->updateAddressBook(userRegName, regServerName, email, minimumClientVersion, policy, id, changed);
}

CVersionNumber CProcessUserManager::getMinimumClientVersionNumber(const QList<quint32>& addressIDs)
{
    CUserManager* users = processUserManager();
    return users ? users->getMinimumClientVersionNumber(addressIDs) : CVersionNumber::s_Empty;
}

QList<quint32> CProcessUserManager::getAllAddressIDs()
{
    CUserManager* users = processUserManager();
    return users ? users->getAllAddressIDs() : QList<quint32>();
}

CUserAddress CProcessUserManager::getAddress(quint32 addressID) const
{
    CUserManager* users = processUserManager();
    return users && addressID ? users->getAddress(addressID) : CUserAddress();
}
