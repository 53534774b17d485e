// What keeps a stream opened with the Basic authorization of the local
// programs from outliving the password that let it in. Such a stream has no
// session to end, and checking its password again before every frame would
// mean keeping the password and hashing it per frame. Instead the watch keeps
// a digest of each part the Basic check rests on (the "http-api-password"
// setting, the account's names and log-in, the account's password hash),
// looks at them again whenever one may have changed, and counts the
// changes. A stream takes the count when it opens and compares it before
// each frame; a count that moved ends the stream. A password changed away
// and back counts too: whoever held the old one while it did not let them
// in gets no frame of the time after.
//
// Two counts, as the Basic check has two modes: with the setting empty (or
// "*") the account's own password authorizes, and any change ends the
// stream; with a password of its own in the setting, the account's password
// is not what authorized, and only a change of the setting, of the
// account's names or a logout does.
#pragma once

#include "kernel/CSingleton.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>

#include <atomic>

class CBasicAuthorizationWatch : public QObject
{
    Q_OBJECT
    KL_DECLARE_SINGLETON(CBasicAuthorizationWatch)

public:
    // What a stream holds on to; taken before its request's authorization
    // is checked, so that a change meanwhile ends it at its first frame.
    struct Stamp
    {
        bool m_AccountPassword = true;
        quint64 m_Changes = 0;
        bool m_Valid = false;
    };

    Stamp stamp();
    // Whether the credential of the stamp is as it was; cheap enough for
    // every frame.
    bool holds(const Stamp& stamp) const;

    // Looks at the credentials again and counts what changed. Called on
    // every signal after which they may differ, on the thread that sent it.
    void refresh();

protected:
    CBasicAuthorizationWatch();

private:
    QByteArray digest(const QByteArray& text) const;

    // Guards the digests and the mode; the counts are read without it.
    QMutex m_Mutex;
    const QByteArray m_Salt;
    QByteArray m_SettingDigest;
    QByteArray m_NamesDigest;
    QByteArray m_PasswordDigest;
    bool m_LoggedIn = false;
    bool m_AccountPasswordMode = true;
    // Changes of any part, and those that end a stream of the setting's own
    // password.
    std::atomic<quint64> m_AnyChanges{0};
    std::atomic<quint64> m_SettingChanges{0};
};
