// The signed distributor file and the installer's files beside the program,
// what kind of process this is, the platform description and a few small
// decisions several subsystems share.
#include "kernel/CSettings.h"

#include "IniFile/CIniFile.h"
#include "RegServerCom/CRegServer.h"
#include "fs/CDir.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>

namespace {

CDistributorData defaultDistributorData()
{
    CDistributorData d;
    d.m_Code = QStringLiteral("LEER");
    d.m_RegServerListUrl = QStringLiteral("http://localhost/reg-server-list.ini");
    d.m_RegServerName = QStringLiteral("KeldarineMaster");
    d.m_RegServerUrl = QStringLiteral("http://reg.keldarine.net/vxas/kl2as/reg/");
    d.m_NotificationUrl = QStringLiteral("http://notify.keldarine.net/vxas/kl2as/reg/");
    d.m_UpdateProgramUrl = QStringLiteral("http://update.keldarine.net/vxas/kl2as/upd/update.xml");
    d.m_LogUploadUrl = QStringLiteral("http://logs.keldarine.net/upload.php");
    d.m_RedirectorUrl = QStringLiteral("http://www.keldarine.net/redirector.php");
    d.m_PingUrl = QStringLiteral("http://ping.keldarine.net/ping.xml");
    d.m_RegistrationUrl = QStringLiteral("");
    d.m_LostPasswordUrl = QStringLiteral("");
    d.m_ChangeEmailUrl = QStringLiteral("");
    return d;
}

} // namespace

// ---- Distributor file -------------------------------------------------------------

CPath CSettings::getDistributorFile() const
{
    const CPath folder = getResourcePath();
    const QList<CFileInfo> candidates = CDir(folder).entryInfoList(
        {QStringLiteral("DISTRIBUTOR"), QStringLiteral("DISTRIBUTOR.*")}, false,
        QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Time);
    if (!candidates.isEmpty())
        return CPath(candidates.first().absoluteFilePath());
    CPath file = folder;
    file.append(CPath(QStringLiteral("DISTRIBUTOR")));
    return file;
}

bool CSettings::openDistributorFile()
{
    CDistributorData data = defaultDistributorData();
    const CPath path = getDistributorFile();
    CIniFile* file = new CIniFile(true, path, false, true);
    QMutexLocker lock(&m_StateMutex);
    m_DistributorFile.reset(file);
    if (file->isEmpty()) {
        KL_ERROR << "Failed to open DISTRIBUTOR file" << path;
        return false;
    }
    // Nothing of a file that does not carry the distributor's signature is
    // used: not its settings, not its servers, not its code.
    if (file->verificationResult() != 1) {
        KL_CRITICAL << "DISTRIBUTOR file signature not verified, not applied:" << path << file->verificationResult();
        return false;
    }
    file->endGroup();
    data.m_Code = file->getValue(QStringLiteral("code"), data.m_Code).toUpper();
    data.m_RegServerListUrl = file->getValue(QStringLiteral("reg-server-list-url"), data.m_RegServerListUrl);
    data.m_RegServerName = file->getValue(QStringLiteral("reg-server-name"), data.m_RegServerName);
    data.m_RegServerUrl = file->getValue(QStringLiteral("reg-server-url"), data.m_RegServerUrl);
    data.m_NotificationUrl = file->getValue(QStringLiteral("notification-url"), data.m_NotificationUrl);
    data.m_UpdateProgramUrl = file->getValue(QStringLiteral("update-program-url"), data.m_UpdateProgramUrl);
    data.m_LogUploadUrl = file->getValue(QStringLiteral("log-upload-url"), data.m_LogUploadUrl);
    data.m_RedirectorUrl = file->getValue(QStringLiteral("redirector-url"), data.m_RedirectorUrl);
    data.m_PingUrl = file->getValue(QStringLiteral("ping-url"), data.m_PingUrl);
    data.m_RegistrationUrl = file->getValue(QStringLiteral("registration-url"), data.m_RegistrationUrl);
    data.m_LostPasswordUrl = file->getValue(QStringLiteral("lost-password-url"), data.m_LostPasswordUrl);
    data.m_ChangeEmailUrl = file->getValue(QStringLiteral("change-email-url"), data.m_ChangeEmailUrl);
    m_DistributorData = data;
    return true;
}

CIniFile* CSettings::distributorFile() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_DistributorFile.data();
}

CDistributorData CSettings::getDistributorData() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_DistributorData;
}

QString CSettings::getDistributorCode() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_DistributorData.m_Code;
}

QString CSettings::getRegServerName() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_DistributorData.m_RegServerName;
}

QString CSettings::getRegServerListUrl() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_DistributorData.m_RegServerListUrl;
}

// ---- Installation ---------------------------------------------------------------------

void CSettings::readInstallIni()
{
    CPath folder = getResourcePath();
    if (runsAsPortableApp())
        folder = folder.parent();
    CPath file = folder;
    file.append(CPath(QStringLiteral(".install.ini")));
    if (!CFile::exists(file))
        return;
    QSettings ini(file.absolutePathAndName(false, false), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Components"));
    const QStringList keys = ini.childKeys();
    QMutexLocker lock(&m_InstalledFeaturesMutex);
    for (const QString& key : keys)
        m_InstalledFeatures.insert(key, ini.value(key));
}

bool CSettings::hasInstalledFeature(const QString& component)
{
    {
        QMutexLocker lock(&m_StateMutex);
        if (m_DistributorFile.isNull()) {
            klPrintAssert("!m_DistributorFile.isNull()", __FILE__, __LINE__);
            return false;
        }
    }
    if (component.isEmpty()) {
        klPrintAssert("!component.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if ((runsAsPortableApp() || isWebportalAgent())
        && (component == QLatin1String("fuse") || component == QLatin1String("shellext")))
        return false;
    QMutexLocker lock(&m_InstalledFeaturesMutex);
    if (m_InstalledFeatures.isEmpty())
        readInstallIni();
    return m_InstalledFeatures.value(component).toBool();
}

QString CSettings::getLinuxInstallType() const
{
    CFile file(resolvedPath(QStringLiteral("@resource_path/INSTALLTYPE")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QStringLiteral("");
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromUtf8(bytes).trimmed();
}

bool CSettings::runsAsPortableApp() const
{
    return getSettingAsString(CSetting::InstallationType) == QLatin1String("PortableApps");
}

// ---- Process kind ------------------------------------------------------------------------

void CSettings::setSyncToFileSystemSupported(bool supported)
{
    QMutexLocker lock(&m_StateMutex);
    if (!m_SyncToFileSystemSupported)
        m_SyncToFileSystemSupported = supported;
}

bool CSettings::isSyncToFileSystemSupported() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_SyncToFileSystemSupported.value_or(true);
}

void CSettings::setIsWebGuiClient()
{
    QMutexLocker lock(&m_StateMutex);
    if (!m_IsWebGuiClient)
        m_IsWebGuiClient = true;
}

bool CSettings::isWebGuiClient() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_IsWebGuiClient.value_or(false);
}

void CSettings::setIsDaemon()
{
    QMutexLocker lock(&m_StateMutex);
    if (!m_IsDaemon)
        m_IsDaemon = true;
}

bool CSettings::isDaemon() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_IsDaemon.value_or(false);
}

void CSettings::setRunsFromKapi()
{
    QMutexLocker lock(&m_StateMutex);
    if (!m_RunsFromKapi)
        m_RunsFromKapi = true;
}

bool CSettings::runsFromKapi() const
{
    QMutexLocker lock(&m_StateMutex);
    return m_RunsFromKapi.value_or(false);
}

bool CSettings::isWebportalAgent() const
{
    return isDaemon() && getSettingAsString(CSetting::AgentType) == QLatin1String("webportal");
}

QString CSettings::getClientType() const
{
    // Asked of the account only when the registration client exists: the
    // settings never create it.
    if (CRegServer::exists() && !CRegServer::isDestroyed() && CRegServer::instance()->iAmInboxUser())
        return QStringLiteral("inbox");
    if (isWebportalAgent())
        return QStringLiteral("webportal");
    if (isDaemon())
        return QStringLiteral("agent");
    if (runsAsPortableApp())
        return QStringLiteral("portable");
    return QStringLiteral("desktop");
}

// ---- Platform -------------------------------------------------------------------------------

QString CSettings::platformCode(const QString& prettyProductName, const QString& productVersion)
{
    QChar digit;
    for (const QChar c : productVersion) {
        if (c.isDigit()) {
            digit = c;
            break;
        }
    }
    if (!digit.isNull())
        return QStringLiteral("Lin") + prettyProductName.left(1) + digit;
    return QStringLiteral("Lin") + prettyProductName.left(2);
}

QString CSettings::getPlatform(QString* description, DevCat* category) const
{
    const QString pretty = QSysInfo::prettyProductName();
    QString code = platformCode(pretty, QSysInfo::productVersion());
    QString text = QStringLiteral("Linux ") + pretty;
    if (isWebportalAgent()) {
        code += QStringLiteral("-Web");
        text += QStringLiteral(" Webportal");
    } else if (isDaemon()) {
        code += QStringLiteral("-Agent");
        text += QStringLiteral(" Agent");
    }
    if (description)
        *description = text;
    if (category)
        *category = 1;
    return code;
}

bool CSettings::isKdeSession() const
{
    static const QRegularExpression entry(QStringLiteral("^KDE_FULL_SESSION=.*$"));
    const QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
    for (const QString& e : environment) {
        if (entry.match(e).hasMatch())
            return !e.mid(int(sizeof("KDE_FULL_SESSION=")) - 1).isEmpty();
    }
    return false;
}

// ---- Shared small decisions -------------------------------------------------------------------

QString CSettings::getCsvSeparator() const
{
    QString s = getSettingAsString(CSetting::CsvSeparator);
    if (s == QLatin1String("default"))
        s = getSettingAsString(CSetting::Language) == QLatin1String("de_DE") ? QStringLiteral("semicolon")
                                                                              : QStringLiteral("comma");
    if (s == QLatin1String("comma"))
        return QStringLiteral(",");
    if (s == QLatin1String("semicolon"))
        return QStringLiteral(";");
    klPrintAssert("false", __FILE__, __LINE__);
    return QStringLiteral(",");
}

QString CSettings::getDefaultServer() const
{
    {
        QMutexLocker lock(&m_StateMutex);
        if (!m_TempDefaultServer.isEmpty())
            return m_TempDefaultServer;
    }
    return getSettingAsString(CSetting::DefaultServer);
}

int CSettings::getDefaultServerMode() const
{
    const int mode = static_cast<int>(getSettingAsInt(CSetting::DefaultServerMode));
    QMutexLocker lock(&m_StateMutex);
    if (!m_TempDefaultServer.isEmpty())
        return mode == 1 ? 1 : 0;
    return mode;
}

bool CSettings::setDefaultServer(const QString& server, bool temporary)
{
    const int mode = static_cast<int>(getSettingAsInt(CSetting::DefaultServerMode));
    {
        QMutexLocker lock(&m_StateMutex);
        if (temporary && (mode == 2 || mode == 3)) {
            m_TempDefaultServer = server;
            return true;
        }
        m_TempDefaultServer.clear();
    }
    return setSetting(CSetting::DefaultServer, server);
}

void CSettings::resetTempDefaultServer()
{
    QMutexLocker lock(&m_StateMutex);
    m_TempDefaultServer.clear();
}

bool CSettings::protectionModeSet() const
{
    return getSettingAsBool(CSetting::ScreenLockUsePassword) || !getSettingAsString(CSetting::ScreenLockPin).isEmpty();
}

bool CSettings::usingPinProtection() const
{
    return !getSettingAsBool(CSetting::ScreenLockUsePassword) && !getSettingAsString(CSetting::ScreenLockPin).isEmpty();
}

bool CSettings::isQtSupportedImageFormat(const QString& fileName) const
{
    static const QStringList formats = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jpe"), QStringLiteral("gif"),
        QStringLiteral("png"), QStringLiteral("mng"),  QStringLiteral("svg"), QStringLiteral("bmp"),
        QStringLiteral("pbm"), QStringLiteral("pgm"),  QStringLiteral("ppm"), QStringLiteral("xbm"),
        QStringLiteral("xpm"), QStringLiteral("icns"), QStringLiteral("ico"), QStringLiteral("tga"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("wbpm"), QStringLiteral("webp")};
    if (fileName.isEmpty())
        return false;
    const QStringList parts = fileName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    return formats.contains(parts.last(), Qt::CaseInsensitive);
}
