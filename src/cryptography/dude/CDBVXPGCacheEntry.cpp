#include "cryptography/dude/CDBVXPGCacheEntry.h"

#include "core/CTask.h"
#include "cryptography/CKeyAES.h"
#include "cryptography/CSAESWrapper.h"
#include "cryptography/CSuperPIN.h"
#include "db/CDBAPI.h"
#include "db/CDBRecordHelper.h"
#include "kernel/CGlobal.h"

namespace {

const char c_TemporaryKeyOwner[] = "$temporary-key$";
const char c_RegServerPrefix[] = "regserver::";

bool isAtRestForm(const QByteArray& data)
{
    return CSAESWrapper::getCryptType(data) == CSAES::CT_HashedSuperPin;
}

} // namespace

bool CDBVXPGCacheEntry::isEncryptedAtRest(const QString& device)
{
    return device != QLatin1String(c_TemporaryKeyOwner) && !device.startsWith(QLatin1String(c_RegServerPrefix)) &&
           CSuperPIN::instance()->getEncryptionStatus() == CSuperPIN::ENC_Unlocked;
}

bool CDBVXPGCacheEntry::setEncryptedData(const QByteArray& plain)
{
    if (!isEncryptedAtRest(d->m_Device)) {
        d->m_Data = plain;
        return true;
    }
    QByteArray encrypted;
    if (!CSAESWrapper::encryptWithKey(CTask::isApplicationRunning, 2, CSAES::CT_HashedSuperPin, plain,
                                      CSuperPIN::instance()->getHashedSuperPin(), &encrypted) ||
        encrypted.isEmpty()) {
        KL_CRITICAL << "Encryption failed when encrypting DUDE key";
        return false;
    }
    d->m_Data = encrypted;
    return true;
}

QByteArray CDBVXPGCacheEntry::getDecryptedData() const
{
    if (!isAtRestForm(d->m_Data))
        return d->m_Data;
    const CKeyAES hash = CSuperPIN::instance()->getHashedSuperPin();
    if (hash.isEmpty()) {
        KL_CRITICAL << "Unabled to decrypt DUDE key because super pin hash is not loaded!";
        return d->m_Data;
    }
    QByteArray plain;
    if (!CSAESWrapper::decryptWithKey(CTask::isApplicationRunning, d->m_Data, hash, &plain)) {
        KL_CRITICAL << "Decryption failed when decrypting DUDE key";
        return QByteArray();
    }
    return plain;
}

QByteArray CDBVXPGCacheEntry::getHeader() const
{
    if (isEmptyRecord())
        return QByteArray();
    const QByteArray plain = getDecryptedData();
    const int end = plain.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : plain.left(end);
}

bool CDBVXPGCacheEntry::headerHasMarker(const QByteArray& header, const char* kind)
{
    return header.contains(QByteArray("-BEGIN DUDE ") + kind + " KEY BLOCK-");
}

bool CDBVXPGCacheEntry::isPublicKey() const
{
    return headerHasMarker(getHeader(), "PUBLIC");
}

bool CDBVXPGCacheEntry::isPrivateKey() const
{
    return headerHasMarker(getHeader(), "PRIVATE");
}

bool CDBVXPGCacheEntry::isKeyBlock(const QByteArray& plain)
{
    const int end = plain.indexOf("\r\n\r\n");
    const QByteArray header = end < 0 ? QByteArray() : plain.left(end);
    return headerHasMarker(header, "PUBLIC") || headerHasMarker(header, "PRIVATE");
}

// ---- Record ------------------------------------------------------------------------

void CDBVXPGCacheEntry::copyFields()
{
    copyField(QStringLiteral("ID"), &CDBVXPGCacheEntryData::m_ID, &CDBVXPGCacheEntry::setID);
    copyField(QStringLiteral("Device"), &CDBVXPGCacheEntryData::m_Device, &CDBVXPGCacheEntry::setDevice,
              qMetaTypeId<EmptyStringIfNull>());
    copyField(QStringLiteral("Version"), &CDBVXPGCacheEntryData::m_Version, &CDBVXPGCacheEntry::setVersion);
    copyField(QStringLiteral("Data"), &CDBVXPGCacheEntryData::m_Data, &CDBVXPGCacheEntry::setData,
              qMetaTypeId<EmptyByteArrayIfNull>());
}

bool CDBVXPGCacheEntry::commitDB(CommitMode mode)
{
    return Base::commitDB<unsigned int>(d->m_ID, mode);
}

bool CDBVXPGCacheEntry::deleteDB()
{
    return Base::deleteDB<unsigned int>(d->m_ID);
}

bool CDBVXPGCacheEntry::isValid(bool needID) const
{
    if (isEmptyRecord())
        return false;
    const bool valid =
        d->m_Version != 0 && !d->m_Device.isEmpty() && !d->m_Data.isEmpty() && (!needID || d->m_ID != 0);
    if (!valid)
        KL_CRITICAL.noquote() << toString();
    return valid;
}

QString CDBVXPGCacheEntry::toString() const
{
    if (isEmptyRecord())
        return QStringLiteral("empty CDBVXPGCacheEntry");
    return QStringLiteral("ID: %1 V: %2 D: %3").arg(QString::number(d->m_ID), QString::number(d->m_Version), d->m_Device);
}

QDebug operator<<(QDebug debug, const CDBVXPGCacheEntry& entry)
{
    return CDBRecordHelper::write(debug, entry.toString());
}

// ---- Look-ups ----------------------------------------------------------------------

CDBVXPGCacheEntry CDBVXPGCacheEntry::getMaxEntryByDevice(const QString& device, bool* ok)
{
    return getEntry(CDBAPI().getMaxDUDEEntryByDevice(device, 2000), ok);
}

CDBVXPGCacheEntry CDBVXPGCacheEntry::getEntryByDevice(const QString& device, unsigned int version, bool* ok)
{
    return getEntry(CDBAPI().getDUDEEntryByDevice(device, version), ok);
}
