// The super PIN of the account and the encryption of the local installation:
// the process-wide state (statuses, the hashed super PIN that keys all local
// encryption, the key id of encrypted files), the text forms and checks of
// super PINs and recovery codes, the local PIN data in the registration
// record, and the super-PIN package at the registration server.
//
// Task threads read the keys and statuses while the unlock, encrypt and
// super-PIN operations change them on the caller's thread: every field lives
// under m_Mutex, and the getters hand out copies made under it. The mutex is
// never held across a derivation, a database write or a server request.
#pragma once

#include "cryptography/ASuperPinAccount.h"
#include "cryptography/ASuperPinServer.h"
#include "cryptography/CKeyAES.h"
#include "kernel/CKernel.h"
#include "kernel/CSingleton.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class CZipArchive;

class CSuperPIN : public QObject, public CKernel
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CSuperPIN)

public:
    enum EncryptionStatus
    {
        ENC_Unknown = 0,
        ENC_Locked = 1,
        ENC_Off = 2,
        ENC_Unlocked = 3
    };
    Q_ENUM(EncryptionStatus)

    enum Reason
    {
        R_Ok = 0,
        R_NotSupported = 1,
        R_NoData = 2,
        R_ServerError = 3,
        R_BadData = 4,
        R_WrongPassword = 5,
        R_WrongSuperPin = 6,
        R_WrongRecoveryCode = 7,
        R_WrongPin = 8,
        R_SuperPinRequired = 9,
        R_NoPassPhrase = 10,
        R_NoSuperPin = 11,
        R_Failed = 12,
        // Too many wrong PINs: no PIN is tried before pinRetryWait() is over.
        R_PinWait = 13
    };
    Q_ENUM(Reason)

    // How an encrypted-file header relates to this installation.
    enum FileMagic
    {
        FM_UnknownVersion = 0,
        FM_NotEncrypted = 1,
        FM_OwnKey = 2,
        FM_KeyNotLoaded = 3,
        FM_ForeignKey = 4
    };
    Q_ENUM(FileMagic)

    // The stores that hold secrets under the installation's key, re-encrypted
    // in this order when the installation's encryption changes. Each owner
    // plugs in its own re-encryption; a store without one has nothing to do.
    enum ReencryptHook
    {
        RH_Database = 0,
        RH_DUDEKeys,
        RH_VersionCache,
        RH_OfflineCache,
        RH_Invitations,
        RH_ProfilePictures,
        RH_BackupFiles,
        RH_Count
    };
    // Given true to encrypt, false to decrypt; false when anything of the
    // store was left in its old form.
    using ReencryptFunction = std::function<bool(bool encrypt)>;

    static constexpr int c_SuperPinSize = 32;
    static constexpr int c_SuperPinTextSize = 62;
    static constexpr int c_FileMagicSize = 16;
    static constexpr int c_KeyIdSize = 8;
    // Key derivation of the pass phrase, on this device and on the server.
    static constexpr int c_PassPhraseExponent = 17;
    static constexpr int c_PassPhraseSaltSize = 16;
    // Wrong PINs are counted across restarts by everything that unlocks with
    // the PIN (the login dialog's PIN page, the screen lock): after the
    // fifth wrong PIN in a row each further try waits 2^(n-5) seconds after
    // the last wrong one (n wrong so far), at most 15 minutes. A right PIN
    // clears the count.
    static constexpr int c_FreePinTries = 5;
    static constexpr int c_MaxPinWaitSeconds = 15 * 60;

    // The time the PIN waits are measured in, ms since 1970; tests set their
    // own. Returns the clock before; null brings the system clock back.
    using Clock = std::function<qint64()>;
    static Clock setClock(Clock clock);

    // ---- Seams to the account and the registration server -------------------
    void setAccount(std::shared_ptr<ASuperPinAccount> account);
    std::shared_ptr<ASuperPinAccount> account() const;
    void setServer(std::shared_ptr<ASuperPinServer> server);
    std::shared_ptr<ASuperPinServer> server() const;
    void setReencryptHook(ReencryptHook hook, ReencryptFunction function);
    // Forgets every key, status and the loaded data, as after a logout.
    void reset();

    // ---- State --------------------------------------------------------------
    EncryptionStatus getEncryptionStatus() const;
    EncryptionStatus setEncryptionStatus(EncryptionStatus status);
    EncryptionStatus getSuperPinStatus() const;
    EncryptionStatus setSuperPinStatus(EncryptionStatus status);
    void resetSuperPinStatus();
    int getSuperPinExported() const;
    void setSuperPinExported(int exported);
    // The local data while the installation is unlocked, else empty.
    QByteArray getSuperPinData() const;
    CKeyAES getHashedSuperPin() const;
    CKeyAES getSuperPin() const;
    CKeyAES getTempPassPhrase() const;
    void setTempPassPhrase(const CKeyAES& passPhrase);
    QByteArray getKeyId() const;
    // A conversion of the stores was started and has not finished yet.
    bool isConversionPending() const;

    // ---- Text forms, checks and hashes -------------------------------------
    static QString superPintoString(const CKeyAES& superPin);
    static CKeyAES stringToSuperPin(const CKeyAES& text);
    static bool isSuperPin(const QString& text);
    static uchar crc_8(const uchar* data, int size);
    static bool set_bits(int size, uchar* buffer, int bitPosition, uchar value);
    static int get_bits(int size, const uchar* buffer, int bitPosition);
    // "~spin#~" and 43 characters; empty when the derivation fails.
    static QString superPinHash(const uchar* superPin);
    static bool isSuperPinHash(const QString& text);
    QString getServerSuperPinHash(const QString& superPinText, const QString& passPhrase, QString* package);
    static QString legacyPinHash(const QString& pin);
    static int getPinLength();
    static bool isRecoveryCode(const QString& text);
    CKeyAES superPinKey(QString userName) const;
    QString recoveryDataToSuperPin(const QString& recoveryData, const QString& userName) const;
    QString recoveryUrl();
    // The registration client's password hash of a typed secret, as
    // CKeyAES::toMD6Hash gives it: the super-PIN hash for a super PIN text
    // (isSuperPinText set), else the account's password hash.
    QString secretHash(const CKeyAES& secret, bool* isSuperPinText) const;

    // ---- Encrypted-file header and file keys --------------------------------
    void getFileMagic(uchar (&header)[c_FileMagicSize]) const;
    int verifyFileMagic(const uchar (&header)[c_FileMagicSize], uchar* version) const;
    void setFileMagic(const CKeyAES& hashSalt);
    bool getSaltedKey(const uchar (&salt)[c_FileMagicSize], uchar* key) const;

    // ---- Local PIN data and the installation's encryption ------------------
    void superPinDataLoaded(const QByteArray& data);
    EncryptionStatus loadLocalSuperPinData(CKeyAES passPhrase, const QString& pin, CKeyAES* hashSalt,
                                           Reason& reason);
    EncryptionStatus unlockLocalInstallation(const QString& passPhrase, Reason& reason, int& code);
    // Refused with R_PinWait, without trying the PIN, while a wait after
    // wrong PINs runs.
    bool unlockInstallationWithPin(const QString& pin, Reason& reason);
    // Wrong PINs in a row so far.
    int pinFailures() const;
    // Seconds until the next PIN may be tried, rounded up; 0 when it may be
    // tried now.
    int pinRetryWait() const;
    bool saveLocalSuperPinData(const CKeyAES& passPhrase, const CKeyAES& pin, bool encrypt, bool unpack,
                               CKeyAES* hashSalt, Reason& reason);
    bool rewriteLocalPinPackage(const QString& passPhrase, const QString& pin, Reason& reason);
    bool setPinUsage(bool usePassword, const QString& pin, Reason& reason);
    bool encryptLocalInstallation(const CKeyAES& passPhrase, const QString& pin, bool encrypt, Reason& reason,
                                  int& code);
    // False when any store failed; every store is tried.
    bool reencryptEverything(bool encrypt);
    // A zip archive written through an encrypted file while the installation
    // is unlocked; the caller owns it.
    CZipArchive* newZipFile(const QString& path) const;

    // ---- The super-PIN package at the registration server -------------------
    QString createSuperPinPackage(const CKeyAES& passPhrase, const CKeyAES& superPin, Reason& reason);
    bool createAndUploadSuperPin(const CKeyAES& passPhrase, Reason& reason);
    int superPinExchange(const CKeyAES& secret, bool asLoggedIn, Reason& reason, quint64& capability,
                         QString& package, QString& recoveryData);
    EncryptionStatus loadServerPinPackage(CKeyAES& secret, bool asLoggedIn, Reason& reason, int& code,
                                          quint64 capability, const QString& package);
    EncryptionStatus initServerSuperPackage(QString& secretText, const QString& oldPassPhrase, bool asLoggedIn,
                                            Reason& reason, int& code, quint64 capability, const QString& package);
    EncryptionStatus createNewSuperPinPackage(QString& oldPassPhrase, bool asLoggedIn,
                                              const QString& newPassPhrase, QString& package, Reason& reason,
                                              int& code);
    QString getSuperPinAsString();
    bool loadSuperPin();
    void superPinExported();

signals:
    void superPinStateChanged();

protected:
    CSuperPIN();
    ~CSuperPIN() override;

private:
    // What the stored data say about a conversion of the stores.
    enum Conversion
    {
        CV_None = 0,
        CV_Encrypt,
        CV_Decrypt
    };
    // Where the key material of a write comes from.
    enum KeyMaterial
    {
        KM_None = 0,  // no encryption
        KM_New,       // hashed from the super PIN in memory and the hash salt
        KM_Keep       // the hashed super PIN in memory, kept for a conversion
    };
    // Everything a failed operation puts back.
    struct Snapshot
    {
        QByteArray m_SuperPinData;
        CKeyAES m_LocalPin;
        CKeyAES m_PassPhrase;
        EncryptionStatus m_EncryptionStatus = ENC_Unknown;
        CKeyAES m_HashedSuperPin;
        QByteArray m_KeyId;
        Conversion m_Conversion = CV_None;
        QString m_ScreenLockPin;
    };

    bool writeLocalData(const CKeyAES& passPhrase, const CKeyAES& pin, KeyMaterial keys, CKeyAES* hashSalt,
                        Conversion conversion, bool unpack, Reason& reason);
    bool finishConversion(bool encrypt, const CKeyAES& passPhrase, const CKeyAES& pin, Reason& reason);
    Snapshot snapshot() const;
    void restore(const Snapshot& state);
    static Conversion conversionOf(const QVariantMap& data);
    // The local data and the packages are JSON objects.
    static bool parseJsonObject(const QByteArray& text, QVariantMap& object);
    bool storeSuperPinData(const QByteArray& data) const;

    bool tryPin(const QString& pin, Reason& reason);
    // The wait in ms that n wrong PINs in a row impose after the last one.
    static qint64 pinWaitAfter(long long failures);
    static qint64 now();

    CKeyAES getPassPhraseCopy() const;
    CKeyAES getLocalPinCopy() const;
    void emitIfChanged(bool changed);
    std::shared_ptr<ASuperPinAccount> accountOrNone() const;
    std::shared_ptr<ASuperPinServer> serverOrDefault() const;

    // One PIN try at a time, so that two tries cannot both pass the wait;
    // taken before m_Mutex, never the other way round.
    QMutex m_PinTryMutex;
    // Guards every field below. Never held while calling out of this class.
    mutable QMutex m_Mutex;
    QByteArray m_superPinData;
    CKeyAES m_localPin;
    CKeyAES m_passPhrase;
    EncryptionStatus m_encryptionStatus = ENC_Unknown;
    CKeyAES m_hashedSuperPin;
    QByteArray m_keyId;
    EncryptionStatus m_superPinStatus = ENC_Unknown;
    CKeyAES m_superPin;
    int m_superPinExported = -1;
    CKeyAES m_tempPassPhrase;
    Conversion m_conversion = CV_None;
    std::shared_ptr<ASuperPinAccount> m_Account;
    std::shared_ptr<ASuperPinServer> m_Server;
    ReencryptFunction m_Hooks[RH_Count];
};
