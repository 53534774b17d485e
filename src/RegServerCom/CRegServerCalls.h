// The registration calls of the users and rights (ARegistrationCalls) as the
// registration client answers them. Each call that has its command makes a
// command builder for the named server and sends it from the caller's
// thread; the others keep the base class's answers (an unreachable server,
// nothing queued) until the client's tasks and queues offer them.
#pragma once

#include "RegServerCom/ARegistrationCalls.h"

class CRegServerCalls final : public ARegistrationCalls
{
public:
    // "getPublicUserData" at that server. eRegConnectFailed while the
    // registration client does not exist, whose server list names the URL.
    CRegResult::Code getPublicUserData(const QString& regServerName, quint64 userID, const QString& pubDataSecret,
                                       SRegPublicUserData& data) override;
    // The address book, then the server (CRegLookupPhrase).
    CRegResult::Code lookupPhrase(bool lookupEmail, const QString& phrase, QList<SRegLookupMember>& members,
                                  QString& error) override;
    bool downloadProfilePicture(const QString& pictureID, const QString& regServerName, const QString& secret,
                                bool& secretRejected) override;
    QByteArray getProfilePicture(const QString& pictureID, const QString& regServerName, const QString& secret,
                                 bool& secretRejected) override;
    CVersionNumber getRegServerVersionByName(const QString& regServerName) override;
    void setRegServerVersion(const QString& regServerName, const QString& version) override;
    // The registration client's status (CRegServer::Status); 0 while there
    // is no client. The tasks that need a logged-in account (the statistics
    // poller of the host Spaces among them) ask here.
    int getRegistrationStatus() override;
    void downloadSetUserInfoAsap() override;
    bool addInvitationJob(QSharedPointer<CRegServerMessage> message, bool flag) override;
    void scheduleSendMessageAsap() override;
    void scheduleSendInvitationAsap() override;
};
