// The user's own settings file (QSettings, INI format, in the home folder):
// saved settings in "Settings", the proxy configuration in "ProxySettings"
// and an older form of the user's profile in "UserProfile".
#pragma once

#include "core/CUserProfile.h"
#include "misc/CPath.h"

#include <QMap>
#include <QMutex>
#include <QNetworkProxy>
#include <QObject>
#include <QScopedPointer>
#include <QStringList>
#include <QVariant>

class QSettings;

class CIniFileSettings : public QObject
{
    Q_OBJECT

public:
    enum TProxySettings
    {
        EFindProxy = 0,
        ENoProxy = 2,
        EManualProxy = 3,
        EPacFile = 6
    };
    Q_ENUM(TProxySettings)

    struct proxyConfig
    {
        TProxySettings type = ENoProxy;
        QNetworkProxy proxy;
        QString pacFile;
    };

    CIniFileSettings();
    ~CIniFileSettings() override;

    // Opens the file at the path (an empty path: no file).
    void setFile(const CPath& path);
    CPath file() const;
    // Writes pending changes at once and forces them onto the disk: the
    // file goes to a temporary that is forced, renamed onto it, and its
    // folder forced. sync() does the same and ignores the answer.
    void sync();
    bool syncToDisk();
    // Whether the bytes of the file itself hold the text (a value written
    // and synced): false where it could not be written. Another QSettings
    // of the same file would answer from the values this run holds.
    bool fileHoldsText(const QString& text) const;

    void writeVariantValue(const QString& key, const QVariant& value);
    QVariant readVariantValue(const QString& key, const QVariant& defaultValue) const;
    void remove(const QString& key);
    // A setting's value under "Settings/<key>", encrypted with the master key
    // when it holds a secret.
    void writeSettingValue(const QString& settingKey, const QString& value, bool encrypted);
    // The text of a value read from the file: a value written encrypted is
    // decrypted; *wasPlain tells whether it was still stored readable.
    static QString settingText(const QVariant& stored, bool* wasPlain = nullptr);

    void writeRightSettings(const QString& group, const QString& key, const QStringList& values);
    void writeUiSettings(const QString& group, const QMap<QString, QVariant>& values);
    QMap<QString, QVariant> readSettings(const QString& group) const;
    // The profile of the group "UserProfile"; empty texts where absent.
    CUserProfile readUserProfile() const;

    void writeProxySettings(const proxyConfig& config, bool notify);
    proxyConfig readIncompleteProxySettings() const;

    static QNetworkProxy::ProxyType proxytypeToProxyType(TProxySettings type);

signals:
    void proxySettingsChanged();

private:
    void keepPrivate() const;

    // Serialises every use of the QSettings object: the group operations
    // change its current group, which is shared by all callers.
    mutable QMutex m_Mutex{QMutex::Recursive};
    QScopedPointer<QSettings> m_SettingsFile;
    CPath m_Path;
};

Q_DECLARE_METATYPE(CIniFileSettings::proxyConfig)
