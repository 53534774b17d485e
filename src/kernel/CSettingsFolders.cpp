// The folders and file names of the client, named in one place: @-variables,
// the default home and Spaces folders and the entries of the data folder.
#include "kernel/CSettings.h"

#include "RegServerCom/CRegServer.h"
#include "fs/CDir.h"
#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHiddenHomeName = QStringLiteral(".moravelle");

QString folderText(const CPath& path)
{
    return path.absolutePathAndName(true, false);
}

// The folder of the running program. The settings are made and read before
// the application object exists, and Qt only answers once it does; the
// kernel's link to the executable is where Qt takes its answer from.
QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

} // namespace

// ---- @-variables ----------------------------------------------------------------

void CSettings::replaceAts(QString& text, const QString& variable, const QString& value)
{
    // "v/" and a bare "v" both become the value without its trailing '/', the
    // separator after "v" staying where it was: never a doubled or a missing
    // separator. One pass, so a value holding the variable's name is inserted
    // as it is.
    QString inserted = value;
    if (inserted.endsWith(QLatin1Char('/')))
        inserted.chop(1);
    int from = 0;
    for (;;) {
        const int at = text.indexOf(variable, from);
        if (at < 0)
            break;
        text.replace(at, variable.size(), inserted);
        from = at + inserted.size();
    }
}

QString CSettings::resolveAtConstants(QString text) const
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    if (text.contains(QLatin1String("@executable_path")))
        replaceAts(text, QStringLiteral("@executable_path"), folderText(getExecutablePath()));
    if (text.contains(QLatin1String("@user_home"))) {
        const QString home = QDir::homePath();
        if (home.isEmpty() || home == QLatin1String("/"))
            KL_CRITICAL << "QDir::homePath() returns empty string";
        replaceAts(text, QStringLiteral("@user_home"), folderText(getUserHome()));
    }
    if (text.contains(QLatin1String("@user_shared_path")))
        replaceAts(text, QStringLiteral("@user_shared_path"), folderText(getUserSharedPath()));
    if (text.contains(QLatin1String("@user_runtime_path")))
        replaceAts(text, QStringLiteral("@user_runtime_path"), folderText(getUserRuntimePath()));
    if (text.contains(QLatin1String("@resource_data_path")))
        replaceAts(text, QStringLiteral("@resource_data_path"), folderText(getResourceDataPath()));
    if (text.contains(QLatin1String("@resource_path")))
        replaceAts(text, QStringLiteral("@resource_path"), folderText(getResourcePath()));
    if (text.contains(QLatin1String("@default_keldarine_home")))
        replaceAts(text, QStringLiteral("@default_keldarine_home"), folderText(getDefaultKeldarineHome()));
    return text;
}

QString CSettings::resolveAtSettings(QString text) const
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    if (text.contains(QLatin1String("@data_path")))
        replaceAts(text, QStringLiteral("@data_path"), folderText(getDataPath()));
    if (text.contains(QLatin1String("@keldarine_home")))
        replaceAts(text, QStringLiteral("@keldarine_home"), folderText(getKLHome()));
    if (text.contains(QLatin1String("@spaces_path")))
        replaceAts(text, QStringLiteral("@spaces_path"), folderText(getSpacesPath()));
    if (text.contains(QLatin1String("@default_spaces_path")))
        replaceAts(text, QStringLiteral("@default_spaces_path"), folderText(getDefaultSpacesDirectory()));
    if (text.contains(QLatin1String("@default_virtual_spaces_path")))
        replaceAts(text, QStringLiteral("@default_virtual_spaces_path"),
                   folderText(getDefaultVirtualSpacesDirectory()));
    if (text.contains(QLatin1String("@enable-space-webaccess"))) {
        const QString access = getSettingAsString(CSetting::EnableSpaceWebaccess);
        QString word = QStringLiteral("default");
        if (access == QLatin1String("user-false"))
            word = QStringLiteral("false");
        else if (access == QLatin1String("user-true"))
            word = QStringLiteral("true");
        replaceAts(text, QStringLiteral("@enable-space-webaccess"), word);
    }
    if (text.contains(QLatin1String("@default-fs-locking")))
        replaceAts(text, QStringLiteral("@default-fs-locking"), getSettingAsString(CSetting::DefaultFsLocking));
    return text;
}

QString CSettings::resolveAtVariables(QString text) const
{
    if (!text.contains(QLatin1Char('@')))
        return text;
    return resolveAtSettings(resolveAtConstants(text));
}

CPath CSettings::resolvedPath(const QString& templ) const
{
    return CPath(resolveAtVariables(templ));
}

QString CSettings::safeName(const QString& name)
{
    if (name.isEmpty() || CPath::isFileNameInvalid(name, true))
        return QString(QLatin1String(""));
    return name;
}

// ---- Base folders ------------------------------------------------------------------

CPath CSettings::getExecutablePath() const
{
    return CPath(programFolder());
}

CPath CSettings::getResourcePath() const
{
    QMutexLocker lock(&m_StateMutex);
    if (!m_ResourcePathOverride.isEmpty())
        return m_ResourcePathOverride;
    return CPath(programFolder());
}

CPath CSettings::getResourceDataPath() const
{
    return getResourcePath();
}

void CSettings::overrideResourcePath(const CPath& path)
{
    QMutexLocker lock(&m_StateMutex);
    m_ResourcePathOverride = path;
}

CPath CSettings::getUserHome() const
{
    return CPath(QDir(QDir::homePath()).absolutePath());
}

CPath CSettings::getUserSharedPath() const
{
    return CPath(QStringLiteral("/etc"));
}

CPath CSettings::getDefaultKeldarineHome()
{
    CPath home(QDir(QDir::homePath()).absolutePath());
    home.append(CPath(kHiddenHomeName));
    return home;
}

CPath CSettings::getUserRuntimePath()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        struct stat st;
        if (::lstat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
            && (st.st_mode & 077) == 0)
            return CPath::fromEncodedPathAndName(runtime);
    }
    return CPath(QDir(QDir::homePath()).absolutePath());
}

CPath CSettings::getKLHome() const
{
    return getSettingAsCPath(CSetting::KeldarineHome);
}

CPath CSettings::getDataPath() const
{
    return getSettingAsCPath(CSetting::DataPath);
}

CPath CSettings::getSpacesPath() const
{
    return getSettingAsCPath(CSetting::SpacesPath);
}

CPath CSettings::getVirtualSpacesPath() const
{
    return getSettingAsCPath(CSetting::VirtualFilesystemCache);
}

CPath CSettings::getDefaultSpacesDirectory() const
{
    // The name is a display word that remote settings may change; it may only
    // ever name one folder.
    QString name = safeName(getSettingAsString(CSetting::SpacesReplacement));
    if (name.isEmpty())
        name = QStringLiteral("Spaces");
    if (runsAsPortableApp()) {
        CPath beside = CPath(programFolder()).parent();
        beside.append(CPath(name));
        return CPath(beside.absolutePathAndName(false, false));
    }
    return CPath(QDir::homePath() + QLatin1Char('/') + name);
}

CPath CSettings::getDefaultVirtualSpacesDirectory() const
{
    return resolvedPath(QStringLiteral("@data_path/virtualData"));
}

// ---- Entries of the data and program folders ------------------------------------------

CPath CSettings::localLogsFolder() const
{
    return resolvedPath(QStringLiteral("@data_path/logs/"));
}

CPath CSettings::localLogsForSend() const
{
    return resolvedPath(QStringLiteral("@data_path/logsForSend/"));
}

CPath CSettings::getPath2TempUpdate() const
{
    return resolvedPath(QStringLiteral("@data_path/update/"));
}

CPath CSettings::getLocalTransferInFolder() const
{
    return resolvedPath(QStringLiteral("@data_path/transferIn/"));
}

CPath CSettings::getLocalTransferInFolder(unsigned int spaceNumber) const
{
    CPath folder = getLocalTransferInFolder();
    folder.append(CPath(QString::number(spaceNumber)));
    return folder;
}

CPath CSettings::getLocalTransferInTmpFolder() const
{
    CPath folder = getLocalTransferInFolder();
    folder.append(CPath(QStringLiteral("tmp")));
    return folder;
}

CPath CSettings::getLocalTransferOutFolder() const
{
    return resolvedPath(QStringLiteral("@data_path/transferOut/"));
}

CPath CSettings::getLocalTransferOutFolder(unsigned int spaceNumber) const
{
    CPath folder = getLocalTransferOutFolder();
    folder.append(CPath(QString::number(spaceNumber)));
    return folder;
}

CPath CSettings::localSQLTempFolder() const
{
    return resolvedPath(QStringLiteral("@data_path/sqltemp"));
}

CPath CSettings::getOfflineCacheFolder() const
{
    CPath folder = getDataPath();
    folder.append(CPath(QStringLiteral("offlineCache")));
    return folder;
}

CPath CSettings::localMediaPath(const QString& name, bool create) const
{
    // The code comes from outside (the account or the distributor file): it
    // may only ever name one folder below "media".
    const bool account = CRegServer::exists() && !CRegServer::isDestroyed();
    const QString code = safeName(account ? CRegServer::instance()->getDistributor() : getDistributorCode());
    CPath folder = resolvedPath(QStringLiteral("@data_path/media/%1/").arg(code));
    if (create && !CDir(folder).exists())
        CDir().mkpath(folder);
    if (!name.isEmpty())
        folder.append(CPath(name));
    return folder;
}

CPath CSettings::profilePicturePath(bool create) const
{
    const CPath folder = resolvedPath(QStringLiteral("@data_path/profilePics/"));
    if (create && !CDir(folder).exists())
        CDir().mkpath(folder);
    return folder;
}

CPath CSettings::fuseDataBasePath() const
{
    return resolvedPath(QStringLiteral("@data_path/") + getFuseSqliteName());
}

CPath CSettings::getLanguagesPath() const
{
    return resolvedPath(QStringLiteral("@resource_path"));
}

CPath CSettings::defaultMediaPath(const QString& name) const
{
    return resolvedPath(QStringLiteral("@resource_path/media/%1").arg(name));
}

CPath CSettings::localOne2OneTool() const
{
    return CPath();
}

QStringList CSettings::getAListOfPossibleFilesInTheDataPath() const
{
    const QString db = getSQLiteFileName();
    const QString fuse = getFuseSqliteName();
    return {QStringLiteral("dbBackup/"),
            QStringLiteral("logs/"),
            QStringLiteral("logsForSend/"),
            QStringLiteral("sqltemp/"),
            db,
            db + QStringLiteral("-shm"),
            db + QStringLiteral("-wal"),
            QStringLiteral("transferIn/"),
            QStringLiteral("transferOut/"),
            QStringLiteral("update/"),
            QStringLiteral("versionCache/"),
            QStringLiteral("snapshots/"),
            QStringLiteral("offlineCache/"),
            QStringLiteral("profilePics/"),
            QStringLiteral("virtualData/"),
            // Local-only content moved out of a Space folder on its way to
            // deletion; it exists nowhere else and moves with the data.
            QStringLiteral("recovered/"),
            fuse,
            fuse + QStringLiteral("-shm"),
            fuse + QStringLiteral("-wal"),
            fuse + QStringLiteral("-journal")};
}

CPath CSettings::getApplicationIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/Keldarine2.ico"));
}

CPath CSettings::getDefaultSpacesIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/defaultSpacesFolder.png"));
}

CPath CSettings::getLinuxFolderIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/folderLinux.png"));
}

CPath CSettings::getLinuxFolderReadOnlyIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/folderLinuxReadOnly.png"));
}

CPath CSettings::getLinuxFolderMetaIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/folderLinuxMeta.png"));
}

CPath CSettings::getMacFolderIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/folderMac.icns"));
}

CPath CSettings::getMacFolderReadOnlyIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/folderMacReadOnly.icns"));
}

CPath CSettings::getMacFolderMetaIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/folderMacMeta.icns"));
}

CPath CSettings::getWinVistaFolderIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/vista/folder.ico"));
}

CPath CSettings::getWinVistaFolderReadOnlyIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/vista/folderReadOnly.ico"));
}

CPath CSettings::getWinVistaFolderMetaIconPath() const
{
    return resolvedPath(QStringLiteral("@resource_data_path/vista/folderMeta.ico"));
}

// ---- File names ---------------------------------------------------------------------------

QString CSettings::getSQLiteFileName()
{
    return QStringLiteral("keldarine.sqlite");
}

QString CSettings::getFuseSqliteName()
{
    return QStringLiteral("fuse.sqlite");
}

QString CSettings::getRegistrationFileName()
{
    return QStringLiteral("registration.keldarine");
}

QString CSettings::getUserSettingsFileName()
{
    return QStringLiteral("keldarine.settings");
}

QString CSettings::getSuperPinFileName()
{
    return QStringLiteral("keldarine.spin");
}

QString CSettings::getIniFileName()
{
    return QStringLiteral("keldarine.ini");
}

QString CSettings::getConsolePipeName()
{
    return QStringLiteral("keldarine.pipe");
}

QString CSettings::getFsFilterFileName()
{
    return QStringLiteral("keldarine.fsfilter");
}

QString CSettings::getCompressionFilterFileName()
{
    return QStringLiteral("keldarine.xfilter");
}

QString CSettings::getDefaultWebDavStartDir() const
{
    return QStringLiteral("keldarine2");
}

// ---- Database connection ---------------------------------------------------------------------

QString CSettings::DBDataBaseName() const
{
    return resolvedPath(QStringLiteral("@data_path/") + getSQLiteFileName()).absolutePathAndName(false, true);
}

QString CSettings::DBConnectOptions() const
{
    return QStringLiteral("QSQLITE_OPEN_NOMUTEX;QSQLITE_TEMP_DIRECTORY=%1")
        .arg(localSQLTempFolder().absolutePathAndName(false, true));
}

QString CSettings::DBUserName() const
{
    return QStringLiteral("");
}

QString CSettings::DBPassword() const
{
    return QStringLiteral("");
}

QString CSettings::DBHostName() const
{
    return QStringLiteral("");
}

int CSettings::DBPort() const
{
    return 0;
}
