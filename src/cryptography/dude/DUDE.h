// The working face of the program's own public-key scheme: the key store and
// the operations on its keys.
#pragma once

#include "cryptography/CSErrorBuffer.h"
#include "cryptography/dude/CSAsymKey.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class CDBVXPGCacheEntry;

// Keeps key pairs and public keys in tbl_vxpgkey, at most one per key owner
// and key version (1000 Diffie-Hellman, 2000 RSA), and generates, imports,
// exports, encrypts for and decrypts with them.
//
// Every block in the store is packaged with the store pass phrase (set once
// at boot by importDUDEKeyFromFile); the private parts are protected by the
// key pass phrase of the operation.
//
// Each caller makes its own object on its own thread. The object holds the
// error of its last failed operation and the owners whose keys the forms of
// decryption without owner may use.
class DUDE
{
public:
    enum ErrorCode
    {
        E_DBError = -1,
        E_NoDevice = -29733,
        E_KeyNotFound = -29734,
        E_KeyExists = -29735
    };

    DUDE() = default;

    CSErrorBuffer* getError() { return &m_Error; }
    static bool keyNotFound(int code);

    // The owners whose rows a message's key code may pick (compared as the
    // table compares owners, without regard to case). None by default: a
    // sender must not choose any key of the store by naming its row.
    void setAcceptedOwners(const QStringList& owners);
    void setAcceptedOwners(std::function<bool(const QString&)> accepts);

    // version 0: any version; 2: any version but 1000; else that version.
    bool keyExist(const QString& owner, unsigned int version);
    // True also when the owner had no key.
    bool deleteKey(const QString& owner);

    bool exportPublicKey(std::function<bool()> isRunnable, const QString& owner, const QByteArray& keyPass,
                         QByteArray& publicKey, QByteArray& publicKey2);
    bool exportPrivateKey(const QString& owner, QByteArray& key, QByteArray& key2);

    // A block received from elsewhere, stored as received for the owner it
    // names, which must be owner.
    bool importKey(std::function<bool()> isRunnable, const QString& owner, const QByteArray& block);
    // The owner named in the block, also when that key was stored already
    // (getError()->isKeyExists()); empty on failure.
    QString importPrivateKey(std::function<bool()> isRunnable, const QByteArray& block, const QByteArray& keyPass);

    // Data of 20000 bytes or more go to the owner's version-1000 key when
    // there is one, everything else to the newest key.
    QByteArray encrypt(std::function<bool()> isRunnable, const QByteArray& data, const QString& owner,
                       const QByteArray& keyPass);
    QByteArray encrypt(std::function<bool()> isRunnable, const QByteArray& data, const QString& owner);
    // With an owner: the owner's newest key. Without: the row the message's
    // "Key-Code:" names, when its owner is accepted.
    QByteArray decrypt(std::function<bool()> isRunnable, const QByteArray& message, const QString& owner,
                       const QByteArray& keyPass);
    QByteArray decrypt(std::function<bool()> isRunnable, const QByteArray& message);
    QByteArray decrypt(std::function<bool()> isRunnable, const QByteArray& message, const QByteArray& keyPass);

    bool generateAKey(std::function<bool()> isRunnable, CSAsymKey::KeyType type, int size, const QString& owner,
                      const QByteArray& keyPass);
    // An RSA key: 3072 bits, 1024 for the temporary key.
    bool generateNewKey(std::function<bool()> isRunnable, const QString& owner, const QByteArray& keyPass);
    // A Diffie-Hellman key, then an RSA key.
    bool generateKey(std::function<bool()> isRunnable, const QString& owner, const QByteArray& keyPass);

    // Imports the lines "<code>;<owner>;<unused>;<key block in Base64>;" of
    // a key file dropped into the home folder, then deletes it. True when
    // the file was absent or fully imported. Lines whose block does not open
    // with the store pass phrase, names another owner, or is for a
    // registration server are skipped.
    static bool loadKeyFile(const QString& path);
    // Sets the store pass phrase, then loads the key file.
    static bool importDUDEKeyFromFile(const QByteArray& passPhrase, const QString& path);
    // Re-stores every row under the current at-rest rule. False when a row
    // was left in its old form: one that does not turn into a plain key
    // block, or a failed update (which stops the walk).
    static bool reencryptDUDEKeys();
    // The re-encryption as the installation's encryption calls it when it
    // changes (the argument, the direction, is read from the status itself).
    static std::function<bool(bool)> reencryptHook();

private:
    void setKeyNotFound(const QString& owner);
    void setKeyExists(const QString& owner, unsigned int version);
    bool copyKeyError(CSAsymKey& key);
    bool acceptsOwner(const QString& owner) const;
    // Stores a block as a new row; -1 "DB error" when it cannot.
    bool insertBlock(CDBVXPGCacheEntry& entry, const QByteArray& block);
    bool exportPublicOf(std::function<bool()> isRunnable, const CDBVXPGCacheEntry& entry, const QByteArray& keyPass,
                        QByteArray& output);
    static bool isRegServerOwner(const QString& owner);
    static bool importKeyFileLine(unsigned int code, const QString& owner, const QByteArray& block);

    // The store pass phrase: empty until the boot sets it, then fixed.
    static QByteArray applicationPass;

    CSErrorBuffer m_Error;
    std::function<bool(const QString&)> m_AcceptsOwner;
};
