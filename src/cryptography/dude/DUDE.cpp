#include "cryptography/dude/DUDE.h"

#include "core/CTask.h"
#include "cryptography/dude/CDBVXPGCacheEntry.h"
#include "cryptography/dude/CDUDESecrets.h"
#include "cryptography/dude/CSOwned.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBTransactionGuard.h"
#include "fs/CFile.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <cstdlib>

QByteArray DUDE::applicationPass;

namespace {

const char c_TemporaryOwner[] = "$temporary-key$";
const char c_Table[] = "tbl_vxpgkey";
constexpr unsigned int c_FirstVersion = 1000;
// From this size on data go to the Diffie-Hellman key, which encrypts with
// AES alone instead of block by block.
constexpr int c_LargeData = 20000;

// Imports hold the process-wide database write lock (CDatabaseLock), so that
// an existence test and the insert it allows cannot be split by another writer.

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

} // namespace

// ---- Errors and owners ------------------------------------------------------------

bool DUDE::keyNotFound(int code)
{
    return code == E_KeyNotFound || code == -18109 || code == -18123;
}

void DUDE::setKeyNotFound(const QString& owner)
{
    m_Error.setError(E_KeyNotFound, "Key '%s' not found", utf8(owner).constData());
}

void DUDE::setKeyExists(const QString& owner, unsigned int version)
{
    m_Error.setError(E_KeyExists, "Key '%s', version %d, already exists", utf8(owner).constData(), version);
}

bool DUDE::copyKeyError(CSAsymKey& key)
{
    m_Error = *key.getError();
    return false;
}

void DUDE::setAcceptedOwners(const QStringList& owners)
{
    m_AcceptsOwner = [owners](const QString& owner) { return owners.contains(owner, Qt::CaseInsensitive); };
}

void DUDE::setAcceptedOwners(std::function<bool(const QString&)> accepts)
{
    m_AcceptsOwner = std::move(accepts);
}

bool DUDE::acceptsOwner(const QString& owner) const
{
    return m_AcceptsOwner && m_AcceptsOwner(owner);
}

bool DUDE::isRegServerOwner(const QString& owner)
{
    // The table compares owners without regard to case, so any spelling of
    // the prefix reaches a registration server's key.
    return owner.startsWith(QLatin1String("regserver::"), Qt::CaseInsensitive);
}

// ---- Store ------------------------------------------------------------------------

bool DUDE::keyExist(const QString& owner, unsigned int version)
{
    return CDBAPI().existsDUDEEntryByDevice(owner, version);
}

bool DUDE::deleteKey(const QString& owner)
{
    return CDBAPI().deleteDUDEEntryByDevice(owner);
}

bool DUDE::insertBlock(CDBVXPGCacheEntry& entry, const QByteArray& block)
{
    // A row without its key would only block its owner and version.
    if (!entry.setEncryptedData(block) || !entry.commitDB(CDBVXPGCacheEntry::CM_Auto)) {
        m_Error.setError(E_DBError, "DB error");
        return false;
    }
    return true;
}

// ---- Generation -------------------------------------------------------------------

bool DUDE::generateAKey(std::function<bool()> isRunnable, CSAsymKey::KeyType type, int size, const QString& owner,
                        const QByteArray& keyPass)
{
    // The key pair is made before the transaction: a 3072-bit key takes
    // seconds, and no other writer of the process should wait for it.
    CSAsymKey key;
    if (!key.generate(type, size, QStringLiteral("0#"), owner))
        return copyKeyError(key);

    // The transaction keeps other writers out, so the row ID predicted here
    // is the one the insert gets: the key code inside the block names it.
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    const unsigned int id = CDBAPI().getNextID(QLatin1String(c_Table));
    if (id == 0) {
        m_Error.setError(E_DBError, "DB error");
        return false;
    }
    if (!key.setKeyCode(QStringLiteral("%1#").arg(id)))
        return copyKeyError(key);
    const QByteArray block = key.exportPrivateKey(isRunnable, applicationPass, keyPass);
    if (block.isEmpty())
        return copyKeyError(key);
    const unsigned int version = CSAsymKey::getKeyVersion(block.constData());
    if (keyExist(owner, version)) {
        setKeyExists(owner, version);
        return false;
    }

    CDBVXPGCacheEntry entry;
    entry.setVersion(version);
    entry.setDevice(owner);
    if (!insertBlock(entry, block))
        return false;
    if (entry.getID() != id) {
        klPrintAssert("entry.getID() == ID", __FILE__, __LINE__);
        return false;
    }
    return transaction.commit();
}

bool DUDE::generateNewKey(std::function<bool()> isRunnable, const QString& owner, const QByteArray& keyPass)
{
    const int size = owner == QLatin1String(c_TemporaryOwner) ? 1024 : 3072;
    return generateAKey(std::move(isRunnable), CSAsymKey::KT_RSA, size, owner, keyPass);
}

bool DUDE::generateKey(std::function<bool()> isRunnable, const QString& owner, const QByteArray& keyPass)
{
    return generateAKey(isRunnable, CSAsymKey::KT_DUDE, 256, owner, keyPass) &&
           generateNewKey(isRunnable, owner, keyPass);
}

// ---- Import -----------------------------------------------------------------------

bool DUDE::importKey(std::function<bool()> isRunnable, const QString& owner, const QByteArray& block)
{
    const unsigned int version = CSAsymKey::getKeyVersion(block.constData());
    CDatabaseLock lock;
    if (keyExist(owner, version)) {
        setKeyExists(owner, version);
        return false;
    }
    CSAsymKey key;
    if (!key.importKey(std::move(isRunnable), applicationPass, block, true, QByteArray()))
        return copyKeyError(key);
    const QString name = key.getDeviceID();
    if (name.isEmpty()) {
        m_Error.setError(E_NoDevice, "Key has no device");
        return false;
    }
    if (name != owner) {
        m_Error.setError(E_NoDevice, "Install error: '%s' != '%s'", utf8(owner).constData(), utf8(name).constData());
        return false;
    }
    CDBVXPGCacheEntry entry;
    entry.setVersion(version);
    entry.setDevice(name);
    return insertBlock(entry, block);
}

QString DUDE::importPrivateKey(std::function<bool()> isRunnable, const QByteArray& block, const QByteArray& keyPass)
{
    CDatabaseLock lock;
    CSAsymKey key;
    if (!key.importKey(std::move(isRunnable), applicationPass, block, false, keyPass)) {
        copyKeyError(key);
        return QString();
    }
    const QString name = key.getDeviceID();
    if (name.isEmpty()) {
        m_Error.setError(E_NoDevice, "Key has no device");
        return QString();
    }
    const unsigned int version = CSAsymKey::getKeyVersion(block.constData());
    if (keyExist(name, version)) {
        setKeyExists(name, version);
        return name;
    }
    CDBVXPGCacheEntry entry;
    entry.setVersion(version);
    entry.setDevice(name);
    return insertBlock(entry, block) ? name : QString();
}

// ---- Export -----------------------------------------------------------------------

bool DUDE::exportPublicOf(std::function<bool()> isRunnable, const CDBVXPGCacheEntry& entry,
                          const QByteArray& keyPass, QByteArray& output)
{
    CSAsymKey key;
    if (!key.importKey(isRunnable, applicationPass, entry.getDecryptedData(), false, keyPass))
        return copyKeyError(key);
    const QByteArray block = key.exportPublicKey(std::move(isRunnable), applicationPass);
    if (block.isEmpty())
        return copyKeyError(key);
    output = block;
    return true;
}

bool DUDE::exportPublicKey(std::function<bool()> isRunnable, const QString& owner, const QByteArray& keyPass,
                           QByteArray& publicKey, QByteArray& publicKey2)
{
    const CDBVXPGCacheEntry first = CDBVXPGCacheEntry::getEntryByDevice(owner, c_FirstVersion);
    if (!first.isEmpty() && !exportPublicOf(isRunnable, first, keyPass, publicKey))
        return false;
    const CDBVXPGCacheEntry newest = CDBVXPGCacheEntry::getMaxEntryByDevice(owner);
    if (newest.isEmpty()) {
        setKeyNotFound(owner);
        return false;
    }
    if (newest.getVersion() != c_FirstVersion && !exportPublicOf(isRunnable, newest, keyPass, publicKey2))
        return false;
    return true;
}

bool DUDE::exportPrivateKey(const QString& owner, QByteArray& key, QByteArray& key2)
{
    const CDBVXPGCacheEntry first = CDBVXPGCacheEntry::getEntryByDevice(owner, c_FirstVersion);
    if (!first.isEmpty())
        key = first.getDecryptedData();
    const CDBVXPGCacheEntry newest = CDBVXPGCacheEntry::getMaxEntryByDevice(owner);
    if (newest.isEmpty()) {
        setKeyNotFound(owner);
        return false;
    }
    if (newest.getVersion() != c_FirstVersion)
        key2 = newest.getDecryptedData();
    return true;
}

// ---- Encryption -------------------------------------------------------------------

QByteArray DUDE::encrypt(std::function<bool()> isRunnable, const QByteArray& data, const QString& owner,
                         const QByteArray& keyPass)
{
    CDBVXPGCacheEntry entry;
    if (data.size() >= c_LargeData)
        entry = CDBVXPGCacheEntry::getEntryByDevice(owner, c_FirstVersion);
    if (entry.isEmpty())
        entry = CDBVXPGCacheEntry::getMaxEntryByDevice(owner);
    if (entry.isEmpty()) {
        setKeyNotFound(owner);
        return QByteArray();
    }
    CSAsymKey key;
    if (!key.importKey(isRunnable, applicationPass, entry.getDecryptedData(), true, keyPass)) {
        copyKeyError(key);
        return QByteArray();
    }
    const QByteArray message = key.encrypt(std::move(isRunnable), data);
    if (message.isEmpty())
        copyKeyError(key);
    return message;
}

QByteArray DUDE::encrypt(std::function<bool()> isRunnable, const QByteArray& data, const QString& owner)
{
    return encrypt(std::move(isRunnable), data, owner, CDUDESecrets::keyPassPhrase());
}

QByteArray DUDE::decrypt(std::function<bool()> isRunnable, const QByteArray& message, const QString& owner,
                         const QByteArray& keyPass)
{
    CDBVXPGCacheEntry entry;
    if (!owner.isEmpty()) {
        entry = CDBVXPGCacheEntry::getMaxEntryByDevice(owner);
        if (entry.isEmpty()) {
            setKeyNotFound(owner);
            return QByteArray();
        }
    } else {
        const int at = message.indexOf("Key-Code: ");
        if (at < 0) {
            m_Error.setError(E_KeyNotFound, "Private key code not found");
            return QByteArray();
        }
        QByteArray code = message.mid(at + 10, 100);
        const int end = code.indexOf('#');
        if (end >= 0)
            code.truncate(end);
        const int nul = code.indexOf('\0');
        if (nul >= 0)
            code.truncate(nul);
        errno = 0;
        const long number = std::strtol(code.constData(), nullptr, 10);
        if (number == 0) {
            m_Error.setError(E_KeyNotFound, "Private key with code '%s' invalid", code.constData());
            return QByteArray();
        }
        if (number > 0 && static_cast<unsigned long>(number) <= UINT_MAX && errno == 0)
            entry = CDBVXPGCacheEntry::getEntryByID(static_cast<unsigned int>(number));
        // The code is the sender's word: it may only pick the key of an owner
        // this caller expects to decrypt for.
        if (entry.isEmpty() || !acceptsOwner(entry.getDevice())) {
            m_Error.setError(E_KeyNotFound, "Private key with code '%s' not found", code.constData());
            return QByteArray();
        }
    }
    CSAsymKey key;
    if (!key.importKey(isRunnable, applicationPass, entry.getDecryptedData(), false, keyPass)) {
        copyKeyError(key);
        return QByteArray();
    }
    const QByteArray data = key.decrypt(std::move(isRunnable), message);
    if (data.isEmpty())
        copyKeyError(key);
    return data;
}

QByteArray DUDE::decrypt(std::function<bool()> isRunnable, const QByteArray& message)
{
    return decrypt(std::move(isRunnable), message, QString(), CDUDESecrets::keyPassPhrase());
}

QByteArray DUDE::decrypt(std::function<bool()> isRunnable, const QByteArray& message, const QByteArray& keyPass)
{
    return decrypt(std::move(isRunnable), message, QString(), keyPass);
}

// ---- Key file ---------------------------------------------------------------------

bool DUDE::importKeyFileLine(unsigned int code, const QString& owner, const QByteArray& block)
{
    if (isRegServerOwner(owner)) {
        KL_CRITICAL << "Key file line" << code << "for a registration server skipped:" << owner;
        return true;
    }
    CSAsymKey key;
    CSOwned<CSVarchar> package(key.unpackKey(CTask::isApplicationRunning, applicationPass.constData(),
                                             block.constData()));
    if (package->isNull()) {
        KL_CRITICAL << "Key file line" << code << "skipped, its key does not open:" << key.getError()->getMessage();
        return true;
    }
    if (key.getDeviceID() != owner) {
        KL_CRITICAL << "Key file line" << code << "skipped, its key belongs to" << key.getDeviceID() << "not" << owner;
        return true;
    }
    bool ok = false;
    const CDBVXPGCacheEntry existing = CDBVXPGCacheEntry::getEntryByID(code, &ok);
    if (!ok || !existing.isEmpty())
        return true;
    // The unique index allows one key per owner and version; a stored key is
    // never replaced.
    const unsigned int version = CSAsymKey::getKeyVersion(block.constData());
    if (CDBAPI().existsDUDEEntryByDevice(owner, version)) {
        KL_WARNING << "Key file line" << code << "skipped, the owner has a key of version" << version;
        return true;
    }
    CDBVXPGCacheEntry entry;
    entry.setID(code);
    entry.setVersion(version);
    entry.setDevice(owner);
    return entry.setEncryptedData(block) && entry.commitDB(CDBVXPGCacheEntry::CM_Insert);
}

bool DUDE::loadKeyFile(const QString& path)
{
    if (!CFile::exists(CPath(path), Qt::CaseSensitive))
        return true;
    CDBTransactionGuard transaction;
    if (!transaction.begin())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    const QString text = QString::fromUtf8(file.readAll());
    file.close();

    static const QRegularExpression line(QStringLiteral("^(\\d+);([^;]+);[^;]+;([^;]*);$"),
                                         QRegularExpression::MultilineOption);
    QRegularExpressionMatchIterator matches = line.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        bool ok = false;
        unsigned int code = match.captured(1).toUInt(&ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            code = 0;
        }
        const QString owner = match.captured(2);
        const QString base64 = match.captured(3);
        if (code == 0 || owner.isEmpty() || base64.isEmpty())
            continue;
        const QByteArray block = QByteArray::fromBase64(base64.toLatin1());
        if (block.isEmpty()) {
            klPrintAssert("!key.isEmpty()", __FILE__, __LINE__);
            continue;
        }
        if (!importKeyFileLine(code, owner, block))
            return false;
    }

    // The file goes only once its keys are in the store on the disk: a
    // failed commit or a power cut must not leave the keys nowhere.
    if (!transaction.commit())
        return false;
    if (!QFile::remove(path))
        klPrintAssert("ok", __FILE__, __LINE__);
    return true;
}

bool DUDE::importDUDEKeyFromFile(const QByteArray& passPhrase, const QString& path)
{
    applicationPass = passPhrase;
    return loadKeyFile(path);
}

// ---- Re-encryption ----------------------------------------------------------------

bool DUDE::reencryptDUDEKeys()
{
    // The rows are read first and written afterwards: no statement stays
    // open over the table while it is updated.
    bool ok = false;
    QList<CDBVXPGCacheEntry> entries = CDBVXPGCacheEntry::getList(CDBAPI().getAllDUDEEntries(), &ok);
    for (CDBVXPGCacheEntry& entry : entries) {
        const QByteArray stored = entry.getData();
        const QByteArray plain = entry.getDecryptedData();
        // A row that does not turn back into a key block (another hash, or
        // none loaded) stays as it is: encrypting what came back would
        // destroy the key.
        if (!CDBVXPGCacheEntry::isKeyBlock(plain)) {
            KL_CRITICAL << "DUDE key left in its stored form, it does not decrypt:" << entry;
            ok = false;
            continue;
        }
        if (!entry.setEncryptedData(plain)) {
            ok = false;
            continue;
        }
        if (entry.getData() == stored)
            continue;
        if (!entry.commitDB(CDBVXPGCacheEntry::CM_Auto)) {
            KL_CRITICAL << "Failed to encrypt VXPT key, database write failed";
            return false;
        }
    }
    return ok;
}

std::function<bool(bool)> DUDE::reencryptHook()
{
    return [](bool) { return reencryptDUDEKeys(); };
}
