// A row of the key store, tbl_vxpgkey: one key block of one owner and key
// version, kept in at-rest form while the installation is encrypted.
#pragma once

#include "db/CDBObject.h"

#include <QByteArray>
#include <QDebug>
#include <QSharedData>
#include <QString>

class CDBVXPGCacheEntryData : public QSharedData
{
public:
    bool operator==(const CDBVXPGCacheEntryData& other) const
    {
        return m_ID == other.m_ID && m_Version == other.m_Version && m_Device == other.m_Device &&
               m_Data == other.m_Data;
    }

    unsigned int m_ID = 0;
    // 1000 for Diffie-Hellman keys, 2000 for RSA keys.
    unsigned int m_Version = 0;
    // The key owner: "<device or user key>::<server>", "regserver::<server>"
    // or "$temporary-key$". The column compares without regard to case.
    QString m_Device;
    // The key block, plain or in at-rest form.
    QByteArray m_Data;
};

// At-rest form: a version-2 AES container of crypt type 1 under the hashed
// super PIN, written while the installation is encrypted and unlocked. The
// temporary key and the registration servers' keys ("regserver::" owners,
// exact case) are always stored plain: they are needed before an unlock.
class CDBVXPGCacheEntry : public CDBObject<CDBVXPGCacheEntry, CDBVXPGCacheEntryData>
{
public:
    using Base = CDBObject<CDBVXPGCacheEntry, CDBVXPGCacheEntryData>;

    static QString getTableName() { return QStringLiteral("tbl_vxpgkey"); }
    static QString getIDColumnName() { return QStringLiteral("ID"); }
    // Key blocks stay out of the log when a statement fails.
    static bool isSecretColumn(const QString& column) { return column == QLatin1String("Data"); }

    unsigned int getID() const { return d->m_ID; }
    unsigned int getVersion() const { return d->m_Version; }
    QString getDevice() const { return d->m_Device; }
    // The stored bytes, as they are in the table.
    QByteArray getData() const { return d->m_Data; }

    void setID(unsigned int id) { d->m_ID = id; }
    void setVersion(unsigned int version) { d->m_Version = version; }
    void setDevice(const QString& device) { d->m_Device = device; }
    // Stores the bytes unchanged, without at-rest encryption.
    void setData(const QByteArray& data) { d->m_Data = data; }

    // Whether a block of this owner is stored in at-rest form now.
    static bool isEncryptedAtRest(const QString& device);
    // Stores a plain key block as Data, in at-rest form when the rule asks for
    // it; the Device must be set first. False (Data unchanged) when the
    // encryption fails: a row must never be stored without its key.
    bool setEncryptedData(const QByteArray& plain);
    // The plain key block. A row in at-rest form comes back unchanged while
    // the hashed super PIN is not loaded, and empty when it does not decrypt.
    QByteArray getDecryptedData() const;
    // The plain block up to its first empty line; empty without one.
    QByteArray getHeader() const;
    // The kind of the plain block, so a row in at-rest form is recognised
    // while the installation is unlocked.
    bool isPublicKey() const;
    bool isPrivateKey() const;
    // Whether the bytes start a key block of either kind.
    static bool isKeyBlock(const QByteArray& plain);

    // ---- Record ----
    // Equal to the empty record: what a look-up gives that found nothing.
    bool isEmpty() const { return isEmptyRecord(); }
    bool commitDB(CommitMode mode = CM_Auto) override;
    bool deleteDB() override;
    bool isValid(bool needID = true) const override;
    QString toString() const override;

    // ---- Look-ups (not found gives a record equal to the empty one) ----
    // The newest key: the highest version among 1000 and those of 2000 or
    // more.
    static CDBVXPGCacheEntry getMaxEntryByDevice(const QString& device, bool* ok = nullptr);
    // version 0: any row of the owner; 2: the row of a version other than
    // 1000 (a failed look-up when there are several); else that version.
    static CDBVXPGCacheEntry getEntryByDevice(const QString& device, unsigned int version, bool* ok = nullptr);

protected:
    void copyFields() override;

private:
    static bool headerHasMarker(const QByteArray& header, const char* kind);
};

QDebug operator<<(QDebug debug, const CDBVXPGCacheEntry& entry);
