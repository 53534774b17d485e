#include "db/CDBHost.h"

#include "db/CDBRecordHelper.h"
#include "kernel/CSettings.h"
#include "misc/CServerVersionNumber.h"

#include <QDateTime>

bool CDBHostData::operator==(const CDBHostData& other) const
{
    return m_ID == other.m_ID && m_RegistrationID == other.m_RegistrationID && m_HostName == other.m_HostName &&
           m_ServerVersion == other.m_ServerVersion && m_PollFrequency == other.m_PollFrequency &&
           m_StatisticFactor == other.m_StatisticFactor && m_SnapshotThreshold == other.m_SnapshotThreshold &&
           m_DefaultReadConfirmationMaxAge == other.m_DefaultReadConfirmationMaxAge &&
           m_DefaultSoftLockMaxAge == other.m_DefaultSoftLockMaxAge && m_EncryptedUrl == other.m_EncryptedUrl &&
           m_Url.get() == other.m_Url.get() && m_Flags == other.m_Flags;
}

void CDBHost::setServerVersion(QString version)
{
    d->m_ServerVersion = version;
    splitVersionNumber(version, d->m_VersionMajor, d->m_VersionMinor, d->m_VersionPatch);
}

CDBHostFlag::Flags CDBHost::getFlags() const
{
    const CSettings* settings = CSettings::instance();
    const QString https = settings ? settings->getSettingAsString(CSetting::EnableHttpsHostserver) : QString();
    const CDBHostFlag::Flags httpsFlags = CDBHostFlag::UseHttpsForPublish | CDBHostFlag::HttpsUsedByClients;
    if (https == QLatin1String("false"))
        return d->m_Flags & ~httpsFlags;
    if (https == QLatin1String("true"))
        return d->m_Flags | httpsFlags;
    return d->m_Flags;
}

void CDBHost::setEncryptedUrl(QByteArray encrypted)
{
    if (encrypted == d->m_EncryptedUrl)
        return;
    d->m_EncryptedUrl = encrypted;
    d->m_Url.set(CTransferUrl());
}

void CDBHost::setUrl(CTransferUrl url, const QString& key)
{
    if (key.isEmpty()) {
        klPrintAssert("!key.isEmpty()", __FILE__, __LINE__);
        return;
    }
    d->m_Url.set(url);
    d->m_EncryptedUrl = CTransferUrl::toLocalEncrypted(url, key);
}

CTransferUrl CDBHost::getUrl(const QString& key) const
{
    const CTransferUrl cached = d->m_Url.get();
    if (!cached.isEmpty())
        return cached;
    if (key.isEmpty()) {
        klPrintAssert("!key.isEmpty()", __FILE__, __LINE__);
        return CTransferUrl();
    }
    const QByteArray encrypted = d->m_EncryptedUrl;
    return d->m_Url.getOrMake([&encrypted, &key] { return CTransferUrl::fromLocalEncrypted(encrypted, key); },
                              [](const CTransferUrl& url) { return url.isEmpty(); });
}

void CDBHost::setTimeDiffFromServerTime(long long serverTime)
{
    const long long systemTime = QDateTime::currentDateTimeUtc().toSecsSinceEpoch();
    const long long timeDiff = serverTime - systemTime;
    KL_WARNING << "serverTime:" << QDateTime::fromSecsSinceEpoch(serverTime, Qt::UTC) << "systemTime:" << systemTime
               << d->m_TimeDiff << "->" << timeDiff;
    d->m_TimeDiff = timeDiff;
}

void CDBHost::copyFields()
{
    static const int flagsType = qRegisterMetaType<CDBHostFlag::Flags>("CDBHostFlag::HostFlags");
    Q_UNUSED(flagsType)
    const int emptyTextIfNull = qMetaTypeId<EmptyStringIfNull>();
    copyField(QStringLiteral("ID"), &CDBHostData::m_ID, &CDBHost::setID);
    copyField(QStringLiteral("RegistrationID"), &CDBHostData::m_RegistrationID, &CDBHost::setRegistrationID);
    copyField(QStringLiteral("HostName"), &CDBHostData::m_HostName, &CDBHost::setHostName, emptyTextIfNull);
    copyField(QStringLiteral("ServerVersion"), &CDBHostData::m_ServerVersion, &CDBHost::setServerVersion,
              emptyTextIfNull);
    copyField(QStringLiteral("PollFrequency"), &CDBHostData::m_PollFrequency, &CDBHost::setPollFrequency);
    copyField(QStringLiteral("StatisticFactor"), &CDBHostData::m_StatisticFactor, &CDBHost::setStatisticFactor);
    copyField(QStringLiteral("SnapshotThreshold"), &CDBHostData::m_SnapshotThreshold, &CDBHost::setSnapshotThreshold);
    copyField(QStringLiteral("DefaultReadConfirmationMaxAge"), &CDBHostData::m_DefaultReadConfirmationMaxAge,
              &CDBHost::setDefaultReadConfirmationMaxAge);
    copyField(QStringLiteral("DefaultSoftLockMaxAge"), &CDBHostData::m_DefaultSoftLockMaxAge,
              &CDBHost::setDefaultSoftLockMaxAge);
    copyField(QStringLiteral("URL"), &CDBHostData::m_EncryptedUrl, &CDBHost::setEncryptedUrl,
              qMetaTypeId<EmptyByteArrayIfNull>());
    copyField(QStringLiteral("Flags"), &CDBHostData::m_Flags, &CDBHost::setFlags,
              qMetaTypeId<CDBObjectPrivate::FlagsAsIntPrivate>());
}

bool CDBHost::commitDB(CommitMode mode) { return Base::commitDB<unsigned int>(d->m_ID, mode); }

bool CDBHost::deleteDB() { return Base::deleteDB<unsigned int>(d->m_ID); }

bool CDBHost::isValid(bool needID) const
{
    if (isEmptyRecord())
        return false;
    const bool valid = CDBHostFlag().isValid(d->m_Flags) && !d->m_EncryptedUrl.isEmpty() &&
                       d->m_RegistrationID != 0 && (!needID || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBHost::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBHost");
    return QStringLiteral("ID: %1 RID: %2 HN: %3 SV: %4 PF: %5 SF: %6 ST: %7 RMA: %8 SMA: %9 Flags: %10")
        .arg(QString::number(d->m_ID), QString::number(d->m_RegistrationID), d->m_HostName, d->m_ServerVersion,
             QString::number(d->m_PollFrequency), QString::number(d->m_StatisticFactor),
             QString::number(d->m_SnapshotThreshold), QString::number(d->m_DefaultReadConfirmationMaxAge),
             QString::number(d->m_DefaultSoftLockMaxAge))
        .arg(unsigned(getFlags()));
}

QDebug operator<<(QDebug debug, const CDBHost& host) { return CDBRecordHelper::write(debug, host.toString()); }
