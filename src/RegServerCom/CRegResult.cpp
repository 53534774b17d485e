#include "RegServerCom/CRegResult.h"

namespace {

bool inRange(qint64 code, qint64 from, qint64 to)
{
    return code <= from && code >= to;
}

// The host servers' codes that the registration server passes on; they keep
// their meaning here.
bool isHostServerCode(qint64 code)
{
    return code == -14006 || code == -14014 || code == -14020 || code == -22000 || code == -24814 ||
           inRange(code, -24950, -24958) || inRange(code, -25010, -25020) || inRange(code, -25101, -25106) ||
           code == -25201 || code == -25202;
}

struct CMapping
{
    qint32 m_Primary;
    CRegResult::Code m_Result;
};

const CMapping c_Mappings[] = {
    {-30104, CRegResult::eRegUserNameInUse},
    {-30100, CRegResult::eRegUnknownUser},
    {-30101, CRegResult::eRegPasswordIncorrect},
    {-24902, CRegResult::eRegPasswordIncorrect},
    {-30106, CRegResult::eRegActivationCodeIncorrect},
    {-24915, CRegResult::eRegDeviceNotFound},
    {-30119, CRegResult::eRegUserDeactivated},
    {-24912, CRegResult::eRegUserDeactivated},
    {-24913, CRegResult::eRegDeviceReset},
    {-30003, CRegResult::eRegInvalidMessage},
    {-30108, CRegResult::eRegInvalidMessage},
    {-30109, CRegResult::eRegInvalidMessage},
    {-30110, CRegResult::eRegInvalidMessage},
    {-30115, CRegResult::eRegInvalidMessage},
    {-30116, CRegResult::eRegInvalidMessage},
    {-30117, CRegResult::eRegInvalidMessage},
    {-24904, CRegResult::eRegInvalidMessage},
    {-24905, CRegResult::eRegInvalidMessage},
    {-24908, CRegResult::eRegInvalidMessage},
    {-24911, CRegResult::eRegInvalidMessage},
    {-30004, CRegResult::eRegUnknownOrigin},
    {-30114, CRegResult::eRegUnknownOrigin},
    {-24917, CRegResult::eRegUnknownOrigin},
    {-30126, CRegResult::eRegLoginExpired},
    {-24922, CRegResult::eRegLoginExpired},
    {-30137, CRegResult::eRegTooManyFailedLogins},
    {-24923, CRegResult::eRegTooManyFailedLogins},
    {-24924, CRegResult::eRegSuperPinRequired},
    {-30102, CRegResult::eRegNotActivated},
    {-30103, CRegResult::eRegNotActivated},
    {-24901, CRegResult::eRegNotActivated},
    {-24906, CRegResult::eRegReplyNotEncryptable},
    {-12555, CRegResult::eRegRetry},
    {-24903, CRegResult::eRegDeviceRemoved},
    {-30000, CRegResult::eRegAccessDenied},
    {-24907, CRegResult::eRegAccessDenied},
    {-24909, CRegResult::eRegAccessDenied},
    {-24910, CRegResult::eRegAccessDenied},
    {-24916, CRegResult::eRegAccessDenied},
    {-24921, CRegResult::eRegAccessDenied},
    {-30001, CRegResult::eRegNotSupported},
    {-30002, CRegResult::eRegNotSupported},
    {-10004, CRegResult::eRegNotSupported},
    {-30105, CRegResult::eRegHostAuthFailed},
    {-24914, CRegResult::eRegNoBanner},
    {-24918, CRegResult::eRegAuthenticationUnverified},
    {-24920, CRegResult::eRegKeyRepositoryDisabled},
    {-24919, CRegResult::eRegKeyRepositoryError},
};

} // namespace

CRegResult::Code CRegResult::fromServerCode(qint64 code)
{
    // Codes the client knows by the same number.
    if (code == 0 || inRange(code, -1, -29) || inRange(code, -100, -104) || inRange(code, -1000, -1011) ||
        inRange(code, -1013, -1022) || inRange(code, -2000, -2005) || isHostServerCode(code))
        return static_cast<Code>(code);
    for (const CMapping& mapping : c_Mappings) {
        if (mapping.m_Primary == code)
            return mapping.m_Result;
    }
    return eRegServerError;
}
