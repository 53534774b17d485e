// Key objects of the program's own public-key scheme with their two armoured
// text forms: key blocks and messages.
#pragma once

#include "cryptography/dude/DUDEKey.h"

#include <QByteArray>
#include <QString>

#include <functional>

// An RSA key (CSPemKey) or a Diffie-Hellman key (DUDEKey), chosen by the key
// type, with its identity texts (key code, name, comment, device name).
//
// Key block (CR LF after every line but the last):
//   -----BEGIN DUDE PUBLIC KEY BLOCK-----      (or PRIVATE)
//   Version: 1.0                               ("1.0/DH-256/AES-256" keys; 2.0 for all others)
//   <empty line>
//   <sealed package in Base64, lines of 76>
//   -----END DUDE PUBLIC KEY BLOCK-----
// The package is the lines version=, key-code=, name=, comment=, devicename=
// followed by the key data, sealed in a version-1 AES container under the
// MD5 of the package pass phrase.
//
// Message (CR LF after every line):
//   -----BEGIN DUDE MESSAGE-----
//   Version: 1.0
//   Key-Code: <key code>
//   <empty line>
//   <message text in Base64, lines of 76>
//   -----END DUDE MESSAGE-----
// The message text is the lines version= and key-code= followed by the RSA or
// Diffie-Hellman payload.
//
// Pass phrases are read as zero-terminated texts; an empty QByteArray is the
// empty text. A failure gives false or an empty array, the reason in
// getError().
class CSAsymKey : public DUDEKey
{
public:
    enum KeyType
    {
        KT_None = -1,
        KT_DUDE = 0,
        KT_RSA = 1
    };

    CSAsymKey() = default;
    ~CSAsymKey() override;

    bool generate(KeyType type, int bits, const QString& keyCode, const QString& deviceName);
    // Names a generated key anew (its code and the name made from it).
    bool setKeyCode(const QString& keyCode);
    KeyType getKeyType() const { return m_KeyType; }
    // Null when there is none.
    QString getDeviceID() const;
    QString getKeyCode() const;
    QString getName() const;
    QString getComment() const;

    // The version number of the "Version:" line of a key block or message:
    // 1000 for "1.0" and for a text without the line, 2000 for "2.0" and
    // "2", 1500 for "1.5", 1230 for "1.2.3".
    static unsigned int getKeyVersion(const char* text);

    // publicOnly applies to Diffie-Hellman keys: their private part is then
    // dropped. An RSA private key in the block is always read.
    bool importKey(std::function<bool()> isRunnable, const QByteArray& packagePassPhrase, const QByteArray& keyBlock,
                   bool publicOnly, const QByteArray& keyPassPhrase);
    QByteArray exportPublicKey(std::function<bool()> isRunnable, const QByteArray& packagePassPhrase);
    QByteArray exportPrivateKey(std::function<bool()> isRunnable, const QByteArray& packagePassPhrase,
                                const QByteArray& keyPassPhrase);
    QByteArray encrypt(std::function<bool()> isRunnable, const QByteArray& data);
    // The message's key code is not compared with this key: a message made
    // for another key fails in the checks of its payload.
    QByteArray decrypt(std::function<bool()> isRunnable, const QByteArray& message);

    // The steps of the above. keyData is the caller's; the results are the
    // caller's to release.
    CSVarchar packageKey(std::function<bool()> isRunnable, const char* passPhrase, CSVarchar keyData, bool isPublic);
    // The opened package text; the identity lines are read into the object.
    CSVarchar unpackKey(std::function<bool()> isRunnable, const char* passPhrase, const char* keyBlock);
    CSVarchar packMessage(CSVarchar payload);
    CSVarchar unpackMessage(const char* message);

private:
    static QString textOf(const CSVarchar& text);
    bool setText(CSVarchar& field, const char* text);
    bool setText(CSVarchar& field, const QString& text);
    bool checkPrepared();

    KeyType m_KeyType = KT_None;
    CSVarchar m_KeyCode;
    CSVarchar m_Name;
    CSVarchar m_Comment;
    CSVarchar m_DeviceName;
};
