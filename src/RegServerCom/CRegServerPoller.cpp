// The poller and the scheduling of the registration client's tasks: one
// poll reads the account's orders and this device's messages from the
// server (getMessage), applies the orders and hands every message to the
// received-message handling; a message is deleted at the server only once
// it was stored or refused. Orders that destroy or expose (wipe-out, log
// level) count only from a reply over HTTPS whose certificate was
// verified: the default server addresses are plain http, and anyone on the
// path could otherwise wipe the device.
#include "RegServerCom/CRegServerPollerTask.h"

#include "IniFile/CXMLReader.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CWipeOutTask.h"
#include "core/CSpaceManager.h"
#include "cryptography/CSErrorBuffer.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/DUDE.h"
#include "kernel/CGlobal.h"
#include "kernel/CLog.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include <QDomElement>
#include <QMutexLocker>

#include <algorithm>

namespace {

CSettings* settingsOrNull()
{
    return CSettings::instance();
}

qint64 pollerSettingInt(CSetting::ID id, qint64 fallback)
{
    CSettings* settings = settingsOrNull();
    return settings ? settings->getSettingAsInt(id) : fallback;
}

bool settingBool(CSetting::ID id)
{
    CSettings* settings = settingsOrNull();
    return settings && settings->getSettingAsBool(id);
}

} // namespace

// ---- The task -----------------------------------------------------------------------

CRegServerPollerTask::CRegServerPollerTask()
    : CRegServerTask(T_RegServerPoller, QStringLiteral("RegServerPoller"),
                     QStringLiteral("Reads messages and orders from the registration server"))
{
}

bool CRegServerPollerTask::isRunnable(bool checkExpiry, bool inPerform)
{
    if (!CRegServerTask::isRunnable(checkExpiry, inPerform))
        return false;
    // A device the server has not registered, or whose login failed, has
    // nothing to ask; a wiped device keeps polling to learn of the order.
    return CKernel::sRegServer()->hasRegistrationStatus(CRegServer::S_LoggedIn, CRegServer::S_UserDisabled,
                                                        CRegServer::S_OnceOffLogin, CRegServer::S_DeviceWipedOut);
}

void CRegServerPollerTask::performTask()
{
    if (!isRunnable(false, true))
        return;
    CRegServer* client = CKernel::sRegServer();
    client->pollRegServer();
    if (isRunnable(false, true) && !client->isDeviceWipedOut())
        schedule(quint64(client->nextPollDelay()));
}

qint64 CRegServerPollerTask::pollDelay(qint64 pollInterval, qint64 backgroundFactor, bool inBackground,
                                       qint64 minimumSeconds, int failures)
{
    qint64 seconds = std::max<qint64>(pollInterval, minimumSeconds);
    if (inBackground)
        seconds *= std::max<qint64>(backgroundFactor, 1);
    if (failures > 0)
        seconds <<= std::min(failures, 4);
    seconds = std::min<qint64>(std::max<qint64>(seconds, 10), 86400);
    return seconds * 1000;
}

// ---- The client's side ------------------------------------------------------------------

CRegServerPollerTask* CRegServer::pollerTask()
{
    QMutexLocker lock(&m_StateMutex);
    if (!m_Poller)
        m_Poller = std::unique_ptr<CRegServerPollerTask, void (*)(CRegServerPollerTask*)>(
            CTask::create<CRegServerPollerTask>(), [](CRegServerPollerTask* task) { delete task; });
    return m_Poller.get();
}

void CRegServer::forgetMessagePosition()
{
    QMutexLocker lock(&m_StateMutex);
    m_LastMessageID = 0;
}

qint64 CRegServer::nextPollDelay() const
{
    return CRegServerPollerTask::pollDelay(pollerSettingInt(CSetting::PollInterval, 60),
                                           pollerSettingInt(CSetting::BackgroundPollFactor, 5), isInBackground(),
                                           m_MinPollSeconds.load(), m_PollFailures.load());
}

void CRegServer::scheduleRegServerPollerAsap(bool manual)
{
    CRegServerPollerTask* task = pollerTask();
    if (!task->isSchedulable())
        return;
    task->scheduleAsap(manual);
}

void CRegServer::justWentOnline()
{
    auto toggle = [](CTask* task) {
        if (!task)
            return;
        if (task->isSchedulable() && task->isRunnable(false, false))
            task->scheduleAsap(false);
        else
            task->unschedule();
    };
    toggle(registrationTask(CTask::T_SetUserInfo));
    toggle(registrationTask(CTask::T_InvitationSender));
    toggle(registrationTask(CTask::T_SendMessage));
    toggle(pollerTask());
    if (isRegRepoRunnable())
        scheduleRegRepoAsap();
    else if (CTask* repository = registrationTask(CTask::T_RegRepo))
        repository->unschedule();
}

bool CRegServer::isRegRepoRunnable() const
{
    // The key repository needs the account's secret: a logged-in account
    // whose once-off login for the repository is not pending.
    return getRegistrationStatus() == S_LoggedIn && !(m_OnceOffLogin.load() & OOL_RegRepo) &&
           CTask::getTasksMayStart() && settingBool(CSetting::EnableKeyRepository);
}

void CRegServer::scheduleRegRepoAsap()
{
    CTask* task = registrationTask(CTask::T_RegRepo);
    if (!task) {
        // The key repository comes later; its work is done as far as this
        // client knows.
        emit regRepoWorkDone();
        return;
    }
    if (task->isSchedulable())
        task->scheduleAsap(false);
}

int CRegServer::ignoredOrders() const
{
    return m_IgnoredOrders.load();
}

void CRegServer::connectClientSignals()
{
    if (m_SignalsConnected.exchange(true))
        return;
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board)
        return;
    bool ok = true;
    ok &= bool(connect(this, &CRegServer::doRegistrationStatusChanged, board,
                       &CSwitchBoard::doRegistrationStatusChanged, Qt::QueuedConnection));
    ok &= bool(connect(this, &CRegServer::doUpdateAvailableChanged, board, &CSwitchBoard::doUpdateAvailableChanged,
                       Qt::QueuedConnection));
    ok &= bool(connect(this, &CRegServer::doClientVersionExpired, board, &CSwitchBoard::doClientVersionExpired,
                       Qt::QueuedConnection));
    ok &= bool(
        connect(this, &CRegServer::doDeviceWipeOut, board, &CSwitchBoard::doDeviceWipeOut, Qt::QueuedConnection));
    ok &= bool(connect(this, &CRegServer::doGotNewInvitation, board, &CSwitchBoard::doGotNewInvitation,
                       Qt::QueuedConnection));
    ok &= bool(connect(this, &CRegServer::doDepotChanged, board, &CSwitchBoard::doDepotChanged, Qt::QueuedConnection));
    ok &= bool(connect(this, &CRegServer::doSpaceDeletedOnServer, board, &CSwitchBoard::doSpaceDeletedOnServer,
                       Qt::QueuedConnection));
    ok &= bool(connect(board, &CSwitchBoard::doGetPreLoginSettingsForChangedRegistrationStatus, this,
                       [this]() { emit doRegistrationStatusChanged(); }, Qt::QueuedConnection));
    if (!ok)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

bool CRegServer::pollRegServer()
{
    // A copied installation is not the device its data names: a poll in
    // that device's name would take in the other installation's messages.
    if (isInstallationCopied())
        return false;
    CRegistration registration(static_cast<CRegistrationData*>(this));
    QString platform;
    if (CSettings* settings = settingsOrNull())
        platform = settings->getPlatform(nullptr, nullptr);
    CRegResult::Code code = CRegResult::eRegOK;
    quint32 lastMessageID = 0;
    {
        QMutexLocker lock(&m_StateMutex);
        lastMessageID = m_LastMessageID;
    }
    const QString reply = registration.recieve(getDistributor(), QString(), platform, int(lastMessageID), code);
    CXMLReader reader;
    if (code == CRegResult::eRegOK && !reader.loadInXMLByString(reply))
        code = CRegResult::eRegInvalidReply;
    if (code != CRegResult::eRegOK) {
        ++m_PollFailures;
        CPhrase phrase;
        handleRegServerStatus(code, QString(), phrase, true, PT_Password);
        KL_WARNING << "Registration server poll failed:" << int(code);
        return false;
    }
    m_PollFailures.store(0);
    m_PingDone.store(true);

    // Validated HTTPS: the transport refuses a certificate it cannot verify
    // unless the user told it to ignore such errors.
    CSettings* settings = settingsOrNull();
    const bool ignoringSslErrors = settings && settings->getSettingAsBool(CSetting::IgnoreSslErrors);
    const bool authenticated =
        registration.access().getURL().getScheme() == QLatin1String("https") && !ignoringSslErrors;
    applyPollOrders(reader, authenticated);
    if (isDeviceWipedOut())
        return true;

    QDomDocument document = reader.getDocument();
    const QDomNodeList items = document.elementsByTagName(QStringLiteral("item"));
    const QString ownKey = QStringLiteral("%1::%2").arg(getRegServerDeviceID()).arg(getRegServerName());
    bool prefixDeleted = true;
    quint32 newLast = lastMessageID;
    for (int i = 0; i < items.size() && CTask::isApplicationRunning(); ++i) {
        const QDomElement item = items.at(i).toElement();
        auto text = [&item](const char* name) { return item.firstChildElement(QLatin1String(name)).text(); };
        SReceivedMessage message;
        message.m_ID = text("msgid").toUInt();
        message.m_Kind = text("kind");
        message.m_Type = text("mtype");
        message.m_SpaceHash = text("spacehash");
        message.m_SenderDevice = text("senderdevice").toULongLong();
        message.m_SenderUser = text("senderuser");
        message.m_SenderServer = text("senderserver");
        message.m_Time = QDateTime::fromSecsSinceEpoch(text("time").toLongLong(), Qt::UTC);
        if (message.m_ID == 0)
            continue;
        bool stored = false;
        const QByteArray data = text("data").toLatin1();
        DUDE dude;
        // Only this device's own key may open a message to it.
        dude.setAcceptedOwners(QStringList{ownKey});
        const QByteArray plain = dude.decrypt(CTask::isApplicationRunning, data, CDUDESecrets::keyPassPhrase());
        bool done = false;
        if (plain.isEmpty()) {
            // Not for this device's keys: it never will be.
            KL_WARNING << "Registration message" << message.m_ID << "of type" << message.m_Type
                       << "does not decrypt, refused:" << dude.getError()->getCode()
                       << QString::fromUtf8(dude.getError()->getMessage());
            done = true;
        } else {
            message.m_Text = QString::fromUtf8(plain);
            done = handleReceivedMessage(message, stored);
        }
        if (!done) {
            prefixDeleted = false;
            continue;
        }
        if (registration.deleteMessage(message.m_ID) != CRegResult::eRegOK) {
            KL_WARNING << "Registration message" << message.m_ID << "handled, not yet deleted";
            prefixDeleted = false;
            continue;
        }
        if (prefixDeleted)
            newLast = std::max(newLast, message.m_ID);
    }
    {
        QMutexLocker lock(&m_StateMutex);
        m_LastMessageID = newLast;
    }
    return true;
}

void CRegServer::applyPollOrders(CXMLReader& reader, bool authenticated)
{
    const int update = int(reader.getIntValue(QStringLiteral("updateavailable"), 0));
    if (m_UpdateAvailable.exchange(update) != update)
        emit doUpdateAvailableChanged();
    const bool expired = reader.getIntValue(QStringLiteral("versionexpired"), 0) != 0;
    if (m_VersionExpired.exchange(expired) != expired && expired)
        emit doClientVersionExpired();
    m_MinPollSeconds.store(std::max(0, reader.getIntValue(QStringLiteral("minpollinterval"), 0)));

    bool changed = false;
    const bool disabled = reader.getIntValue(QStringLiteral("userdisabled"), 0) != 0;
    if (disabled != isUserDisabled()) {
        setUserDisabled(disabled);
        changed = true;
    }
    const QString confirmed = reader.getStringValue(QStringLiteral("confirmedemail"), QString());
    QString ownConfirmed;
    getRegEmail(&ownConfirmed);
    if (!confirmed.isEmpty() && confirmed != ownConfirmed) {
        setRegEmail(confirmed);
        changed = true;
    }

    const bool wipeOut = reader.getIntValue(QStringLiteral("wipeout"), 0) != 0;
    const QString logLevel = reader.getStringValue(QStringLiteral("loglevel"), QString());
    if ((wipeOut || !logLevel.isEmpty()) && !authenticated) {
        ++m_IgnoredOrders;
        KL_CRITICAL << "Registration server order ignored: the reply came over no verified HTTPS"
                    << (wipeOut ? "(wipe-out)" : "(log level)");
    } else if (!logLevel.isEmpty()) {
        // Through the origin checks of the server's own settings.
        if (CSettings* settings = settingsOrNull())
            settings->initSetting(settings->getSettingKey(CSetting::LogLevel), true, logLevel, true, true,
                                  CSetting::RegistrationServer);
    }
    if (changed) {
        gatesChanged();
        if (getRegistrationID() != 0 && !saveRegistrationData(false))
            KL_CRITICAL << "Unable to save the account's state";
        emit doRegistrationStatusChanged();
        loginStatusChanged();
    }
    if (wipeOut && authenticated && !isDeviceWipedOut())
        handleWipeOut();
}

void CRegServer::handleWipeOut()
{
    KL_CRITICAL << "The registration server ordered this device wiped out";
    setDeviceWipedOut(true);
    gatesChanged();
    if (getRegistrationID() != 0 && !saveRegistrationData(false))
        KL_CRITICAL << "Unable to save the wipe-out order";
    CTask::unscheduleAllTasks();
    if (CKernel::isSpaceManagerInitialized())
        CKernel::sSpaceManager()->shutdownWatcher(false);
    emit doDeviceWipeOut();
    emit doRegistrationStatusChanged();
    CWipeOutTask::processWipeOut(getRegistrationID());
}
