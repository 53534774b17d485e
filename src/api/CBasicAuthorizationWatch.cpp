#include "api/CBasicAuthorizationWatch.h"

#include "RegServerCom/CRegServer.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QRandomGenerator>

KL_DEFINE_SINGLETON(CBasicAuthorizationWatch, klBasicAuthorizationWatch)

namespace {

QByteArray basicWatchSalt()
{
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), salt.size() / 4);
    return salt;
}

} // namespace

CBasicAuthorizationWatch::CBasicAuthorizationWatch()
    : m_Salt(basicWatchSalt())
{
    // Direct: the count has moved by the time the change returns, before
    // the server's thread writes another frame.
    bool ok = true;
    if (CSettings* settings = CSettings::instance()) {
        ok = bool(connect(settings, &CSettings::settingChanged, this,
                          [this](int id) {
                              if (id == CSetting::HttpApiPassword)
                                  refresh();
                          },
                          Qt::DirectConnection));
        ok = bool(connect(settings, &CSettings::settingsReset, this, [this]() { refresh(); }, Qt::DirectConnection)) &&
             ok;
    }
    if (CRegServer* account = CKernel::sRegServer()) {
        ok = bool(connect(account, &CRegServer::doRegistrationStatusChanged, this, [this]() { refresh(); },
                          Qt::DirectConnection)) &&
             ok;
        ok = bool(connect(account, &CRegServer::passwordChanged, this, [this]() { refresh(); },
                          Qt::DirectConnection)) &&
             ok;
    }
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    refresh();
}

QByteArray CBasicAuthorizationWatch::digest(const QByteArray& text) const
{
    return QCryptographicHash::hash(m_Salt + text, QCryptographicHash::Sha256);
}

void CBasicAuthorizationWatch::refresh()
{
    CSettings* settings = CSettings::instance();
    CRegServer* account = CKernel::sRegServer();
    QMutexLocker lock(&m_Mutex);
    const QString setting = settings ? settings->getSettingAsString(CSetting::HttpApiPassword) : QString();
    // The names are compared without regard to case by the check.
    const QByteArray names = account ? (account->getRegUserName().toLower() + QLatin1Char('\n') +
                                        account->getLoginName().toLower())
                                           .toUtf8()
                                     : QByteArray();
    const QByteArray settingDigest = digest(setting.toUtf8());
    const QByteArray namesDigest = digest(names);
    const QByteArray passwordDigest = digest(account ? account->getLocalUserPasswordMD5().toUtf8() : QByteArray());
    const bool loggedIn = account && !account->isLoginRequired(false);

    // A log-in is no change: a stream opened while logged out goes on.
    const bool settingSide =
        settingDigest != m_SettingDigest || namesDigest != m_NamesDigest || (m_LoggedIn && !loggedIn);
    const bool accountSide = passwordDigest != m_PasswordDigest;
    if (settingSide)
        ++m_SettingChanges;
    if (settingSide || accountSide)
        ++m_AnyChanges;
    m_SettingDigest = settingDigest;
    m_NamesDigest = namesDigest;
    m_PasswordDigest = passwordDigest;
    m_LoggedIn = loggedIn;
    m_AccountPasswordMode = setting.isEmpty() || setting == QLatin1String("*");
}

CBasicAuthorizationWatch::Stamp CBasicAuthorizationWatch::stamp()
{
    // Looked at again first: what changed before the stream opened is no
    // change for it.
    refresh();
    QMutexLocker lock(&m_Mutex);
    Stamp stamp;
    stamp.m_AccountPassword = m_AccountPasswordMode;
    stamp.m_Changes = m_AccountPasswordMode ? m_AnyChanges.load() : m_SettingChanges.load();
    stamp.m_Valid = true;
    return stamp;
}

bool CBasicAuthorizationWatch::holds(const Stamp& stamp) const
{
    if (!stamp.m_Valid)
        return false;
    return (stamp.m_AccountPassword ? m_AnyChanges.load() : m_SettingChanges.load()) == stamp.m_Changes;
}
