#include "IniFile/CIniFileSettings.h"

#include "core/CTask.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProxyGroup = QStringLiteral("ProxySettings");

// Secrets lie in the file encrypted with the master key, as byte arrays.
QByteArray encryptSecret(const QString& text)
{
    QByteArray out;
    CStaticMasterCrypter crypter;
    if (!crypter.encrypt(&CTask::isApplicationRunning, text.toUtf8(), out)) {
        KL_CRITICAL << "Failed to encrypt a secret of the settings file";
        return QByteArray();
    }
    return out;
}

bool decryptSecret(const QByteArray& stored, QString& text)
{
    QByteArray plain;
    CStaticMasterCrypter crypter;
    if (stored.isEmpty() || !crypter.decrypt(&CTask::isApplicationRunning, stored, plain))
        return false;
    text = QString::fromUtf8(plain);
    return true;
}

// A proxy credential. Older files hold the Base64 text of the UTF-8 bytes,
// taken up to the first zero byte; *wasPlain tells so.
QString decodeCredential(const QVariant& stored, bool* wasPlain)
{
    QString text;
    *wasPlain = false;
    if (decryptSecret(stored.toByteArray(), text))
        return text;
    QByteArray bytes = QByteArray::fromBase64(stored.toByteArray());
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    *wasPlain = !bytes.isEmpty();
    return QString::fromUtf8(bytes);
}

} // namespace

CIniFileSettings::CIniFileSettings()
    : QObject(nullptr)
{
    CSwitchBoard* board = CSwitchBoard::instance();
    const bool connect_result = board
                                && connect(this, &CIniFileSettings::proxySettingsChanged, board,
                                           &CSwitchBoard::proxySettingsChanged, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CIniFileSettings::~CIniFileSettings()
{
    QMutexLocker lock(&m_Mutex);
    if (m_SettingsFile) {
        m_SettingsFile->sync();
        keepPrivate();
    }
}

void CIniFileSettings::keepPrivate() const
{
    // The file holds credentials: readable by the user alone.
    const QByteArray name = m_Path.toEncodedPathAndName();
    if (!name.isEmpty())
        ::chmod(name.constData(), 0600);
}

void CIniFileSettings::setFile(const CPath& path)
{
    QMutexLocker lock(&m_Mutex);
    if (m_SettingsFile)
        m_SettingsFile->sync();
    m_Path = path;
    if (path.isEmpty()) {
        m_SettingsFile.reset();
        return;
    }
    const QByteArray name = path.toEncodedPathAndName();
    // Create it private before QSettings ever writes it; QSettings keeps the
    // mode of an existing file when it replaces it.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
        ::close(fd);
    keepPrivate();
    m_SettingsFile.reset(new QSettings(path.absolutePathAndName(false, false), QSettings::IniFormat));
}

CPath CIniFileSettings::file() const
{
    QMutexLocker lock(&m_Mutex);
    return m_Path;
}

void CIniFileSettings::sync()
{
    syncToDisk();
}

bool CIniFileSettings::syncToDisk()
{
    QMutexLocker lock(&m_Mutex);
    if (!m_SettingsFile)
        return true;
    // QSettings writes the whole file to a temporary, forces it and renames
    // it onto the file; the rename itself lasts once the folder is forced.
    m_SettingsFile->sync();
    keepPrivate();
    if (m_SettingsFile->status() != QSettings::NoError) {
        KL_CRITICAL << "Failed to write the settings file" << m_Path << m_SettingsFile->status();
        return false;
    }
    return CFile::syncFolder(m_Path.parent());
}

void CIniFileSettings::writeVariantValue(const QString& key, const QVariant& value)
{
    QMutexLocker lock(&m_Mutex);
    if (m_SettingsFile)
        m_SettingsFile->setValue(key, value);
}

bool CIniFileSettings::fileHoldsText(const QString& text) const
{
    QMutexLocker lock(&m_Mutex);
    if (!m_SettingsFile || text.isEmpty())
        return false;
    QFile onDisk(m_Path.absolutePathAndName(false, false));
    return onDisk.open(QIODevice::ReadOnly) && onDisk.readAll().contains(text.toUtf8());
}

QVariant CIniFileSettings::readVariantValue(const QString& key, const QVariant& defaultValue) const
{
    QMutexLocker lock(&m_Mutex);
    if (!m_SettingsFile)
        return defaultValue;
    return m_SettingsFile->value(key, defaultValue);
}

void CIniFileSettings::remove(const QString& key)
{
    QMutexLocker lock(&m_Mutex);
    if (m_SettingsFile)
        m_SettingsFile->remove(key);
}

void CIniFileSettings::writeSettingValue(const QString& settingKey, const QString& value, bool encrypted)
{
    const QString key = QStringLiteral("Settings/") + settingKey;
    if (encrypted)
        writeVariantValue(key, encryptSecret(value));
    else
        writeVariantValue(key, value);
}

QString CIniFileSettings::settingText(const QVariant& stored, bool* wasPlain)
{
    if (wasPlain)
        *wasPlain = true;
    if (stored.userType() == QMetaType::QByteArray) {
        QString text;
        if (decryptSecret(stored.toByteArray(), text)) {
            if (wasPlain)
                *wasPlain = false;
            return text;
        }
    }
    return stored.toString();
}

void CIniFileSettings::writeRightSettings(const QString& group, const QString& key, const QStringList& values)
{
    QMutexLocker lock(&m_Mutex);
    if (!m_SettingsFile)
        return;
    m_SettingsFile->beginGroup(group);
    m_SettingsFile->setValue(key, values);
    m_SettingsFile->endGroup();
}

void CIniFileSettings::writeUiSettings(const QString& group, const QMap<QString, QVariant>& values)
{
    QMutexLocker lock(&m_Mutex);
    if (!m_SettingsFile)
        return;
    m_SettingsFile->beginGroup(group);
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        m_SettingsFile->setValue(it.key(), it.value());
    m_SettingsFile->endGroup();
}

QMap<QString, QVariant> CIniFileSettings::readSettings(const QString& group) const
{
    QMutexLocker lock(&m_Mutex);
    QMap<QString, QVariant> values;
    if (!m_SettingsFile)
        return values;
    m_SettingsFile->beginGroup(group);
    const QStringList keys = m_SettingsFile->childKeys();
    for (const QString& key : keys)
        values.insert(key, m_SettingsFile->value(key));
    m_SettingsFile->endGroup();
    return values;
}

QNetworkProxy::ProxyType CIniFileSettings::proxytypeToProxyType(TProxySettings type)
{
    return type == EManualProxy ? QNetworkProxy::HttpProxy : QNetworkProxy::NoProxy;
}

void CIniFileSettings::writeProxySettings(const proxyConfig& config, bool notify)
{
    {
        QMutexLocker lock(&m_Mutex);
        if (!m_SettingsFile)
            return;
        m_SettingsFile->beginGroup(kProxyGroup);
        m_SettingsFile->setValue(QStringLiteral("Host"), config.proxy.hostName());
        m_SettingsFile->setValue(QStringLiteral("Password"), encryptSecret(config.proxy.password()));
        m_SettingsFile->setValue(QStringLiteral("Port"), config.proxy.port());
        m_SettingsFile->setValue(QStringLiteral("Type"), static_cast<int>(config.type));
        m_SettingsFile->setValue(QStringLiteral("UserName"), encryptSecret(config.proxy.user()));
        m_SettingsFile->setValue(QStringLiteral("PacFile"), config.pacFile);
        m_SettingsFile->endGroup();
    }
    if (notify)
        emit proxySettingsChanged();
}

CIniFileSettings::proxyConfig CIniFileSettings::readIncompleteProxySettings() const
{
    proxyConfig config;
    config.type = ENoProxy;
    QMutexLocker lock(&m_Mutex);
    if (!m_SettingsFile)
        return config;
    m_SettingsFile->beginGroup(kProxyGroup);
    config.type = static_cast<TProxySettings>(m_SettingsFile->value(QStringLiteral("Type"), 0).toUInt());
    config.proxy.setHostName(m_SettingsFile->value(QStringLiteral("Host")).toString());
    bool plainPassword = false;
    bool plainUser = false;
    config.proxy.setPassword(decodeCredential(m_SettingsFile->value(QStringLiteral("Password")), &plainPassword));
    config.proxy.setPort(static_cast<quint16>(m_SettingsFile->value(QStringLiteral("Port"), 0).toUInt()));
    config.proxy.setType(proxytypeToProxyType(config.type));
    config.proxy.setUser(decodeCredential(m_SettingsFile->value(QStringLiteral("UserName")), &plainUser));
    // Credentials of older files are stored again, encrypted.
    if (plainPassword)
        m_SettingsFile->setValue(QStringLiteral("Password"), encryptSecret(config.proxy.password()));
    if (plainUser)
        m_SettingsFile->setValue(QStringLiteral("UserName"), encryptSecret(config.proxy.user()));
    config.pacFile = m_SettingsFile->value(QStringLiteral("PacFile")).toString();
    if (config.type == EPacFile && config.pacFile.isEmpty())
        config.type = EFindProxy;
    m_SettingsFile->endGroup();
    return config;
}

CUserProfile CIniFileSettings::readUserProfile() const
{
    const QMap<QString, QVariant> values = readSettings(QStringLiteral("UserProfile"));
    const auto text = [&values](const char* key) { return values.value(QString::fromLatin1(key)).toString(); };
    return CUserProfile(text("com.keldarine.name"), text("com.keldarine.email"), text("com.keldarine.phone"),
                        text("com.keldarine.mobile"), text("com.keldarine.notes"));
}
