// The request of protocol v3 (ZODa3) of the host servers: the command word,
// its path parts and its "key~value" arguments all travel in the URL path,
// closed by an authentication code, a SHA-256 over the command, the
// arguments, the time stamp and the Space's access password. The password
// itself never leaves the client.
//
// Path parts and values may come from other members (blob ids, meta ids,
// file names): each one stays one segment of the path. "/", "%", "?", "#",
// blanks, controls and non-ASCII bytes are percent-encoded when the URL is
// made, the code is computed over the raw bytes (the server decodes every
// segment on its own), and a part that is empty, "." or ".." marks the
// request as invalid, so that no command sends it.
//
// Also here: the millisecond time values with which the log polling of many
// Spaces plans its next requests.
#pragma once

#include "transfer/CTransferUrl.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <type_traits>

class CV3Args
{
public:
    CV3Args() = default;
    CV3Args(bool sendProtocolVersion, qint64 timeDiff, const QByteArray& cmd);

    // One path part; the caller writes the leading "/". Everything after it
    // is one segment, whatever it holds.
    void addPath(const QByteArray& part);
    void addPath(const QString& part) { addPath(part.toUtf8()); }
    void addPath(const char* part) { addPath(QByteArray(part)); }
    // A path of several segments that this program made itself (the log
    // kinds, the short path of a public link): split at "/".
    void addRawPath(const QByteArray& path);

    template <typename T>
    void addArg(const QByteArray& key, const T& value)
    {
        appendSegment(mkArg(key, value));
    }

    static QByteArray mkArg(const QByteArray& key, const QByteArray& value);
    static QByteArray mkArg(const QByteArray& key, const QString& value);
    static QByteArray mkArg(const QByteArray& key, qint64 value);
    static QByteArray mkArg(const QByteArray& key, quint64 value);
    // Other integer types take the 64-bit form of their signedness.
    template <typename T, typename std::enable_if<std::is_integral<T>::value, int>::type = 0>
    static QByteArray mkArg(const QByteArray& key, T value)
    {
        return std::is_signed<T>::value ? mkArg(key, qint64(value)) : mkArg(key, quint64(value));
    }

    // "spid" (the URL's user name: the Space's id on the server) and "rid".
    void addSpidRid(const CTransferUrl& url, qint64 restoreId);

    void addAuthArg(const QByteArray& secret, bool withTimeStamp);
    // With the URL's password (the Space's access password) as the secret.
    void addAuthArg(const CTransferUrl& url, bool withTimeStamp);

    QByteArray getAuthCode() const;
    // Bytes of the command and its arguments: the path without the base
    // path and without its leading "/", before percent-encoding.
    int size() const;
    // The request URL on the server URL's base path; without the user info
    // of the server URL is the transport's business.
    CTransferUrl getUrl(CTransferUrl serverUrl, bool withoutCommand = false) const;

    // False when a path part was empty, "." or ".."; such a request is never
    // sent.
    bool isValid() const { return m_Valid; }

    QByteArray getCmd() const { return m_Cmd; }
    QByteArray getArgs() const { return m_Args; }

    // The current UTC time in seconds plus the difference, as the "ts"
    // argument carries it.
    static qint64 timeStamp(qint64 timeDiff);
    // A path segment as it goes into the URL.
    static QByteArray encodeSegment(const QByteArray& raw);

private:
    void appendSegment(const QByteArray& segmentWithSlash);
    bool checkNotAuthenticated() const;
    bool isPublic() const { return m_Cmd.startsWith("public"); }

    bool m_SendProtocolVersion = false;
    qint64 m_TimeDiff = 0;
    QByteArray m_Cmd;
    QByteArray m_Args;
    QByteArray m_Auth;
    // m_Args cut into its segments, each without its "/".
    QList<QByteArray> m_Segments;
    bool m_Valid = true;
};

class CKLPv3TimeDiff
{
public:
    CKLPv3TimeDiff() = default;
    explicit CKLPv3TimeDiff(qint64 ms) : m_MsDiff(ms) {}

    static const CKLPv3TimeDiff oneSecond;
    static const CKLPv3TimeDiff oneMinute;

    CKLPv3TimeDiff operator*(int factor) const { return CKLPv3TimeDiff(m_MsDiff * qint64(factor)); }
    CKLPv3TimeDiff operator+(const CKLPv3TimeDiff& other) const { return CKLPv3TimeDiff(m_MsDiff + other.m_MsDiff); }
    bool operator<(const CKLPv3TimeDiff& other) const { return m_MsDiff < other.m_MsDiff; }
    bool operator>(const CKLPv3TimeDiff& other) const { return m_MsDiff > other.m_MsDiff; }
    bool isZero() const { return m_MsDiff == 0; }
    qint64 getMsDiff() const { return m_MsDiff; }
    // For a timer: a negative duration is an error and gives 0.
    qint64 toMsec() const;

private:
    qint64 m_MsDiff = 0;
};

inline CKLPv3TimeDiff operator*(int factor, const CKLPv3TimeDiff& diff)
{
    return diff * factor;
}

class CKLPv3Time
{
public:
    explicit CKLPv3Time(const QDateTime& time) : m_MsSinceEpoch(time.toMSecsSinceEpoch()) {}
    explicit CKLPv3Time(qint64 msSinceEpoch) : m_MsSinceEpoch(msSinceEpoch) {}

    // The local clock (the database clock, which tests fix); the server's
    // clock difference takes no part.
    static CKLPv3Time now();

    qint64 getMsSinceEpoch() const { return m_MsSinceEpoch; }
    CKLPv3Time operator+(const CKLPv3TimeDiff& diff) const
    {
        return CKLPv3Time(m_MsSinceEpoch + diff.getMsDiff());
    }

private:
    qint64 m_MsSinceEpoch = 0;
};

// The text with the values of the arguments that are secrets ("auth", "k",
// "u_p") replaced by "<redacted>": for every URL or message that reaches a
// log.
QString redactZODa3Secrets(const QString& text);
