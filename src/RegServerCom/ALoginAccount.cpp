#include "RegServerCom/ALoginAccount.h"

#include "cryptography/ASuperPinAccount.h"
#include "cryptography/CSuperPIN.h"

#include <atomic>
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

// The gates of s_Account, written under s_AccountMutex, read without it.
constexpr unsigned c_UserDisabled = 1;
constexpr unsigned c_DeviceWipedOut = 2;
constexpr unsigned c_DeviceRemoved = 4;
std::atomic<unsigned> s_Gates{0};

// Under s_AccountMutex.
const std::shared_ptr<ALoginAccount>& accountLocked()
{
    if (!s_Account)
        s_Account = std::make_shared<CDefaultLoginAccount>();
    return s_Account;
}

// Under s_AccountMutex: the gates are asked again, so that concurrent
// refreshes end with the answers of the last change.
void refreshGatesLocked()
{
    const ALoginAccount& account = *accountLocked();
    const unsigned gates =
        (account.isUserDisabled() ? c_UserDisabled : 0u) | (account.isDeviceWipedOut() ? c_DeviceWipedOut : 0u) |
        (account.isDeviceRemoved() ? c_DeviceRemoved : 0u);
    s_Gates.store(gates, std::memory_order_release);
}

} // namespace

std::shared_ptr<ALoginAccount> ALoginAccount::current()
{
    std::lock_guard<std::mutex> lock(s_AccountMutex);
    return accountLocked();
}

void ALoginAccount::install(std::shared_ptr<ALoginAccount> account)
{
    std::lock_guard<std::mutex> lock(s_AccountMutex);
    s_Account = std::move(account);
    refreshGatesLocked();
}

bool ALoginAccount::currentUserDisabled()
{
    return (s_Gates.load(std::memory_order_acquire) & c_UserDisabled) != 0;
}

bool ALoginAccount::currentDeviceWipedOut()
{
    return (s_Gates.load(std::memory_order_acquire) & c_DeviceWipedOut) != 0;
}

bool ALoginAccount::currentDeviceRemoved()
{
    return (s_Gates.load(std::memory_order_acquire) & c_DeviceRemoved) != 0;
}

void ALoginAccount::gatesChanged()
{
    std::lock_guard<std::mutex> lock(s_AccountMutex);
    refreshGatesLocked();
}
