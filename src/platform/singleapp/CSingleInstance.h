// One running instance per user and identifier. The first process to claim
// the identifier holds a lock file and listens on a local socket; later
// processes find it running and hand it a text message, which it receives as
// messageReceived(). Lock and socket live in the user's runtime folder
// ($XDG_RUNTIME_DIR, or a private folder of ours in the temporary folder) and
// the socket is accessible to its owner only, so no other user can send a
// message. The lock goes with the process that held it, so a socket left by a
// crashed instance is recognised as stale and replaced.
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

class CSingleInstance : public QObject
{
    Q_OBJECT
public:
    // Claims the identifier when no other process holds it.
    explicit CSingleInstance(const QString& identifier, QObject* parent = nullptr);
    ~CSingleInstance() override;

    QString identifier() const { return m_Identifier; }

    // True when another process holds the identifier. When the holder has
    // gone away since, this process claims it and the answer is false.
    bool isRunning();

    // True when this process holds the identifier and listens for messages.
    bool isListening() const;

    // Hands `message` to the running instance; true once it confirmed
    // receipt within `timeoutMs`. False at once when no other instance runs
    // (this process then is the instance).
    bool sendMessage(const QString& message, int timeoutMs = 5000);

    // A short text about this holder for later processes of the user (which
    // process runs and where), kept in the lock file, which only its owner
    // may read. False when this process does not hold the identifier.
    bool setHolderNote(const QString& note);
    // The note of the process that holds the identifier; empty when it left
    // none.
    QString holderNote() const;
    static constexpr int c_MaxNoteSize = 4096;

    // The socket and lock file of this identifier; empty when no private
    // runtime folder is available.
    QString socketPath() const { return m_SocketPath; }
    QString lockPath() const { return m_LockPath; }

    // The per-user folder that holds the sockets: $XDG_RUNTIME_DIR when it
    // is a folder owned by this user with no access for others, else the
    // folder "kl-runtime-<uid>" in the temporary folder, made (or tightened)
    // with mode 0700. Empty when neither can be had safely.
    static QString runtimeDirectory();

    // Longest message accepted from a sender, in UTF-8 bytes.
    static constexpr int c_MaxMessageSize = 64 * 1024;

signals:
    void messageReceived(const QString& message);

private:
    bool tryClaim();
    bool isHeldElsewhere() const;
    void onNewConnection();
    void readMessage(QLocalSocket* socket);

    QString m_Identifier;
    QString m_SocketPath;
    QString m_LockPath;
    int m_LockFd = -1;
    std::unique_ptr<QLocalServer> m_Server;
};
