// The accounts stored on this device: each registration row read back as an
// account record, and the list of them from which the login dialog offers a
// user picker.
#pragma once

#include "RegServerCom/CLoginData.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class CDBQuery;

class CLoginUser
{
public:
    CLoginUser();
    virtual ~CLoginUser() = default;

    unsigned int getRegID() const { return m_RegistrationID; }
    bool isUseAuthService() const { return m_Record->isUseAuthService(); }
    QString getDistributor() const { return m_Record->getDistributor(); }
    QString getRegServerName() const { return m_Record->getRegServerName(); }
    QString getRegUserName() const { return m_Record->getRegUserName(); }
    QString getLoginName() const { return m_Record->getLoginName(); }
    QString getExtCookie() const { return m_Record->getExtCookie(); }
    QString getDisplayName() const { return m_Record->getDisplayName(false); }
    QString getRegEmail() const { return m_Record->getRegEmail(); }
    const CLoginData& record() const { return *m_Record; }

    // False for a wiped-out row and for login data that do not read.
    bool loadLoginUserFromQuery(CDBQuery& query);

    // The same row and the same record object.
    bool operator==(const CLoginUser& other) const
    {
        return m_RegistrationID == other.m_RegistrationID && m_Record == other.m_Record;
    }

private:
    unsigned int m_RegistrationID = 0;
    std::shared_ptr<CLoginData> m_Record;
};

inline uint qHash(const CLoginUser& user, uint seed = 0)
{
    return qHash(user.getRegID(), seed);
}

class CLoginUserList
{
public:
    CLoginUserList() = default;

    // Every stored account that loads, in the order of the rows.
    void loadList();
    const QList<CLoginUser>& users() const { return m_Users; }
    int internalCount() const { return m_InternalCount; }
    int externalCount() const { return m_Users.size() - m_InternalCount; }
    bool enableUserPicker() const { return m_InternalCount > 1 || m_Users.size() > m_InternalCount; }

private:
    QList<CLoginUser> m_Users;
    int m_InternalCount = 0;
};
