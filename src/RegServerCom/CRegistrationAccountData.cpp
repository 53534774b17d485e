// The account record as the login dialog, the ping and the profile pages
// change it: choosing among the accounts stored on this device, the
// pre-login data of the next pre-login, and the own profile with its
// picture.
#include "RegServerCom/CRegistrationData.h"

#include "RegServerCom/CPublicUserData.h"
#include "core/CGlobalIDGenerator.h"
#include "core/CUserProfile.h"
#include "db/CDBAPI.h"
#include "db/CDBLog.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "kernel/CGlobal.h"
#include "kernel/CPhrase.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMutexLocker>

#include <functional>

namespace {

CDBLog ownProfileActivity(CDBLogType::LogType type, const QString* oldValue, const QString* newValue)
{
    CDBLog entry;
    entry.setTimestamp(QDateTime::currentDateTimeUtc());
    entry.setType(type);
    entry.setFlags(CDBLogFlags::LF_Local);
    if (oldValue)
        entry.setDetailString(0, *oldValue);
    if (newValue)
        entry.setDetailString(1, *newValue);
    return entry;
}

// A name for a new picture file: a fresh global ID, as a plain file name.
QString newPictureID()
{
    QByteArray id;
    if (CGlobalIDGenerator* generator = CGlobalIDGenerator::instance())
        id = generator->createGlobalID();
    QString name = QString::fromLatin1(id);
    if (!CPublicUserData::isPictureFileName(name))
        name = QString::fromLatin1(QCryptographicHash::hash(id + QByteArray::number(QDateTime::currentMSecsSinceEpoch()),
                                                            QCryptographicHash::Sha256)
                                       .toHex()
                                       .left(32));
    return name;
}

} // namespace

// ---- Pre-login data and the stored accounts ----------------------------------------------

void CRegistrationData::setPreLoginRegData(const QString& distributor, const QString& clientSettings,
                                           const QByteArray& serverList, const QString& registrationServer,
                                           const QString& reason)
{
    KL_INFO << "New pre-login data" << reason << distributor << registrationServer;
    {
        QMutexLocker lock(&m_ListMutex);
        m_PreLoginDistCode = distributor;
        m_PreLoginRegServerName = registrationServer;
        m_PreLoginRegServerList = serverList;
    }
    // Without an account the record is the pre-login state itself.
    if (getRegUserName().isEmpty()) {
        setDistributor(distributor);
        setRegServerName(registrationServer);
        setPreLoginSettings(clientSettings);
    }
    preLoginDataChanged();
}

bool CRegistrationData::selectUserName(QString userName, CPhrase& error, bool* loginRequired)
{
    error.clear();
    userName = userName.trimmed();
    const auto required = [this]() {
        return getRegServerDeviceID() == 0 || getLocalUserPasswordMD5().isEmpty() || isPasswordWrong() ||
               isLoginExpired();
    };
    if (!userName.isEmpty() && getRegistrationID() != 0 &&
        (getRegUserName().compare(userName, Qt::CaseInsensitive) == 0 ||
         getRegEmail().compare(userName, Qt::CaseInsensitive) == 0)) {
        if (loginRequired)
            *loginRequired = required();
        return true;
    }
    unsigned int found = 0;
    if (!userName.isEmpty()) {
        CDBAPI api;
        CDBQuery query = api.getRegistrationByUserName(userName);
        if (query.next()) {
            found = query.valueAsUInt(QStringLiteral("ID"), nullptr, true);
            clearRecord();
            if (!loadRegDataFromQuery(query, error)) {
                // The row does not open: the record stays empty, at the
                // pre-login state, and the user logs in again.
                found = 0;
            } else {
                setLoadedRegistrationID(found);
                api.setCurrentLogin(found);
            }
        }
    }
    if (found == 0) {
        setRegistrationID(0);
        resetPreLoginRegData();
        if (loginRequired)
            *loginRequired = true;
        return false;
    }
    if (loginRequired)
        *loginRequired = required();
    return true;
}

// ---- Own profile -----------------------------------------------------------------------------

bool CRegistrationData::saveProfileData(const CUserProfile& profile)
{
    struct Field
    {
        QString value;
        QString (CLoginData::*get)() const;
        std::function<void(const QString&)> set;
        CDBLogType::LogType type;
    };
    const Field fields[] = {
        {profile.getFullName(), &CLoginData::getFullName, [this](const QString& v) { setFullName(v); },
         CDBLogType::LT_UserProfileUserNameChanged},
        {profile.getEmail(), &CLoginData::getProfileEmail, [this](const QString& v) { setProfileEmail(v); },
         CDBLogType::LT_UserProfileEmailChanged},
        {profile.getPhone(), &CLoginData::getPhone, [this](const QString& v) { setPhone(v); },
         CDBLogType::LT_UserProfilePhoneChanged},
        {profile.getMobile(), &CLoginData::getMobile, [this](const QString& v) { setMobile(v); },
         CDBLogType::LT_UserProfileMobileChanged},
        {profile.getNotes(), &CLoginData::getProfileNotes, [this](const QString& v) { setProfileNotes(v); },
         CDBLogType::LT_UserProfileNotesChanged},
    };
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    beginTransaction();
    QList<CDBLog> activities;
    for (const Field& field : fields) {
        if (field.value.isEmpty())
            continue;
        const QString before = (this->*field.get)();
        field.set(field.value);
        const QString after = (this->*field.get)();
        if (after != before)
            activities.append(ownProfileActivity(field.type, &before, &after));
    }
    if (activities.isEmpty()) {
        commitTransaction();
        return true;
    }
    bool ok = true;
    for (CDBLog& activity : activities)
        ok = ok && activity.insert();
    ok = ok && saveRegistrationData(false) && guard.commit();
    if (!ok) {
        // Neither the record nor the database keep half of the change.
        rollbackTransaction();
        guard.rollback();
        KL_CRITICAL << "Unable to save the profile";
        return false;
    }
    commitTransaction();
    profileChanged();
    return true;
}

bool CRegistrationData::setProfilePicture(const QByteArray& picture)
{
    const QString oldID = getProfilePicureID();
    QString newID;
    if (!picture.isEmpty()) {
        newID = newPictureID();
        if (!CPublicUserData::writeProfilePicture(newID, picture)) {
            KL_CRITICAL << "Unable to write the profile picture";
            return false;
        }
    }
    CDBTransactionGuard guard;
    bool ok = guard.begin();
    beginTransaction();
    if (ok) {
        setProfilePictureID(newID);
        CDBLog activity = ownProfileActivity(CDBLogType::LT_UserProfilePictureChanged, nullptr, nullptr);
        ok = saveRegistrationData(false) && activity.insert() && guard.commit();
    }
    if (!ok) {
        rollbackTransaction();
        guard.rollback();
        CPublicUserData::deleteProfilePicture(newID);
        KL_CRITICAL << "Unable to store the profile picture";
        return false;
    }
    commitTransaction();
    if (oldID != newID)
        CPublicUserData::deleteProfilePicture(oldID);
    profileChanged();
    return true;
}

QByteArray CRegistrationData::getProfilePicture() const
{
    return CPublicUserData::readProfilePicture(getProfilePicureID());
}
