// The result of every registration-server request: 0 for success, a negative
// number for each failure. The codes come from the transport itself, from
// the server's exceptions (mapped by fromServerCode) and from the command
// builder's checks of reply contents.
#pragma once

#include <QObject>
#include <QString>

class CRegResult
{
    Q_GADGET

public:
    enum Code : qint32
    {
        eRegOK = 0,
        eRegUserNameInUse = -1,
        eRegUnknownUser = -2,
        eRegPasswordIncorrect = -3,
        eRegActivationCodeIncorrect = -4,
        eRegDeviceExists = -7,
        eRegEmailInUse = -8,
        eRegRegistrationCancelled = -9,
        eRegDeviceNotFound = -10,
        eRegVersionExpired = -11,
        eRegNoActiveDevices = -12,
        eRegUserOnOtherServer = -13,
        eRegUserDeactivated = -14,
        eRegDeviceDeactivated = -15,
        eRegUserReset = -16,
        eRegDeviceReset = -17,
        eRegClientNotPermitted = -18,
        eRegInvalidMessage = -19,
        eRegClientVersionIncorrect = -20,
        eRegUnknownOrigin = -21,
        eRegReservedCharacters = -22,
        eRegUserDeleted = -23,
        eRegLoginExpired = -25,
        eRegEmailOnForeignServer = -26,
        eRegTooManyFailedLogins = -28,
        eRegRegistrationLimit = -29,
        eRegSuperPinRequired = -30,
        eRegEmailInvalid = -31,
        eRegLoginUnknownStatus = -100,
        eRegPasswordChangeRequired = -101,
        eRegNotConfirmed = -102,
        eRegLockedFailedLogins = -103,
        eRegLockedExplicitly = -104,
        eRegNotActivated = -1000,
        eRegServerError = -1001,
        eRegKeyImportFailed = -1002,
        eRegEncryptFailed = -1003,
        eRegDecryptFailed = -1004,
        eRegReplyNotEncryptable = -1005,
        eRegInvalidReply = -1006,
        eRegRetry = -1007,
        eRegDeviceRemoved = -1008,
        eRegServerUnknown = -1009,
        eRegSelectUserByEmail = -1011,
        eRegAccessDenied = -1013,
        eRegNotSupported = -1014,
        eRegHostAuthFailed = -1015,
        eRegNoBanner = -1016,
        eRegEmailAmbiguous = -1017,
        eRegUnknownRegServer = -1018,
        eRegAuthenticationUnverified = -1019,
        eRegKeyRepositoryDisabled = -1020,
        eRegKeyRepositoryError = -1021,
        eRegCommsFailure = -2000,
        eRegSpaceNotActive = -2001,
        eRegInternalError = -2002,
        eRegForeignServerNotAuthorized = -2003,
        eRegNoPublicKey = -2004,
        eRegConnectFailed = -2005
    };
    Q_ENUM(Code)

    // The result code of a server exception's primary code.
    static Code fromServerCode(qint64 primaryCode);
};
