// The value type of all secret byte material: AES keys, salts, pass phrases
// and PINs as UTF-8 bytes.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// One owned heap buffer, one byte longer than the key and ending in 0, so the
// bytes can also be read as a zero-terminated string. Copies are deep, and a
// buffer is wiped before it is given back. A key without a buffer is null; a
// key with a buffer of size 0 is empty but not null.
class CKeyAES
{
public:
    CKeyAES() = default;
    CKeyAES(const unsigned char* bytes, int size);
    CKeyAES(const CKeyAES& other);
    CKeyAES(CKeyAES&& other) noexcept;
    CKeyAES& operator=(const CKeyAES& other);
    CKeyAES& operator=(CKeyAES&& other) noexcept;
    virtual ~CKeyAES();

    // The general primitive: a buffer of size bytes that keeps the old bytes
    // (zero-filled behind them) with sourceSize bytes of source placed at
    // offset. False when the allocation fails; the key is then unchanged.
    bool setSize(int size, int offset, const unsigned char* source, int sourceSize);
    // Null bytes make the key null.
    bool setData(const unsigned char* bytes, int size);
    bool appendData(const unsigned char* bytes, int size);
    bool appendData(const QByteArray& bytes);
    // size bytes from the seeded random source.
    bool initRandom(int size);
    // Wipes and frees the buffer; the argument has no effect.
    void setNull(bool wipe = true);

    const unsigned char* getData() const { return m_data; }
    unsigned char* getData() { return m_data; }
    int getSize() const { return m_size; }
    bool isNull() const { return m_data == nullptr; }
    bool isEmpty() const { return m_data == nullptr || m_size == 0; }
    // Sizes equal and, when not 0, bytes equal: a null and an empty key are equal.
    bool equals(const CKeyAES& other) const;

    // The bytes up to the first zero byte, as UTF-8.
    QString toString() const;
    QByteArray toByteArray() const;
    QString toHex() const;
    // URL-safe alphabet without padding.
    QString toBase64() const;
    // The SHA-256 of the bytes in standard Base64 with padding (44 characters).
    QString sha256base64() const;
    // All bytes, read as UTF-8 text, form a recovery code.
    bool isRecoveryCode() const;
    // The password hash the registration server expects of all bytes read as
    // UTF-8 text: the super-PIN hash when they are a super PIN in text form
    // (then *isSuperPinHash is set), else the account's password hash.
    QString toMD6Hash(bool* isSuperPinHash) const;

    // An empty array gives an empty key that is not null.
    static CKeyAES fromByteArray(const QByteArray& bytes);
    static CKeyAES fromString(const QString& text);
    // Null when first is empty.
    static CKeyAES fromSha256(const QString& first, const QString& second);
    // Either alphabet; null when nothing decodes or a character is foreign.
    static CKeyAES fromBase64(const QString& text);
    // Invalid digits count as 0; an odd count starts with a low nibble.
    static CKeyAES fromHex(const QString& text);

    // 32 bytes: the SHA-256 of 64 bytes of PBKDF2-HMAC-SHA-512 (2^n + 1
    // iterations) followed by a zero byte; null when the derivation fails.
    static CKeyAES pbkdf(const CKeyAES& password, const CKeyAES& salt, int n);
    // 32 bytes: the SHA-256 of HMAC-SHA-512 followed by a zero byte.
    static CKeyAES hmac(const CKeyAES& key, const CKeyAES& data);

    // source in a version-2 container (crypt type 0) under key: 22 bytes
    // longer than source; null on failure.
    static CKeyAES encrypt(std::function<bool()> isRunnable, const CKeyAES& key, const CKeyAES& source);
    // The plain bytes of the container in source; null on failure.
    static CKeyAES decrypt(std::function<bool()> isRunnable, const CKeyAES& key, const CKeyAES& source);
    // Under the installation's hashed super PIN as it is at the call; null
    // while it is not loaded.
    static CKeyAES localEncrypt(const CKeyAES& source);
    static CKeyAES localDecrypt(const CKeyAES& source);

private:
    unsigned char* m_data = nullptr;
    int m_size = 0;
};
