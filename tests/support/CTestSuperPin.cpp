#include "support/CTestSuperPin.h"

#include "core/CTask.h"
#include "cryptography/CSuperPIN.h"
#include "platform/json/CJson.h"

#include <QVariantMap>

namespace {

void forget()
{
    CSuperPIN* pin = CSuperPIN::instance();
    pin->reset();
    pin->setAccount(nullptr);
    pin->setServer(nullptr);
    for (int i = 0; i < CSuperPIN::RH_Count; ++i)
        pin->setReencryptHook(CSuperPIN::ReencryptHook(i), nullptr);
}

} // namespace

CTestSuperPin::CTestSuperPin()
    : m_Account(std::make_shared<CRecordingAccount>())
{
    forget();
    CSuperPIN::instance()->setAccount(m_Account);
}

CTestSuperPin::~CTestSuperPin()
{
    forget();
}

std::shared_ptr<CFakeSuperPinServer> CTestSuperPin::useFakeServer()
{
    auto server = std::make_shared<CFakeSuperPinServer>();
    CSuperPIN::instance()->setServer(server);
    return server;
}

QByteArray CTestSuperPin::localData(const QString& passPhrase, const CKeyAES& hashedSuperPin, const CKeyAES& hashSalt,
                                    int exponent)
{
    CKeyAES salt;
    salt.initRandom(16);
    QVariantMap package;
    package.insert(QStringLiteral("pin"), QString());
    package.insert(QStringLiteral("s-pin-hash"), hashedSuperPin.toBase64());
    const CKeyAES key = CKeyAES::pbkdf(CKeyAES::fromString(passPhrase), salt, exponent);
    const CKeyAES encrypted =
        CKeyAES::encrypt(CTask::isApplicationRunning, key, CKeyAES::fromByteArray(CJson::serialize(package)));
    QVariantMap data;
    data.insert(QStringLiteral("p-phrase-salt"), salt.toBase64());
    data.insert(QStringLiteral("s-pin-hash-salt"), hashSalt.toBase64());
    data.insert(QStringLiteral("p-phrase-iter"), exponent);
    data.insert(QStringLiteral("enc-s-pin-hash-pkg"), encrypted.toBase64());
    return CJson::serialize(data);
}

bool CTestSuperPin::unlock(const QString& passPhrase)
{
    CKeyAES hashSalt;
    hashSalt.initRandom(32);
    m_HashedSuperPin.initRandom(32);
    CSuperPIN* pin = CSuperPIN::instance();
    pin->superPinDataLoaded(localData(passPhrase, m_HashedSuperPin, hashSalt));
    CSuperPIN::Reason reason = CSuperPIN::R_Ok;
    return pin->loadLocalSuperPinData(CKeyAES::fromString(passPhrase), QString(), nullptr, reason) ==
           CSuperPIN::ENC_Unlocked;
}
