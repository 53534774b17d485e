#include "CTestAccount.h"

#include "RegServerCom/CRegServer.h"
#include "cryptography/CSuperPIN.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"

void CTestAccount::set(State state)
{
    CRegServer* client = CKernel::sRegServer();
    client->clearRecord();
    client->setOnceOffLogin(CRegServer::OOL_None);
    if (CSuperPIN::instance())
        CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Off);
    if (state != NotRegistered) {
        client->setRegUserName(QStringLiteral("alice"));
        client->setRegServerDeviceID(42);
        client->setAccountActive(true);
    }
    switch (state) {
    case UserDisabled:
        client->setUserDisabled(true);
        break;
    case DeviceWipedOut:
        client->setDeviceWipedOut(true);
        break;
    case SuperPinLocked:
        CSuperPIN::instance()->setEncryptionStatus(CSuperPIN::ENC_Locked);
        break;
    case OnceOffLoginPending:
        client->setOnceOffLogin(CRegServer::OOL_ScreenLocked);
        break;
    case PasswordWrong:
        client->setPasswordWrong(true);
        break;
    default:
        break;
    }
    emit CSwitchBoard::instance()->doRegistrationStatusChanged();
}
