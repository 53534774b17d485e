#include "platform/singleapp/CSingleInstance.h"

#include "kernel/CGlobal.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Wire form of a message: a 32-bit big-endian length, then that many bytes of
// UTF-8. The receiver confirms with one byte once it has the whole message.

namespace {

constexpr char c_Ack = 'A';
// A sender that does not finish its message within this time is dropped.
constexpr int c_ReceiveTimeoutMs = 5000;
// Wait between connection attempts while the holder sets up its socket.
constexpr int c_ConnectRetryMs = 10;

bool isPrivateFolderOfOurs(const QByteArray& path, bool allowSymlink)
{
    struct stat info {};
    const int rc = allowSymlink ? ::stat(path.constData(), &info) : ::lstat(path.constData(), &info);
    return rc == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString socketBaseName(const QString& identifier)
{
    QString readable;
    for (const QChar c : identifier) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
            c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
        readable.append(plain ? c : QLatin1Char('_'));
        if (readable.size() == 32)
            break;
    }
    // The hash keeps identifiers apart that differ only in the characters
    // replaced or cut above.
    const QByteArray hash = QCryptographicHash::hash(identifier.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return QStringLiteral("kl-single-%1-%2").arg(readable, QString::fromLatin1(hash));
}

} // namespace

QString CSingleInstance::runtimeDirectory()
{
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/')) {
        // The session manager may give a link to the real folder; what
        // counts is the folder it points to.
        if (isPrivateFolderOfOurs(xdg, true))
            return QFile::decodeName(xdg);
        KL_WARNING << "XDG_RUNTIME_DIR is not a private folder of this user, not used:" << xdg;
    }

    const QString own = QDir::tempPath() + QStringLiteral("/kl-runtime-%1").arg(::geteuid());
    const QByteArray path = QFile::encodeName(own);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        KL_CRITICAL << "Cannot create the runtime folder" << own << ::strerror(errno);
        return QString();
    }
    struct stat info {};
    // Somebody else's folder or a link under that name is never used: it
    // could hand our socket to another user.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
        KL_CRITICAL << "The runtime folder" << own << "is not a folder of this user; refusing it";
        return QString();
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        KL_CRITICAL << "Cannot restrict the runtime folder" << own << ::strerror(errno);
        return QString();
    }
    return own;
}

CSingleInstance::CSingleInstance(const QString& identifier, QObject* parent)
    : QObject(parent)
    , m_Identifier(identifier)
{
    const QString folder = runtimeDirectory();
    if (folder.isEmpty()) {
        KL_CRITICAL << "No private runtime folder; running without single-instance messaging";
        return;
    }
    const QString base = folder + QLatin1Char('/') + socketBaseName(identifier);
    m_SocketPath = base + QStringLiteral(".sock");
    m_LockPath = base + QStringLiteral(".lock");
    tryClaim();
}

CSingleInstance::~CSingleInstance()
{
    if (m_Server) {
        m_Server->close();
        m_Server.reset();
    }
    if (m_LockFd >= 0) {
        // The socket file goes before the lock, so that nobody who takes the
        // lock next finds ours in the way.
        QLocalServer::removeServer(m_SocketPath);
        ::close(m_LockFd);
    }
}

bool CSingleInstance::tryClaim()
{
    if (m_LockFd >= 0)
        return true;
    if (m_LockPath.isEmpty())
        return false;
    const QByteArray lockPath = QFile::encodeName(m_LockPath);
    // Not inherited by child processes: a helper process started by the
    // instance must not keep the identifier once the instance is gone.
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        KL_CRITICAL << "Cannot open the instance lock" << m_LockPath << ::strerror(errno);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_LockFd = fd;
    // A note left by an instance that is gone is not ours.
    if (::ftruncate(fd, 0) != 0)
        KL_WARNING << "Cannot clear the instance lock" << m_LockPath << ::strerror(errno);

    // Whatever socket file is there belongs to an instance that is gone
    // (it held the lock while it lived): it is replaced, never talked to.
    QLocalServer::removeServer(m_SocketPath);
    m_Server = std::make_unique<QLocalServer>();
    m_Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_Server->listen(m_SocketPath)) {
        KL_CRITICAL << "Cannot listen on" << m_SocketPath << m_Server->errorString();
        m_Server.reset();
        return true;
    }
    connect(m_Server.get(), &QLocalServer::newConnection, this, &CSingleInstance::onNewConnection);
    return true;
}

bool CSingleInstance::setHolderNote(const QString& note)
{
    if (m_LockFd < 0)
        return false;
    const QByteArray bytes = note.toUtf8().left(c_MaxNoteSize);
    // The lock lives on the descriptor, not in the contents: rewriting them
    // keeps it.
    if (::ftruncate(m_LockFd, 0) != 0)
        return false;
    return ::pwrite(m_LockFd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
}

QString CSingleInstance::holderNote() const
{
    if (m_LockPath.isEmpty())
        return QString();
    const int fd = ::open(QFile::encodeName(m_LockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString();
    QByteArray bytes(c_MaxNoteSize, '\0');
    const ssize_t read = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    ::close(fd);
    if (read <= 0)
        return QString();
    bytes.truncate(int(read));
    return QString::fromUtf8(bytes);
}

bool CSingleInstance::isHeldElsewhere() const
{
    if (m_LockPath.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(m_LockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also lets go of the lock if we got it
    return held;
}

bool CSingleInstance::isRunning()
{
    if (m_LockFd >= 0)
        return false;
    return !tryClaim() && isHeldElsewhere();
}

bool CSingleInstance::isListening() const
{
    return m_Server && m_Server->isListening();
}

bool CSingleInstance::sendMessage(const QString& message, int timeoutMs)
{
    if (m_LockFd >= 0 || m_SocketPath.isEmpty())
        return false;
    const QByteArray payload = message.toUtf8();
    if (payload.size() > c_MaxMessageSize) {
        KL_WARNING << "Single-instance message too long:" << payload.size() << "bytes";
        return false;
    }

    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(m_SocketPath);
        if (socket.waitForConnected(int(deadline.remainingTime())))
            break;
        // The holder may be between taking the lock and listening; keep
        // trying while it still holds the lock and time is left.
        socket.abort();
        if (deadline.hasExpired() || !isHeldElsewhere())
            return false;
        QThread::msleep(c_ConnectRetryMs);
    }

    char header[4];
    qToBigEndian<quint32>(quint32(payload.size()), header);
    socket.write(header, sizeof(header));
    socket.write(payload);
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    char ack = 0;
    return socket.getChar(&ack) && ack == c_Ack;
}

void CSingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_Server->nextPendingConnection()) {
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket]() {
            KL_WARNING << "Single-instance sender timed out";
            socket->abort();
            socket->deleteLater();
        });
        timer->start(c_ReceiveTimeoutMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readMessage(socket); });
        readMessage(socket);
    }
}

void CSingleInstance::readMessage(QLocalSocket* socket)
{
    if (socket->property("klMessageRead").toBool()) {
        socket->readAll(); // nothing more is expected on this connection
        return;
    }
    if (socket->bytesAvailable() < 4)
        return;
    const QByteArray header = socket->peek(4);
    const quint32 size = qFromBigEndian<quint32>(header.constData());
    if (size > quint32(c_MaxMessageSize)) {
        KL_WARNING << "Single-instance message too long:" << size << "bytes; connection dropped";
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (socket->bytesAvailable() < qint64(4 + size))
        return;
    socket->read(4);
    const QString message = QString::fromUtf8(socket->read(size));
    socket->setProperty("klMessageRead", true);
    // Confirm first: a receiver that quits the application on this message
    // must not leave the sender believing it was lost.
    socket->putChar(c_Ack);
    socket->flush();
    socket->disconnectFromServer();
    emit messageReceived(message);
}
