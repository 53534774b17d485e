#include "app/CStartUp.h"

#include "IniFile/CIniFile.h"
#include "IniFile/CIniFileSettings.h"
#include "IniFile/CVersionNumber.h"
#include "RegServerCom/CRegServer.h"
#include "api/CListingBuilds.h"
#include "app/CDataBaseStart.h"
#include "app/CTranslations.h"
#include "core/CActivities.h"
#include "core/CAppDataManager.h"
#include "core/CBackup.h"
#include "core/CDiskFreeSpaceCheck.h"
#include "core/CGuiVersionStatusCache.h"
#include "core/CMemoryTrim.h"
#include "core/CNotificationManager.h"
#include "core/CNetworkState.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "core/CTaskManager.h"
#include "core/CTrashStatusCache.h"
#include "core/CUserManager.h"
#include "cryptography/CSAES.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "fs/CDir.h"
#include "fs/CFSFilter.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "fs/CPrivateDataFolder.h"
#include "kernel/CGlobal.h"
#include "kernel/CLog.h"
#include "kernel/CPhrase.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"
#include "misc/QtLockedFile.h"
#include "transfer/CHTTPImpl.h"
#include "transfer/CHosting.h"
#include "transfer/CNetworkSettings.h"
#include "transfer/CTransferManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <cstdio>

#include <openssl/crypto.h>
#include <quazip.h>

CStartUp* CStartUp::s_Self = nullptr;

namespace {

const QString kLockFileName = QStringLiteral(".lock");

CPath lockFileIn(const CPath& folder)
{
    CPath file = folder;
    file.append(CPath(kLockFileName));
    return file;
}

// The steps whose services come later: the address book, the transfer
// manager, the network settings and the activity feed. Until each exists its
// steps do nothing and fail nothing.

// The built-in files first; a language without a file gets English.
bool installTranslation(const QLocale& wanted)
{
    CTranslations* translations = CTranslations::instance();
    if (!translations)
        return false;
    translations->setAppPrefix(QStringLiteral("application_"));
    translations->setQtPrefix(QStringLiteral("qt_"));
    translations->setSuffix(QStringLiteral(".qm"));
    translations->addSearchPath(CPath(QStringLiteral(":/translations/Translations")));
    return translations->installTranslation(wanted, QLocale(QLocale::English, QLocale::AnyCountry));
}
// The registration client is made here, on the kernel thread; the outcome of
// the import does not stop the boot.
void importDeviceKeyFile()
{
    CKernel::sRegServer();
    CRegServer::importDUDEKeyFromFile();
}
// The task manager exists from the boot on; its workers start with the
// account's services.
void createTaskManager()
{
    CKernel::sTaskManager();
}
// The process-wide proxy choice, made once the account's settings are read;
// later changes arrive through the switchboard.
void reinitNetworkSettings()
{
    CNetworkSettings::instance()->reinit();
}
// The caches the views read instead of the database live on the kernel
// thread, whose event loop delivers the switchboard's notices to them.
void createActivityFeed()
{
    // Made here, on the kernel thread, so that its timer and queued slots
    // run there.
    CActivities::instance();
    CGuiVersionStatusCache::instance();
    CTrashStatusCache::instance();
}
bool loadCurrentRegistration(CPhrase& error)
{
    CRegServer* regServer = CKernel::sRegServer();
    return regServer && regServer->loadRegistrationData(error);
}
int registrationStatus()
{
    return CKernel::sRegServer()->getRegistrationStatus();
}
bool updatePreLoginSettings()
{
    return CKernel::sRegServer()->updatePreLoginSettings();
}
void setCurrentLogin()
{
    CKernel::sRegServer()->setCurrentLogin();
}
void initTaskManager()
{
    if (CTaskManager* manager = CKernel::sTaskManager())
        manager->initialize();
}
void initAddressBook()
{
    if (CUserManager* users = CUserManager::instance())
        users->initAddressBook();
}
// Host records, Spaces and servers from the database, the watcher made; the
// Space tasks start later, when the registration client lets tasks run.
void initSpaces()
{
    if (CSpaceManager* manager = CKernel::sSpaceManager())
        manager->initSpaces();
}
void initTransferManager()
{
    // Space creation on kl2 servers and the statistics poller ask the
    // hosting service through this client.
    CHosting::installServices();
    if (CTransferManager* manager = CTransferManager::instance()) {
        manager->installAsService();
        manager->initialize();
    }
}
void initRegServer()
{
    CKernel::sRegServer()->initRegServer();
}
void initSpaceTasks()
{
    if (CSpaceManager* manager = CKernel::sSpaceManager())
        manager->initSpaceTasks();
}
void toggleAllTasks()
{
    CTask::toggleAllTasks();
}
void toggleSpaceTasks()
{
    if (CSpaceManager* manager = CKernel::sSpaceManager())
        manager->toggleSpaceTasks();
}
void startRegServerBackgroundTasks()
{
    CKernel::sRegServer()->startBackgroundTasks();
}
bool initAndRunDiskFreeSpaceCheck()
{
    CDiskFreeSpaceCheck* checker = CKernel::sDiskFreeSpaceCheck();
    if (!checker)
        return false;
    checker->initialize();
    return checker->check();
}
// The stop makes no transfer manager it does not find.
void stopCurrentTransfers()
{
    if (CTransferManager::isInitialized())
        CTransferManager::instance()->stopCurrentTransfers();
}
void unscheduleAllTasks()
{
    CTask::unscheduleAllTasks();
}
// The stop makes no service it does not find.
void shutdownWatcher(bool wait)
{
    if (CKernel::isSpaceManagerInitialized())
        CSpaceManager::instance()->shutdownWatcher(wait);
}
void shutdownTasks(bool wait)
{
    if (CTaskManager::exists())
        CTaskManager::instance()->shutdownTasks(wait);
}
void closeVersionCaches()
{
    if (CKernel::isSpaceManagerInitialized())
        CSpaceManager::instance()->closeVersionCaches();
}
// Every network manager goes; clients still waiting finish with an error.
void releaseNAMPool()
{
    CHTTPImpl::releaseNAMPool();
}
// The notification manager belongs to the application's thread, where its
// timers run and the switchboard's queued signals reach it, and it must
// exist before initializeDataModels() starts it. From another thread it is
// made by a call posted to the application's thread ahead of the start-up's
// queued initializeDataModels(), so it still comes first.
// The window's program installs its desktop form before the start-up object
// is made, so that this makes that one and never the plain one beside it.
void createNotificationManager()
{
    QCoreApplication* app = QCoreApplication::instance();
    const std::shared_ptr<ANotificationManagerMaker> maker = CNotificationManagerMakerService::current();
    if (!app || maker->exists())
        return;
    if (QThread::currentThread() == app->thread())
        maker->manager();
    else
        QMetaObject::invokeMethod(app, [maker] { maker->manager(); }, Qt::QueuedConnection);
}

} // namespace

// ---- Construction ---------------------------------------------------------------

CStartUp::CStartUp()
    : QObject(nullptr)
{
    // The first one is the program's: a short-lived one (the schema's column
    // definitions make one, on whatever thread reads them first) must not
    // take its place and, when it goes, leave the program without one.
    if (!s_Self)
        s_Self = this;
    qRegisterMetaType<KLControlFunctionPtr>("KLControlFunctionPtr");
    qRegisterMetaType<KLControlImplPtr>("KLControlImplPtr");
    qRegisterMetaType<KLLoginDialogImplPtr>("KLLoginDialogImplPtr");
    // Loads the TLS library once here, on the creating thread, before any
    // thread needs it.
    {
        QSslSocket sslSocket;
    }
    // Loading leaves OpenSSL state (random generators, error queue) with the
    // calling thread. The library frees it when the thread has ended, which
    // may be after QThread::wait() returned and so race the library's own
    // clean-up at exit; a thread other than the application's gives it back
    // now (it is made again should the thread need it later).
    QCoreApplication* const application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        OPENSSL_thread_stop();
    QuaZip::setDefaultFileNameCodec("UTF-8");

    bool connect_result =
        connect(this, SIGNAL(initializeDataModels()), CSwitchBoard::instance(), SIGNAL(initializeDataModels()),
                Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect_result = connect(app, SIGNAL(aboutToQuit()), this, SLOT(onAboutToQuit()), Qt::QueuedConnection);
        if (!connect_result)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    createNotificationManager();
}

CStartUp::~CStartUp()
{
    if (m_BootAttempted)
        stopApplication();
    if (s_Self == this)
        s_Self = nullptr;
    m_DataDirLock.reset();
}

bool CStartUp::fixKL3Home()
{
    return true;
}

// ---- Translations ---------------------------------------------------------------

bool CStartUp::loadTranslations(const QString& language)
{
    if (!QCoreApplication::instance())
        return false;
    if (qgetenv("LANG").isEmpty())
        KL_WARNING << "no 'LANG' in environment found. Non-ASCII characters may not work.";
    const QLocale wanted = language.isEmpty()
        ? QLocale(CSettings::instance()->getSettingAsString(CSetting::Language))
        : QLocale(language);
    KL_LOG << "language:" << wanted.name();
    return installTranslation(wanted);
}

// ---- Kernel initialisation and boot ----------------------------------------------------

bool CStartUp::loadLibraries()
{
    return QCoreApplication::instance() != nullptr;
}

bool CStartUp::initKL()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray stamp = now.toString(Qt::TextDate).toUtf8();
    const quint64 ms = static_cast<quint64>(now.toMSecsSinceEpoch());
    CSAES::aes_sead_openssl(stamp.constData(), stamp.size(), static_cast<unsigned int>((ms >> 32) ^ (ms & 0xFFFFFFFFu)));

    if (!loadLibraries())
        return false;
    if (!QCoreApplication::instance()) {
        klPrintAssert("qApp", __FILE__, __LINE__);
        return false;
    }
    // The first entry is the program's own path, however it was started
    // (relative, through a link): never a setting.
    CSettings::instance()->initSettings(QCoreApplication::arguments().mid(1));
    return true;
}

bool CStartUp::bootApplication()
{
    m_BootAttempted = true;
    // 1. Nothing boots once the application has begun to quit.
    if (CTask::getApplicationState() != CTask::AS_Running)
        return false;
    // 2. On the application's own thread the translations come first; on
    // KERN the process entry has loaded them already.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        if (!loadTranslations(QString()))
            return false;
    }
    CSettings* settings = CSettings::instance();
    // 3. Only a distributor file carrying the distributor's signature is
    // trusted, before anything is created or moved.
    CIniFile* distributor = settings->distributorFile();
    if (!distributor || distributor->verificationResult() != 1) {
        showErrorMessage(tr("Error"), tr("Could not verify DISTRIBUTOR file signature"));
        return false;
    }
    // 4. and 5. The home and the data folder.
    const CPath dataPath = settings->getDataPath();
    CPath notMade;
    if (!makePrivateFolders(notMade)) {
        showErrorMessage(tr("Startup Failed"), tr("Failed to create folder:\n%1").arg(notMade.absolutePathAndName(false, true)));
        return false;
    }
    // Backups written by earlier releases were left open to every local user.
    CBackup::makeBackupsPrivate();
    // 6. The virtual file system's database moves into the data folder.
    if (settings->canMountFileSystem()) {
        CPath oldFuse = settings->getVirtualSpacesPath();
        oldFuse.append(CPath(settings->getFuseSqliteName()));
        CPath newFuse = dataPath;
        newFuse.append(CPath(settings->getFuseSqliteName()));
        if (CFile::exists(oldFuse) && !CFile::exists(newFuse) && !CFile::rename(oldFuse, newFuse)) {
            showErrorMessage(tr("Startup Failed"),
                             tr("Failed to move virtual filesystem database:\n%1").arg(oldFuse.absolutePathAndName(false, true)));
            return false;
        }
    }
    // 7. A missing filter file only means no patterns of the user's own.
    if (CFSFilter* filter = sFsFilter())
        filter->loadFromFile(settings->getSettingAsCPath(CSetting::FsFilterFile));
    // 8. From here on the log lives below the data folder.
    if (CLog* log = sLogger())
        log->reinitializeLogging();
    // 9.
    KL_INFO << "Version:" << CVersionNumber().toGuiString(true);
    // 10. One process per data folder.
    if (!lockDataDirectory()) {
        KL_INFO << "Data dir is locked. Exit." << dataPath;
        return false;
    }
    // 11. A pending move of the data folder.
    if (!moveDataDir()) {
        settings->removeSetting(CSetting::NewDataPath);
        return false;
    }
    // 12. The database.
    QString dbError;
    if (!startDataBase(dbError)) {
        showErrorMessage(tr("Startup Error"), dbError);
        return false;
    }
    // 13.
    importDeviceKeyFile();
    createTaskManager();
    // 14. The account.
    showStartupMessage(tr("Loading Registration Data"));
    CPhrase phrase;
    if (!loadRegistrationData(phrase)) {
        showErrorMessage(tr("Startup Failed"), phrase.toString());
        return false;
    }
    // 15.
    reinitNetworkSettings();
    sNetworkState();
    if (CRegServer* regServer = sRegServer())
        regServer->installNetworkStateServices();
    createActivityFeed();
    return true;
}

bool CStartUp::checkDataDirLock(QScopedPointer<QtLockedFile>& lockFile, const CPath& path)
{
    if (lockFile.isNull())
        lockFile.reset(new QtLockedFile(path.absolutePathAndName(false, false)));
    if (!lockFile->isOpen()) {
        if (!lockFile->open(QIODevice::ReadWrite, QtLockedFile::RemoveIfLockedOnClose)) {
            KL_CRITICAL << "failed to open file:" << path;
            return false;
        }
    }
    if (lockFile->isLocked())
        return true;
    // Gives a process that is about to let go of the folder half a second.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (lockFile->lock(QtLockedFile::WriteLock, false, 0))
            return lockFile->isLocked();
        QThread::msleep(100);
    }
    return false;
}

bool CStartUp::lockDataDirectory()
{
    return checkDataDirLock(m_DataDirLock, lockFileIn(CSettings::instance()->getDataPath()));
}

bool CStartUp::makePrivateFolders(CPath& failed, bool everything)
{
    CSettings* settings = CSettings::instance();
    // What the program keeps in its home and data folder. Names only: a
    // Spaces folder or a virtual Space someone put in there keeps its
    // modes.
    QStringList names;
    for (QString name : settings->getAListOfPossibleFilesInTheDataPath()) {
        name.remove(QLatin1Char('/'));
        if (name != QLatin1String("virtualData"))
            names.append(name);
    }
    const QString registration = CSettings::getRegistrationFileName();
    names << QStringLiteral("exportData") << QStringLiteral("importData") << QStringLiteral("media")
          << QStringLiteral("DUDE.Keys") << QStringLiteral("reg-server-list.ini") << QStringLiteral(".lock")
          << CSettings::getUserSettingsFileName() << registration << registration + QStringLiteral("-tmp")
          << CSettings::getSuperPinFileName();
    for (const CPath& folder : {settings->getKLHome(), settings->getDataPath()}) {
        if (!CPrivateDataFolder::make(folder)) {
            failed = folder;
            return false;
        }
        CPrivateDataFolder::tighten(folder, names, everything);
    }
    return true;
}

bool CStartUp::holdsDataDirLock() const
{
    return !m_DataDirLock.isNull() && m_DataDirLock->isLocked();
}

bool CStartUp::loadRegistrationData(CPhrase& error)
{
    showStartupMessage(tr("Loading registration information"));
    const bool loaded = loadCurrentRegistration(error);
    if (CRegServer* regServer = sRegServer()) {
        // The copy's Spaces go on only as member devices of its own: until
        // its login they send nothing (the original's device is not this
        // one's to write as), then they are joined again. Put so before the
        // copy takes its new identity; a start that cannot stops, and the
        // next one finds the copy again.
        if (loaded && CRegServer::isCopiedInstallation() && !CDataBaseStart(this).takeCopiedSpacesAnew()) {
            KL_CRITICAL << "Unable to put the copied home's Spaces up to be joined again";
            error = CPhrase(68);
            return false;
        }
        if (loaded)
            regServer->noticeCopiedInstallation();
        const QString serverName = regServer->getRegServerName();
        KL_INFO << "Distributor-Information:" << regServer->getDistributor();
        KL_INFO << "RegServerURL " << regServer->getRegServerUrlList(serverName);
        KL_INFO << "RegServerName " << serverName;
    }
    return loaded;
}

bool CStartUp::initDataModels()
{
    m_DataModelsInitialized = true;
    createNotificationManager();
    emit initializeDataModels();
    return true;
}

// ---- Database ---------------------------------------------------------------------

// The first statement that finds the database file damaged tells the
// console once and has every Space shown anew, so that the window and the web
// page say why nothing moves. The statement's thread may hold the database
// lock: the Spaces are looked up later, on the switch board's thread.
void CStartUp::watchForDatabaseDamage()
{
    const auto tell = [](const QString& text) {
        const QByteArray line =
            (QCoreApplication::translate("CSpace", "The database is damaged: %1").arg(text) + QLatin1Char('\n') +
             CDataBaseStart::recoveryOffer() + QLatin1Char('\n'))
                .toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        CSwitchBoard* board = CSwitchBoard::instance();
        if (!board)
            return;
        QMetaObject::invokeMethod(
            board,
            [board]() {
                const CSpaceManager* manager = CKernel::sSpaceManager();
                if (!manager)
                    return;
                for (quint32 id : manager->getActiveSpaces(false, false))
                    emit board->doSpaceModified(id);
            },
            Qt::QueuedConnection);
    };
    CDBGlobal::setDatabaseDamageHook(tell);
    if (CDBGlobal::isDatabaseDamaged())
        tell(CDBGlobal::databaseDamageText());
}

bool CStartUp::startDataBase(QString& error)
{
    if (m_DatabaseStarted)
        return true;
    CBackup::installServices();
    CSpaceManager::installReencryptHook();
    CNotificationPolicyService::install(std::make_shared<CNotificationRules>());
    // The database start shows its progress and composes the whole
    // "<title>: <detail>." text of a failure.
    if (!CDataBaseStart(this).startDataBase(error)) {
        m_DatabaseStartFailed = true;
        return false;
    }
    m_DatabaseStartFailed = false;
    // What a recovery asked for at this start did, on the console too (a
    // failed start says it in its error).
    const QString recovery = CDataBaseStart::takeRecoveryText();
    if (!recovery.isEmpty()) {
        const QByteArray line = (recovery + QLatin1Char('\n')).toLocal8Bit();
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
    }
    // A database made where the file system keeps no default rights: its
    // own and those of its journal files, for the user alone from now on.
    if (CSettings* settings = CSettings::instance()) {
        const QString db = CSettings::getSQLiteFileName();
        for (const QString& name : {db, db + QStringLiteral("-wal"), db + QStringLiteral("-shm")}) {
            CPath file = settings->getDataPath();
            file.append(CPath(name));
            CPrivateDataFolder::keepPrivate(file);
        }
    }
    m_DatabaseStarted = true;
    watchForDatabaseDamage();
    return true;
}

void CStartUp::stopDatabase()
{
    if (!m_DatabaseStarted)
        return;
    // The feed's refreshes and the API's listings read on threads of their
    // own; they end (at their next row, the program stopping) before the
    // connections go.
    CActivities::waitForRefreshes();
    CListingBuilds::waitForBuilds();
    CDataBaseStart::stopDatabase();
    m_DatabaseStarted = false;
}

void CStartUp::stopLogging()
{
    if (CLog* log = sLogger())
        log->stopLogging();
}

// ---- Messages ---------------------------------------------------------------------

void CStartUp::showStartupMessage(QString text)
{
    KL_LOG << text;
}

void CStartUp::showErrorMessage(const QString& title, const QString& text)
{
    Q_UNUSED(title);
    KL_ERROR << text;
}

// ---- Login status and background tasks ----------------------------------------------

bool CStartUp::isLoginRequired(bool askServer)
{
    return CKernel::sRegServer()->isLoginRequired(askServer);
}

bool CStartUp::startApplication()
{
    if (CTask::getApplicationState() != CTask::AS_Running)
        return false;
    // Password wrong or login expired: the current account's pre-login again.
    if (registrationStatus() == 2)
        return updatePreLoginSettings();
    return true;
}

void CStartUp::loginStatusChanged()
{
    const int status = registrationStatus();
    if ((status == 5 || status == 3 || status == 4 || status == 7) && !m_RegistrationBooted) {
        setCurrentLogin();
        initTaskManager();
        initAddressBook();
        initSpaces();
        initTransferManager();
        m_RegistrationBooted = true;
    }
    if (!CTask::getTasksMayStart() || !m_RegistrationBooted)
        return;
    if (!m_SpaceTasksStarted) {
        m_SpaceTasksStarted = true;
        initRegServer();
        initSpaceTasks();
    }
    toggleAllTasks();
    toggleSpaceTasks();
}

void CStartUp::startBackgroundTasks(bool autostart)
{
    KL_TRACE << "";
    // What a burst of work leaves with the allocator goes back once it is over.
    if (!m_MemoryTrim)
        m_MemoryTrim = new CMemoryTrim(CMemoryTrim::kGrowthBytes, this);
    m_MemoryTrim->start();
    CSettings* settings = CSettings::instance();
    if (autostart) {
        if (!m_AutostartTimer) {
            m_AutostartTimer = new QTimer(this);
            m_AutostartTimer->setSingleShot(true);
            connect(m_AutostartTimer, &QTimer::timeout, this, &CStartUp::onEnableSpaceTasks);
        }
        m_AutostartTimer->start(static_cast<int>(settings->getSettingAsInt(CSetting::AutostartDelay) * 60000));
    } else {
        enableBackgroundTasks();
    }
    const long long idleSeconds = settings->getSettingAsInt(CSetting::IdleShutdownTimeout);
    // A negative time-out means none, as for Qt's timers.
    if (idleSeconds > 0) {
        if (!m_IdleTimer) {
            m_IdleTimer = new QTimer(this);
            m_IdleTimer->setSingleShot(true);
            connect(m_IdleTimer, &QTimer::timeout, this, &CStartUp::checkIdleTimeout);
        }
        m_IdleTimer->start(static_cast<int>(qMin<long long>(idleSeconds * 1000, INT_MAX)));
    }
}

void CStartUp::onEnableSpaceTasks()
{
    enableBackgroundTasks();
}

void CStartUp::enableBackgroundTasks()
{
    if (CTask::getTasksMayStart())
        return;
    showStartupMessage(tr("Starting background tasks", "SPACEFOLDER"));
    checkDiskFreeSpace();
    // The registration client then reports the login status again, and
    // loginStatusChanged() switches the tasks on.
    startRegServerBackgroundTasks();
}

bool CStartUp::checkDiskFreeSpace()
{
    return initAndRunDiskFreeSpaceCheck();
}

void CStartUp::checkIdleTimeout()
{
    if (!isLoginRequired(false))
        return;
    KL_INFO << "Shutting down keldarine, idle timeout expired before login.";
    quit();
}

void CStartUp::callControlFunction(KLControlFunctionPtr func, KLControlImplPtr c, KLLoginDialogImplPtr d)
{
    if (func)
        func(c, d);
}

void CStartUp::quit()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        ::exit(0);
    }
    // quit() belongs to the application's thread.
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

// ---- Stop ---------------------------------------------------------------------------

void CStartUp::onAboutToQuit()
{
    // A stop that already ran (a failed start) is not undone by the quit.
    if (CTask::getApplicationState() == CTask::AS_Stopped)
        return;
    CTask::setApplicationState(CTask::AS_Stopping);
    stopCurrentTransfers();
    unscheduleAllTasks();
    shutdownWatcher(false);
    shutdownTasks(false);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    stopApplication();
}

void CStartUp::stopApplication()
{
    // 1.
    if (CTask::getApplicationState() == CTask::AS_Stopped)
        return;
    // 2.
    CTask::setApplicationState(CTask::AS_Stopping);
    if (m_IdleTimer)
        m_IdleTimer->stop();
    if (m_AutostartTimer)
        m_AutostartTimer->stop();
    // Stopped on the thread that started it: the object itself goes with
    // this one, which may be on another thread by then.
    if (m_MemoryTrim)
        m_MemoryTrim->stop();
    // 3. to 7.
    stopCurrentTransfers();
    unscheduleAllTasks();
    shutdownTasks(true);
    shutdownWatcher(true);
    closeVersionCaches();
    releaseNAMPool();
    // 8.
    stopDatabase();
    // 9.
    if (CSettings::exists()) {
        if (CIniFileSettings* saved = CSettings::instance()->saved())
            saved->sync();
    }
    // 10.
    stopLogging();
    // 11. Deleting the lock object unlocks the data folder and removes its
    // lock file.
    m_RegistrationBooted = false;
    m_SpaceTasksStarted = false;
    m_DataDirLock.reset();
    // 12.
    CTask::setApplicationState(CTask::AS_Stopped);
}

// ---- Moving the data folder ----------------------------------------------------------

bool CStartUp::moveDataDir()
{
    CSettings* settings = CSettings::instance();
    CPath newDataPath = settings->getSettingAsCPath(CSetting::NewDataPath);
    const CPath cleanupPath = settings->getSettingAsCPath(CSetting::CleanupDataPath);
    const CPath dataPath = settings->getDataPath();
    // A move onto the data folder itself is nothing to do. Taking its lock a
    // second time through another object could only fail or, once handed
    // over, leave the folder without its lock.
    if (!newDataPath.isEmpty() && newDataPath == dataPath) {
        settings->removeSetting(CSetting::NewDataPath);
        newDataPath.clear();
    }
    if (newDataPath.isEmpty() && cleanupPath.isEmpty())
        return true;

    QScopedPointer<QtLockedFile> newDataPathLock;
    QScopedPointer<QtLockedFile> oldDataPathLock;
    if (!newDataPath.isEmpty()) {
        // Private from the start: what is copied into it is the user's alone.
        if (!CPrivateDataFolder::make(newDataPath)) {
            KL_CRITICAL << "failed to create newDataPath:" << newDataPath;
            m_LastErrorText = tr("Failed to create new data path: %1").arg(newDataPath.absolutePathAndName(false, true));
            return false;
        }
        const CPath lockFile = lockFileIn(newDataPath);
        if (!checkDataDirLock(newDataPathLock, lockFile)) {
            KL_CRITICAL << "failed to get lock:" << lockFile;
            m_LastErrorText =
                tr("Failed to create lock-file in new data path: %1").arg(newDataPath.absolutePathAndName(false, true));
            return false;
        }
    }
    // The cleanup folder may be the data folder's old home, whose lock the
    // data folder's own lock object may already hold.
    if (!cleanupPath.isEmpty() && CDir(cleanupPath).exists() && cleanupPath != dataPath) {
        const CPath lockFile = lockFileIn(cleanupPath);
        if (!checkDataDirLock(oldDataPathLock, lockFile)) {
            KL_CRITICAL << "failed to get lock:" << lockFile;
            m_LastErrorText =
                tr("Failed to create lock-file in old data path: %1").arg(cleanupPath.absolutePathAndName(false, true));
            return false;
        }
    }
    if (!newDataPath.isEmpty()) {
        CPath current = dataPath;
        current.append(CPath(settings->getSQLiteFileName()));
        CPath destination = newDataPath;
        destination.append(CPath(settings->getSQLiteFileName()));
        const CFileInfo currentInfo(current.absolutePathAndName(), false);
        const CFileInfo destinationInfo(destination.absolutePathAndName(), false);
        KL_TRACE << "current database size" << currentInfo.size() << "destination database size" << destinationInfo.size();
        // Up to three times the current size is taken for an earlier copy of
        // the same data.
        if (destinationInfo.exists() && (!currentInfo.exists() || destinationInfo.size() > 3 * currentInfo.size())) {
            KL_CRITICAL << newDataPath << "already exists and seems to be a valid location, aborting ...";
            m_LastErrorText =
                tr("The destination of the new Keldarine Data location seems to be already in use by another installation.");
            return false;
        }
    }
    showStartupMessage(tr("Moving Keldarine Data location"));
    CAppDataManager* manager = CAppDataManager::instance();
    const QString moveError = manager ? manager->moveDataDirectoryToNewDataDirectory() : QString();
    if (!moveError.isEmpty()) {
        KL_CRITICAL << "moving the data folder failed:" << moveError;
        m_LastErrorText = moveError;
        return false;
    }
    if (!newDataPath.isEmpty() && settings->getDataPath() == newDataPath) {
        KL_ASSERT(!m_DataDirLock.isNull() && m_DataDirLock->isLocked());
        KL_ASSERT(!newDataPathLock.isNull() && newDataPathLock->isLocked());
        // The old folder's lock object goes, which unlocks the old folder and
        // removes its lock file.
        m_DataDirLock.reset(newDataPathLock.take());
        KL_ASSERT(!m_DataDirLock.isNull() && m_DataDirLock->isLocked());
        // Its own move, not a copy: it stays the device it was, its Spaces
        // as they were.
        CRegServer::keepInstallationPlace(dataPath);
        // Where the file system keeps no default rights the copies came with
        // the modes of their folders; they are the user's alone all the same.
        CPath notMade;
        makePrivateFolders(notMade, true);
    }
    return true;
}
