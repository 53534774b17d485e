// What the login pages carry between them for one account: its names, the
// servers it belongs to and whether its fields still wait to be filled.
#pragma once

#include <QString>

class CLoginDefaults
{
public:
    // The page's fields are still to be filled from these values.
    bool m_FillPending = false;
    // The account logs in through an external authentication service.
    bool m_ExternalAuth = false;
    QString m_LoginName;
    QString m_Email;
    QString m_Distributor;
    QString m_RegServerName;
    QString m_ExtCookie;
};
