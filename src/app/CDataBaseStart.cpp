#include "app/CDataBaseStart.h"
#include "core/ASpaceImporter.h"
#include "core/CBackup.h"

#include "IniFile/CVersionNumber.h"
#include "RegServerCom/CRegServer.h"
#include "app/CStartUp.h"
#include "core/CSpace.h"
#include "db/CCreateDatabase.h"
#include "db/CDBAPI.h"
#include "db/CDBConnectOptions.h"
#include "db/CDBConnection.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDataBase.h"
#include "db/CDatabaseRecovery.h"
#include "kernel/CGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"
#include "misc/CStringHelper.h"
#include "system/CFolderDecoration.h"
#include "transfer/CMessageCrypter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <QMutex>
#include <QMutexLocker>

#include <sys/statvfs.h>

#include <atomic>
#include <utility>

namespace {

std::atomic<bool> s_Started{false};

// What the last recovery of this process said, for the console and the
// failure text of the start.
QMutex s_RecoveryMutex;
QString s_RecoveryText;

// The texts of the database start are kept under this class's own name in
// the translations; looked up under another name they would stay English.
QString tr(const char* text) { return QCoreApplication::translate("CDataBaseStart", text); }

// The suffix of the database files set aside during a re-creation.
const QString kAsideSuffix = QStringLiteral(".replaced");
const char* const kCompanions[] = {"", "-wal", "-shm"};

QString databasePath() { return CSettings::instance()->DBDataBaseName(); }

// Below this much room a failed start is the full disk's doing: SQLite
// needs a few pages for the journal, its shared-memory index and its
// temporary files beside the database.
const qint64 kFullDiskBound = 1024 * 1024;

// Words naming the full disk of the database's folder, empty while it has
// room (or its room cannot be known): a start that failed there would
// otherwise say only which step met the full disk, in SQLite's words.
QString databaseDiskFullText()
{
    const QString folder = QFileInfo(databasePath()).absolutePath();
    struct statvfs info;
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0)
        return QString();
    const qint64 left = qint64(info.f_bavail) * qint64(info.f_frsize);
    if (left >= kFullDiskBound)
        return QString();
    return tr("The disk of %1 is full (%2 free): the database cannot be written there. Make room on that disk "
              "and start the program again.")
        .arg(QDir::toNativeSeparators(folder), CStringHelper::bytesToTextRepresentation(left, 0, 'f', 0));
}

// The phases of Spaces whose local folder the program keeps decorated.
// The stored value is compared whole: a phase with options is not one of them.
bool hasDecoratedFolder(unsigned int storedPhase)
{
    static const QSet<unsigned int> phases{
        CSpace::P_INIT_JOIN,           CSpace::P_INIT_RECOVER,        CSpace::P_JOINING,
        CSpace::P_RECOVERING,          CSpace::P_ACTIVE,              CSpace::P_RECOVER_DELINFS,
        CSpace::P_RECOVER_BACKUPFS,    CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS, CSpace::P_UNPURGING_SPACE_IN_FS,
        CSpace::P_UNPURGING_SPACE_FROM_BACKUP, CSpace::P_JOINING_FROM_SNAPSHOT, CSpace::P_RECOVERING_FROM_SNAPSHOT};
    return phases.contains(storedPhase);
}

} // namespace

CDataBaseStart::CDataBaseStart(CStartUp* startUp) : m_StartUp(startUp) {}

CDataBaseStart::~CDataBaseStart() = default;

bool CDataBaseStart::isStarted() { return s_Started.load(); }

QString CDataBaseStart::recoveryOffer()
{
    return tr("To recover it, stop the program and start it again with --perform-db-recovery=true: the recovery works on a copy and keeps the damaged file.");
}

QString CDataBaseStart::recoveryText()
{
    QMutexLocker lock(&s_RecoveryMutex);
    return s_RecoveryText;
}

QString CDataBaseStart::takeRecoveryText()
{
    QMutexLocker lock(&s_RecoveryMutex);
    return std::exchange(s_RecoveryText, QString());
}

void CDataBaseStart::stopDatabase()
{
    if (!s_Started.exchange(false))
        return;
    if (CDataBase* database = CDataBase::instance())
        database->shutDown(false);
}

void CDataBaseStart::showMessage(const QString& text)
{
    if (m_StartUp)
        m_StartUp->showStartupMessage(text);
    else
        KL_INFO << text;
}

bool CDataBaseStart::startDataBase(QString& error)
{
    if (s_Started)
        return true;
    // Statements of the upgrade run once; caching them would keep prepared
    // statements on tables that are about to change.
    CDBConnection::enablePreparedStatementCache(false);
    showMessage(tr("Starting Database"));

    CSettings* settings = CSettings::instance();
    CDBConnectOptions::makeDefault(CDBConnection::QSQLITE);
    CDBConnectOptions::setDefault(CDBConnection::QSQLITE,
                                  CDBConnectOptions(settings->DBDataBaseName(), settings->DBHostName(),
                                                    settings->DBUserName(), settings->DBPassword(),
                                                    settings->DBConnectOptions(), settings->DBPort()));

    // The recovery the person (or a failed upgrade) asked for, on a copy
    // before the file is opened: the start then goes on with the recovered
    // file, or with the original as it was. Asked for once: a recovery that
    // failed is not tried again at every start.
    bool recoveryRan = false;
    QStringList lostTables;
    if (settings->getSettingAsBool(CSetting::PerformDbRecovery) &&
        CDBConnection::isSQLiteType(CDBConnection::getDefaultType())) {
        showMessage(tr("Recovering Database"));
        const CDatabaseRecovery::CResult recovery = CDatabaseRecovery::recover(settings->DBDataBaseName());
        settings->removeSetting(CSetting::PerformDbRecovery);
        recoveryRan = true;
        if (recovery.recovered)
            lostTables = recovery.tablesWithLoss;
        {
            QMutexLocker lock(&s_RecoveryMutex);
            s_RecoveryText = recovery.text;
        }
        showMessage(recovery.text);
    }

    QString title = tr("Cannot access Database");
    QString detail;
    bool stopService = true;
    m_OldFilesAside = false;
    const auto fail = [&]() {
        error = tr("%1: %2.").arg(title, detail);
        const QString fullDisk = databaseDiskFullText();
        if (!fullDisk.isEmpty())
            error += QLatin1Char('\n') + fullDisk;
        if (recoveryRan)
            error += QLatin1Char('\n') + recoveryText();
        // A damaged file is said as such: the step that met it alone would
        // not tell the person that the file itself is the trouble.
        if (CDBGlobal::isDatabaseDamaged()) {
            error += QLatin1Char('\n') + QCoreApplication::translate("CSpace", "The database is damaged: %1")
                                              .arg(CDBGlobal::databaseDamageText());
            if (!recoveryRan)
                error += QLatin1Char('\n') + recoveryOffer();
        }
        KL_CRITICAL << "database start failed:" << error;
        if (m_OldFilesAside)
            restoreOldFiles();
        else if (stopService)
            if (CDataBase* database = CDataBase::instance())
                database->shutDown(true);
        return false;
    };

    CDataBase* database = CDataBase::instance();
    if (!database) {
        detail = tr("failed to create database instance");
        stopService = false;
        return fail();
    }
    if (!database->startUp()) {
        detail = tr("failed to startup database");
        stopService = false;
        return fail();
    }
    CCreateDatabase create(m_StartUp);
    QString serverVersion;
    if (!database->getServerVersion(serverVersion)) {
        detail = tr("unable to get database server version");
        return fail();
    }
    const int tableCount = create.getTableCount();
    if (tableCount < 0) {
        detail = tr("failed to get database table count");
        return fail();
    }
    // The recovery above took the place of the rebuild of every table in
    // the file itself, which stops at the first damaged page.
    if ((!recoveryRan && !create.restore()) || !create.createTables()) {
        detail = tr("unable to create database tables");
        return fail();
    }
    int version = 0;
    QString versionText;
    if (!create.getDatabaseVersion(tableCount, version, versionText)) {
        detail = tr("failed to load schema version");
        return fail();
    }
    if (version > CCreateDatabase::CURRENT_DATABASE_VERSION ||
        CVersionNumber::readKernelString(versionText).getMajor() > CVersionNumber().getMajor()) {
        detail = tr("the database was created by version %1 of Keldarine. Upgrade is required").arg(versionText);
        return fail();
    }

    if (version < CCreateDatabase::UPGRADE_DATABASE_VERSION) {
        showMessage(tr("Upgrading from Version %1").arg(versionText));
        title = tr("Failed to Upgrade Database from Version %1").arg(versionText);
        if (!disconnectSpaceFolders()) {
            detail = tr("unable to remove Space folder decoration");
            stopService = false;
            return fail();
        }
        // The old files are only set aside until a backup made it into the
        // new database: a failed start puts them back, and the next start
        // tries again.
        if (!moveOldFilesAside()) {
            detail = tr("unable to delete old database");
            stopService = false;
            return fail();
        }
        if (!database->startUp()) {
            detail = tr("failed to startup database after deleting old version");
            return fail();
        }
        if (!create.createTables()) {
            detail = tr("unable to create database tables");
            return fail();
        }
        if (!create.setCurrentVersion()) {
            detail = tr("unable to set database version");
            return fail();
        }
        showMessage(tr("Importing Last Backup"));
        if (!importPreviousBackup()) {
            detail = tr("unable to import most recent backup");
            return fail();
        }
    } else if (!upgrade(create, version, detail)) {
        return fail();
    }

    if (!create.createIndices()) {
        detail = tr("unable to create database indices");
        return fail();
    }
    if (!create.removeDeprecated())
        klPrintAssert("false", __FILE__, __LINE__);
    if (!retakeSpacesAfterLoss(lostTables)) {
        detail = tr("unable to put the Spaces up for recovery");
        return fail();
    }
    if (m_OldFilesAside)
        removeOldFiles();
    CDBConnection::enablePreparedStatementCache(true);
    s_Started = true;
    showMessage(tr("Database Started"));
    return true;
}

bool CDataBaseStart::upgrade(CCreateDatabase& create, int version, QString& detail)
{
    detail = tr("unable to update database tables");
    CDBAPI api;
    bool ok = true;

    // Data of the old schema that the schema update removes.
    QMap<unsigned int, CUserProfile> profiles;
    if (version < 38) {
        profiles = api.getLastInsertedSpaceUserProfiles(&ok);
        if (!ok)
            return false;
    }
    QList<unsigned int> readInvitations;
    if (version < 41) {
        readInvitations = api.getServerMessageIDsMarkedAsRead(&ok);
        if (!ok)
            return false;
    }
    QMap<unsigned int, QByteArray> snapshotEvents;
    if (version >= 21 && version <= 42) {
        snapshotEvents = api.getNewSnapshotEvents(ok);
        if (!ok)
            return false;
    }
    QHash<unsigned int, QPair<unsigned int, long long>> statistics;
    if (version >= 9 && version <= 44) {
        statistics = api.getSpaceServerFlagsAndPollInterval(ok);
        if (!ok)
            return false;
    }
    if (version >= 44 && version <= 47 &&
        (!api.convertTblReadConfirmationDB44_47() || !api.removeDuplicatesTblReadConfirmationDB44_47()))
        return false;

    if (!create.update()) {
        CSettings::instance()->setSetting(CSetting::PerformDbRecovery, true);
        return false;
    }

    // Conversions on the updated schema.
    QSet<unsigned int> repair;
    if (version < 6) {
        showMessage(tr("Checking Database Consistency ..."));
        const QSet<unsigned int> spaces = api.getSpacesWithMixedCaseFilePaths(&ok);
        if (!ok) {
            detail = tr("unable to check Database Consistency");
            return false;
        }
        if (!spaces.isEmpty())
            KL_CRITICAL << "found spaces with mixed case paths" << spaces;
        repair += spaces;
    }
    if (version < 11 && !api.convertStringToBlobInSpaceServerAndTransferTables())
        return false;
    if (version < 15 && !api.deleteOldEntriesInNotificationMessageTable())
        return false;
    if (version < 21) {
        showMessage(tr("Checking Database Consistency ..."));
        if (!api.convertFileGlobalIDsToNULL()) {
            detail = tr("unable to check Database Consistency");
            return false;
        }
        const QSet<unsigned int> spaces = api.findSpacesWithDuplicateGlobalIDs(false, &ok);
        if (!ok) {
            detail = tr("unable to check Database Consistency");
            return false;
        }
        if (!spaces.isEmpty())
            KL_CRITICAL << "found spaces with duplicate global ids" << spaces;
        repair += spaces;
    }
    if (version < 28 && !api.convertSpaceModeAndSetOfflineAvailableFlags())
        return false;
    if (version >= 33 && version <= 35 &&
        (!api.fixDuplicateTransferOutBlobsDB33_35(false) || !api.fixDuplicateTransferOutBlobsDB33_35(true)))
        return false;
    if (version < 35) {
        QSet<unsigned int> spaces;
        if (!convertFromOldTransferIn(spaces))
            return false;
        repair += spaces;
    }
    if (version < 38 && !profiles.isEmpty() && !api.updateAddressBookWithSpaceUserProfilesDB38(profiles))
        klPrintAssert("ok", __FILE__, __LINE__);
    if (version < 41 && !readInvitations.isEmpty() && !api.markInvitationsAsReadByServerMessageIDs(readInvitations))
        klPrintAssert("ok", __FILE__, __LINE__);
    if (version <= 42) {
        if (!api.convertTransferOutDelayed() || !api.convertTransferDelete())
            return false;
        for (auto it = snapshotEvents.constBegin(); it != snapshotEvents.constEnd(); ++it) {
            if (!api.insertEventOut(it.key(), it.value(), CTransferTypes::DB_TRANSFEROUT_MESSAGE))
                return false;
        }
    }
    if (version < 45 && !api.createHostsFromStatistics(statistics))
        return false;
    if (version < 51 && !api.clearBrokenHostEntries())
        return false;
    if (!repair.isEmpty() && !handleSpacesToBeRepaired(version, repair, false)) {
        detail = tr("unable to finish Database Update");
        return false;
    }
    if (version < CCreateDatabase::CURRENT_DATABASE_VERSION && !create.setCurrentVersion()) {
        detail = tr("unable to set database version");
        return false;
    }
    return true;
}

bool CDataBaseStart::handleSpacesToBeRepaired(int version, const QSet<unsigned int>& spaceIDs, bool recover)
{
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI api;
    if (version <= 20) {
        bool ok = false;
        api.findSpacesWithDuplicateGlobalIDs(true, &ok);
        if (!ok)
            return false;
    }
    const unsigned int registrationID = currentRegistrationID();
    for (unsigned int spaceID : spaceIDs) {
        CDBQuery space = api.getOneSpace(spaceID, registrationID);
        if (!space.next())
            return false;
        CSpace::Phase phase = CSpace::P_DELETED;
        CSpace::PhaseOptions options;
        CSpace::decodePhase(space.valueAsUInt(QStringLiteral("Phase"), nullptr, true), phase, options);
        const CSpace::Phase repairPhase =
            recover ? CSpace::P_RECOVER_BACKUPFS : CSpace::P_USER_LEFT_ARCHIVE_KEEPCACHE_BACKUPFS;
        if (!api.updateSpacePhase(spaceID, repairPhase, options | CSpace::PF_MoveFilesFromBackupInFS))
            return false;
    }
    return guard.commit();
}

bool CDataBaseStart::retakeSpacesAfterLoss(const QStringList& lostTables)
{
    // The rows that tie the files on disk to the Space's entries, and those
    // of what is still to be taken in or sent. Without them the first scan
    // takes files the Space already has for new ones and sends them under
    // new IDs: the other members list them twice, and this member's later
    // edits go to entries nobody else has. Which Space lost rows cannot be
    // read from rows that are gone, so every Space with a folder in a
    // working phase is taken anew from its server: its folder is set aside,
    // and what matches the Space by path comes back from there.
    static const QSet<QString> kFileTables{
        QStringLiteral("tbl_file"),        QStringLiteral("tbl_version"),     QStringLiteral("tbl_eventfs"),
        QStringLiteral("tbl_eventdelayed"), QStringLiteral("tbl_eventin"),    QStringLiteral("tbl_eventout"),
        QStringLiteral("tbl_transferin"),  QStringLiteral("tbl_transferout"), QStringLiteral("tbl_transferoutdelayed")};
    QStringList lost;
    for (const QString& table : lostTables)
        if (kFileTables.contains(table))
            lost << table;
    const CSettings* settings = CSettings::instance();
    if (lost.isEmpty() || !settings || !settings->isSyncToFileSystemSupported())
        return true;
    bool made = false;
    CDBQuery spaces =
        CDBQuery::mkQuery(QStringLiteral("SELECT ID, RegistrationID, Phase, OriginalName FROM tbl_space"), &made);
    if (!made || !spaces.execute())
        return false;
    const unsigned int registrationID = currentRegistrationID();
    QSet<unsigned int> ids;
    QStringList names;
    while (spaces.next()) {
        CSpace::Phase phase = CSpace::P_DELETED;
        CSpace::PhaseOptions options;
        CSpace::decodePhase(spaces.valueAsUInt(QStringLiteral("Phase"), nullptr, true), phase, options);
        if (phase != CSpace::P_ACTIVE && phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS)
            continue;
        if (registrationID != 0 &&
            spaces.valueAsUInt(QStringLiteral("RegistrationID"), nullptr, true) != registrationID)
            continue;
        ids.insert(spaces.valueAsUInt(QStringLiteral("ID"), nullptr, true));
        names << QStringLiteral("\"%1\"").arg(spaces.valueAsString(QStringLiteral("OriginalName"), nullptr, true));
    }
    if (ids.isEmpty())
        return true;
    if (!handleSpacesToBeRepaired(CCreateDatabase::CURRENT_DATABASE_VERSION, ids, true))
        return false;
    KL_WARNING << "rows of" << lost << "were lost: Spaces taken anew" << ids;
    const QString said =
        tr("Rows that tie the files on disk to their Spaces were lost (%1). Nothing is sent for those files "
           "as new: the Spaces %2 are taken anew from their servers, each folder is set aside first, and the "
           "files that match the Space by path come back from there.")
            .arg(lost.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
    {
        QMutexLocker lock(&s_RecoveryMutex);
        s_RecoveryText += QLatin1Char('\n') + said;
    }
    showMessage(said);
    return true;
}

bool CDataBaseStart::takeCopiedSpacesAnew()
{
    // Each Space names the member device it joined with, and the home it
    // was copied from goes on as that device: two machines writing one log
    // as one device lose each other's work. The copy leaves that device to
    // the original (nothing is sent in its name, no leave either, so the
    // original's membership stays whole) and joins again as a member device
    // of its own once its login makes it a device of the account. Its
    // folder is set aside first and what matches the Space comes back from
    // there, so nothing it holds is sent as new. Every account's Spaces on
    // the copy, since each of them was joined on the original; every phase
    // that sends in the device's name. A leave asked for on the original
    // before the copy is the original's to send: here the Space only goes,
    // its folder kept.
    bool made = false;
    CDBQuery spaces = CDBQuery::mkQuery(QStringLiteral("SELECT ID, Phase, OriginalName FROM tbl_space"), &made);
    if (!made || !spaces.execute())
        return false;
    QMap<unsigned int, std::pair<CSpace::Phase, CSpace::PhaseOptions>> moves;
    QStringList names;
    while (spaces.next()) {
        CSpace::Phase phase = CSpace::P_DELETED;
        CSpace::PhaseOptions options;
        CSpace::decodePhase(spaces.valueAsUInt(QStringLiteral("Phase"), nullptr, true), phase, options);
        if (!SYNC_PHASE(phase))
            continue;
        CSpace::Phase next = CSpace::P_RECOVER_BACKUPFS;
        if (phase == CSpace::P_USER_LEAVING_ARC || phase == CSpace::P_USER_LEAVING_ARC_DELINFS)
            next = CSpace::P_USER_LEFT_ARCHIVE;
        else if (phase == CSpace::P_USER_LEAVING_DEL || phase == CSpace::P_USER_LEAVING_DEL_DELINFS)
            next = CSpace::P_USER_LEFT_DELETE;
        else
            options |= CSpace::PF_MoveFilesFromBackupInFS;
        moves.insert(spaces.valueAsUInt(QStringLiteral("ID"), nullptr, true), std::make_pair(next, options));
        names << QStringLiteral("\"%1\"").arg(spaces.valueAsString(QStringLiteral("OriginalName"), nullptr, true));
    }
    if (moves.isEmpty())
        return true;
    CDBTransactionGuard guard;
    if (!guard.begin())
        return false;
    CDBAPI api;
    for (auto it = moves.constBegin(); it != moves.constEnd(); ++it)
        if (!api.updateSpacePhase(it.key(), it.value().first, it.value().second))
            return false;
    if (!guard.commit())
        return false;
    // Said in words with the copy's login (its phrase), the names here.
    KL_WARNING << "a copied home: the Spaces" << names.join(QStringLiteral(", "))
               << "send nothing as the original's member device and are joined again after the login"
               << moves.keys();
    return true;
}

bool CDataBaseStart::disconnectSpaceFolders()
{
    const CSettings* settings = CSettings::instance();
    if (!settings || !settings->isSyncToFileSystemSupported())
        return true;
    bool made = false;
    CDBQuery spaces = CDBQuery::mkQuery(QStringLiteral("SELECT ID, Phase, SpaceRoot FROM tbl_space"), &made);
    if (!made || !spaces.execute())
        return false;
    while (spaces.next()) {
        const QString root = spaces.valueAsString(QStringLiteral("SpaceRoot"), nullptr, true);
        if (!hasDecoratedFolder(spaces.valueAsUInt(QStringLiteral("Phase"), nullptr, true)) || root.isEmpty() ||
            !QFileInfo(root).isDir())
            continue;
        if (!disconnectSpaceFolder(root))
            KL_WARNING << "Unable to remove decoration" << root;
    }
    return true;
}

bool CDataBaseStart::importPreviousBackup()
{
    const QString folder = CSettings::instance()->getSettingAsString(CSetting::BackupPath);
    const QString userName = currentRegUserName();
    KL_LOG << "Automatic import of backup" << userName << folder;
    // "<user>_yy-MM-dd+hh-mm-ss.klbk"
    const int suffixLength = 23;
    const QFileInfoList files =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Time);
    int emptyBackups = 0;
    bool failed = false;
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        // Own files are named the way the backup writer names them.
        const QString prefix = name.left(name.size() - suffixLength);
        if (!name.endsWith(QLatin1String(".klbk")) || name.size() < suffixLength ||
            (prefix != CBackup::safeFileNameComponent(userName, userName) &&
             prefix != CBackup::currentFileNamePrefix()))
            continue;
        const QString path = file.filePath();
        KL_INFO << "Restoring backup from" << path;
        // A failed import leaves no rows behind, and the next older backup
        // gets its turn.
        CDBTransactionGuard guard;
        if (!guard.begin())
            return false;
        int count = 0;
        if (!importSpacesAndServers(path, count)) {
            KL_CRITICAL << "Failed to restore from backup" << path;
            failed = true;
            continue;
        }
        if (count < 1) {
            ++emptyBackups;
            continue;
        }
        if (!guard.commit()) {
            KL_CRITICAL << "Failed to restore from backup" << path;
            failed = true;
            continue;
        }
        KL_LOG << "Backup retored from" << userName << path << count;
        return true;
    }
    if (failed)
        return false;
    if (emptyBackups)
        KL_WARNING << "All backups found were empty" << userName << folder << emptyBackups;
    else
        KL_WARNING << "No backup found" << userName << folder;
    return true;
}

// ---- Old database files ---------------------------------------------------------------

bool CDataBaseStart::moveOldFilesAside()
{
    if (CDataBase* database = CDataBase::instance())
        database->shutDown(true);
    const QString path = databasePath();
    for (const char* companion : kCompanions) {
        const QString aside = path + QLatin1String(companion) + kAsideSuffix;
        if (QFile::exists(aside) && !QFile::remove(aside))
            return false;
    }
    for (const char* companion : kCompanions) {
        const QString file = path + QLatin1String(companion);
        if (!QFile::exists(file))
            continue;
        if (!QFile::rename(file, file + kAsideSuffix)) {
            restoreOldFiles();
            return false;
        }
        m_OldFilesAside = true;
    }
    m_OldFilesAside = true;
    return true;
}

void CDataBaseStart::restoreOldFiles()
{
    if (CDataBase* database = CDataBase::instance())
        database->shutDown(true);
    const QString path = databasePath();
    for (const char* companion : kCompanions) {
        const QString file = path + QLatin1String(companion);
        if (!QFile::exists(file + kAsideSuffix))
            continue;
        if (QFile::exists(file) && !QFile::remove(file))
            KL_CRITICAL << "cannot remove" << file;
        if (!QFile::rename(file + kAsideSuffix, file))
            KL_CRITICAL << "cannot put back" << file;
    }
    // Companions of the new file that the old one did not have.
    for (const char* companion : {"-wal", "-shm"}) {
        const QString file = path + QLatin1String(companion);
        if (QFile::exists(file) && !QFile::exists(file + kAsideSuffix))
            QFile::remove(file);
    }
    m_OldFilesAside = false;
}

void CDataBaseStart::removeOldFiles()
{
    const QString path = databasePath();
    for (const char* companion : kCompanions)
        QFile::remove(path + QLatin1String(companion) + kAsideSuffix);
    m_OldFilesAside = false;
}

// ---- Services of later subsystems ------------------------------------------------------

bool CDataBaseStart::importSpacesAndServers(const QString& path, int& count)
{
    count = 0;
    // Never plain XML here: whoever can write the backup folder would choose
    // the servers, Space keys and contacts of the new database.
    // Until Spaces can be imported a backup would bring in its servers and
    // contacts without its Spaces; the start goes on without it.
    if (std::dynamic_pointer_cast<CNoSpaceImporter>(CSpaceImporterService::current())) {
        KL_CRITICAL << "backup import is not available:" << path;
        return false;
    }
    return CBackup().importSpacesAndServers(CPath(path), false, count, false);
}

bool CDataBaseStart::convertFromOldTransferIn(QSet<unsigned int>& spaceIDs)
{
    // The messages of the old table are stored as events; those that cannot
    // be read leave their Spaces to be repaired.
    const COptional<QSet<unsigned int>> unreadable = CMessageCrypter::convertFromOldTransferIn();
    if (!unreadable)
        return false;
    spaceIDs += *unreadable;
    return true;
}

bool CDataBaseStart::disconnectSpaceFolder(const QString& folder)
{
    return CFolderDecoration().resetDecoration(CPath(folder));
}

unsigned int CDataBaseStart::currentRegistrationID()
{
    CRegServer* regServer = CKernel::sRegServer();
    return regServer && regServer->isRegistrationBooted() ? regServer->getRegistrationID() : 0;
}

QString CDataBaseStart::currentRegUserName()
{
    CRegServer* regServer = CKernel::sRegServer();
    return regServer ? regServer->getRegUserName() : QString();
}
