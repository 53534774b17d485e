#include "RegServerCom/CRegServerData.h"

#include "IniFile/CIniFile.h"
#include "kernel/CSettings.h"

#include <QRandomGenerator>
#include <QUrl>

namespace {

const char* const c_UrlKeys[CRegServerData::UK_Count] = {"reg-server-url",     "notification-url",
                                                          "update-program-url", "log-upload-url",
                                                          "redirector-url",     "ping-url"};

bool isUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

} // namespace

const char* CRegServerData::urlKey(UrlKind kind)
{
    return c_UrlKeys[kind];
}

CRegServerData::CRegServerData() = default;

CRegServerData::CRegServerData(const QString& name, const CIniFile& ini)
    : m_Name(name)
{
    const QString group = name + QLatin1Char('/');
    for (int kind = 0; kind < UK_Count; ++kind) {
        const QString value = ini.getValue(group + QLatin1String(c_UrlKeys[kind]), QString());
        if (!value.isEmpty())
            setParameter(m_Urls[kind], value, &m_Valid);
        m_Counters[kind] = QRandomGenerator::global()->generate();
    }
    const QString version = ini.getValue(group + QStringLiteral("reg-ver"), QString());
    if (!version.isEmpty()) {
        bool ok = false;
        const CServerVersionNumber parsed = serverVersionNumberFromString(version, &ok);
        if (ok)
            m_Version = parsed;
        else
            m_Valid = false;
    }
}

bool CRegServerData::setServerVersionNumber(const CServerVersionNumber& version)
{
    if (m_Version == version)
        return false;
    m_Version = version;
    return true;
}

bool CRegServerData::isValid() const
{
    return m_Valid && !m_Name.isEmpty() && !m_Urls[UK_RegServer].isEmpty();
}

CTransferUrl CRegServerData::getUrl(UrlKind kind)
{
    const QStringList& urls = m_Urls[kind];
    if (urls.isEmpty())
        return CTransferUrl();
    const QString text = urls.at(int(m_Counters[kind] % unsigned(urls.size())));
    ++m_Counters[kind];
    CTransferUrl url;
    url.setUrl(text);
    return url;
}

void CRegServerData::setDefaultIfRequired()
{
    CSettings* settings = CSettings::instance();
    if (!settings)
        return;
    const CDistributorData distributor = settings->getDistributorData();
    m_Name = distributor.m_RegServerName;
    const QString defaults[UK_Count] = {distributor.m_RegServerUrl,     distributor.m_NotificationUrl,
                                        distributor.m_UpdateProgramUrl, distributor.m_LogUploadUrl,
                                        distributor.m_RedirectorUrl,    distributor.m_PingUrl};
    for (int kind = 0; kind < UK_Count; ++kind) {
        if (m_Urls[kind].isEmpty() && !defaults[kind].isEmpty())
            setParameter(m_Urls[kind], defaults[kind], nullptr);
    }
}

void CRegServerData::save(CIniFile& ini) const
{
    ini.beginGroup(m_Name);
    for (int kind = 0; kind < UK_Count; ++kind)
        saveParameter(ini, QLatin1String(c_UrlKeys[kind]), m_Urls[kind].join(QLatin1Char('|')));
    ini.setValue(QStringLiteral("reg-ver"), serverVersionNumberToString(m_Version, 0, QLatin1Char('0')));
    ini.endGroup();
}

bool CRegServerData::setParameter(QString& target, const QString& value, bool* valid)
{
    if (isUrl(value)) {
        target = value;
        return true;
    }
    if (valid)
        *valid = false;
    return false;
}

bool CRegServerData::setParameter(QStringList& target, const QString& value, bool* valid)
{
    QStringList urls;
    bool all = true;
    const QStringList parts = value.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        QString url;
        if (setParameter(url, part.trimmed(), valid))
            urls.append(url);
        else
            all = false;
    }
    target = urls;
    return all;
}

void CRegServerData::saveParameter(CIniFile& ini, const QString& key, const QString& value)
{
    if (value.isEmpty())
        ini.remove(key);
    else
        ini.setValue(key, value);
}
