#include "RegServerCom/ALoginAccount.h"

#include "cryptography/ASuperPinAccount.h"
#include "cryptography/CSuperPIN.h"

#include <mutex>

namespace {

// Until the registration client exists: the identity the super PIN knows,
// no gate closed.
class CDefaultLoginAccount final : public ALoginAccount
{
public:
    bool isUserDisabled() const override { return false; }
    bool isDeviceWipedOut() const override { return false; }
    bool iAmInboxUser() const override { return false; }

    quint32 getRegistrationID() const override
    {
        const std::shared_ptr<ASuperPinAccount> account = superPinAccount();
        return account ? account->registrationID() : 0;
    }
    QString getRegUserName() const override
    {
        const std::shared_ptr<ASuperPinAccount> account = superPinAccount();
        return account ? account->regUserName() : QString();
    }
    quint64 getRegServerDeviceID() const override
    {
        const std::shared_ptr<ASuperPinAccount> account = superPinAccount();
        return account ? account->regServerDeviceID() : 0;
    }

private:
    static std::shared_ptr<ASuperPinAccount> superPinAccount()
    {
        CSuperPIN* pin = CSuperPIN::instance();
        return pin ? pin->account() : std::shared_ptr<ASuperPinAccount>();
    }
};

std::mutex s_AccountMutex;
std::shared_ptr<ALoginAccount> s_Account;

} // namespace

std::shared_ptr<ALoginAccount> ALoginAccount::current()
{
    std::lock_guard<std::mutex> lock(s_AccountMutex);
    if (!s_Account)
        s_Account = std::make_shared<CDefaultLoginAccount>();
    return s_Account;
}

void ALoginAccount::install(std::shared_ptr<ALoginAccount> account)
{
    std::lock_guard<std::mutex> lock(s_AccountMutex);
    s_Account = std::move(account);
}
