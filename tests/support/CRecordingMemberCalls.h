// Stand-ins for the two services the member actions send through: kicks
// (the Space life cycle) and invitations (the registration calls). They
// record what was sent, from any thread, and refuse what a test tells them.
//
//   auto kicks = std::make_shared<CRecordingKicks>();
//   CSpaceLifeCycleServices::install(kicks);
//   kicks->refuseUser(42);
#pragma once

#include "RegServerCom/ARegistrationCalls.h"
#include "RegServerCom/CInvitationMessage.h"
#include "core/ASpaceLifeCycleServices.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QStringList>

#include <atomic>

class CRecordingKicks : public ASpaceLifeCycleServices
{
public:
    bool sendKickUser(quint32 spaceID, quint32 userID, CSpaceUser::UStatus&, QString&, bool) override
    {
        QMutexLocker lock(&m_Mutex);
        m_Kicks.append({spaceID, userID});
        return !m_Refuse && !m_RefusedUsers.contains(userID);
    }
    QList<QPair<quint32, quint32>> kicks()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Kicks;
    }
    void refuseUser(quint32 userID)
    {
        QMutexLocker lock(&m_Mutex);
        m_RefusedUsers.insert(userID);
    }

    std::atomic<bool> m_Refuse{false};

private:
    QMutex m_Mutex;
    QList<QPair<quint32, quint32>> m_Kicks;
    QSet<quint32> m_RefusedUsers;
};

class CRecordingInvitations : public ARegistrationCalls
{
public:
    struct CSent
    {
        QString userName;
        quint32 rights = 0;
    };

    bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool) override
    {
        auto* invitation = dynamic_cast<CInvitationMessage*>(message.data());
        QMutexLocker lock(&m_Mutex);
        m_Invitations.append({invitation ? invitation->m_UserName : QStringLiteral("?"),
                              invitation ? invitation->m_UserRights : 0});
        return !m_Refuse;
    }
    QStringList sent()
    {
        QMutexLocker lock(&m_Mutex);
        QStringList names;
        for (const CSent& one : m_Invitations)
            names.append(one.userName);
        return names;
    }
    QList<CSent> invitations()
    {
        QMutexLocker lock(&m_Mutex);
        return m_Invitations;
    }

    // Answers false, as when the invitation could not be stored.
    std::atomic<bool> m_Refuse{false};

private:
    QMutex m_Mutex;
    QList<CSent> m_Invitations;
};
