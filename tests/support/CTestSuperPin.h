// The super-PIN state of one test: CSuperPIN starts forgotten, with a
// recording account whose answers the test chooses, no re-encryption hooks
// and no server; everything is forgotten again when the object goes.
//
//   CTestSuperPin pin;
//   pin.account()->m_RegistrationID = 7;
//   ASSERT_TRUE(pin.unlock());                // an unlocked installation, quickly
#pragma once

#include "cryptography/ASuperPinAccount.h"
#include "cryptography/ASuperPinServer.h"
#include "cryptography/CKeyAES.h"
#include "misc/CTransactionGuard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The login record as far as the super PIN sees it: each answer is a field,
// each call is counted.
class CRecordingAccount : public ASuperPinAccount, public CTransactional
{
public:
    QString regUserName() const override { return m_UserName; }
    QString regServerName() const override { return m_RegServerName; }
    quint64 regServerDeviceID() const override { return m_DeviceID; }
    QString distributor() const override { return m_Distributor; }
    unsigned int registrationID() const override { return m_RegistrationID; }
    CTransactional* loginData() override { return m_HasLogin ? this : nullptr; }
    bool unpackSecureData() override
    {
        ++m_Unpacked;
        return m_UnpackResult;
    }
    bool saveRegistrationData(bool) override
    {
        ++m_Saved;
        return m_SaveResult;
    }
    void setSecretChanged(bool changed) override { m_SecretChanged = changed; }
    QString passwordHash(const QString& password) const override { return QStringLiteral("md6:") + password; }
    QString recoveryGotoUrl() const override { return m_GotoUrl; }
    void scheduleRegRepoAsap() override { ++m_RegRepoScheduled; }

    bool beginTransaction() override
    {
        ++m_Depth;
        return true;
    }
    bool commitTransaction() override
    {
        if (m_Depth <= 0)
            return false;
        --m_Depth;
        ++m_Commits;
        return m_CommitResult;
    }
    bool rollbackTransaction() override
    {
        m_Depth = 0;
        ++m_Rollbacks;
        return true;
    }
    bool isTransactionRunning() const override { return m_Depth > 0; }

    QString m_UserName = QStringLiteral("alice@example.org");
    QString m_RegServerName = QStringLiteral("reg1");
    quint64 m_DeviceID = 4711;
    QString m_Distributor = QStringLiteral("KL");
    unsigned int m_RegistrationID = 1;
    QString m_GotoUrl = QStringLiteral("https://reg.example.org/goto?lang=en&p=recovery&u=YWxpY2U");
    bool m_HasLogin = true;
    bool m_UnpackResult = true;
    bool m_SaveResult = true;
    bool m_CommitResult = true;

    int m_Unpacked = 0;
    int m_Saved = 0;
    int m_Commits = 0;
    int m_Rollbacks = 0;
    int m_RegRepoScheduled = 0;
    int m_Depth = 0;
    bool m_SecretChanged = false;
};

// The registration server's side of the super PIN in memory: it keeps the
// last hash and package it was given and answers with the result the test
// chooses. The real commands are tested against the registration stand-in.
class CFakeSuperPinServer : public ASuperPinServer
{
public:
    int superpinexchange(const QString& hash, QString& package, quint64& capability, QString& recoveryData,
                         const CSuperPinCredentials* credentials) override
    {
        ++m_Exchanges;
        m_LastAuthHash = credentials ? credentials->m_PasswordHash : QString();
        if (m_Result != 0)
            return m_Result;
        if (!hash.isEmpty())
            m_Hash = hash;
        if (!package.isEmpty())
            m_Package = package;
        package = m_Package;
        capability = m_Capability;
        recoveryData = m_RecoveryData;
        return 0;
    }
    int queryCapability(const QString&, quint64 capability, quint64*, quint64*) override
    {
        ++m_Queries;
        if (m_Result == 0)
            m_Capability |= capability;
        return m_Result;
    }

    int m_Result = 0;
    QString m_Hash;
    QString m_Package;
    quint64 m_Capability = 0;
    QString m_RecoveryData;
    QString m_LastAuthHash;
    int m_Exchanges = 0;
    int m_Queries = 0;
};

class CTestSuperPin
{
public:
    CTestSuperPin();
    ~CTestSuperPin();
    CTestSuperPin(const CTestSuperPin&) = delete;
    CTestSuperPin& operator=(const CTestSuperPin&) = delete;

    std::shared_ptr<CRecordingAccount> account() const { return m_Account; }
    // Installs an in-memory server and returns it.
    std::shared_ptr<CFakeSuperPinServer> useFakeServer();

    // Local data that unlock with passPhrase to the given hashed super PIN,
    // written with a derivation exponent of the test's choice (1 is quick).
    static QByteArray localData(const QString& passPhrase, const CKeyAES& hashedSuperPin, const CKeyAES& hashSalt,
                                int exponent = 1);
    // Loads such data with a fresh key and unlocks the installation.
    bool unlock(const QString& passPhrase = QStringLiteral("correct horse"));
    CKeyAES hashedSuperPin() const { return m_HashedSuperPin; }

private:
    std::shared_ptr<CRecordingAccount> m_Account;
    CKeyAES m_HashedSuperPin;
};
