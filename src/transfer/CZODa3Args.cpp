#include "transfer/CZODa3Args.h"

#include "cryptography/CHashSha256.h"
#include "db/CDBAPI.h"
#include "kernel/CGlobal.h"

#include <QRegularExpression>

const CKLPv3TimeDiff CKLPv3TimeDiff::oneSecond(1000);
const CKLPv3TimeDiff CKLPv3TimeDiff::oneMinute(60000);

CV3Args::CV3Args(bool sendProtocolVersion, qint64 timeDiff, const QByteArray& cmd)
    : m_SendProtocolVersion(sendProtocolVersion)
    , m_TimeDiff(timeDiff)
    , m_Cmd(cmd)
{
    if (m_Cmd.isEmpty())
        klPrintAssert("!m_Cmd.isEmpty()", __FILE__, __LINE__);
}

bool CV3Args::checkNotAuthenticated() const
{
    if (!m_Auth.isEmpty()) {
        klPrintAssert("m_Auth.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    return true;
}

void CV3Args::appendSegment(const QByteArray& segmentWithSlash)
{
    checkNotAuthenticated();
    m_Args += segmentWithSlash;
    m_Segments.append(segmentWithSlash.mid(1));
}

void CV3Args::addPath(const QByteArray& part)
{
    checkNotAuthenticated();
    if (!part.startsWith('/'))
        klPrintAssert("part.startsWith('/')", __FILE__, __LINE__);
    const QByteArray segment = part.startsWith('/') ? part.mid(1) : part;
    // A name that is no name, or one that would climb out of its folder,
    // must never reach the server as a path.
    if (segment.isEmpty() || segment == "." || segment == "..")
        m_Valid = false;
    m_Args += '/' + segment;
    m_Segments.append(segment);
}

void CV3Args::addRawPath(const QByteArray& path)
{
    checkNotAuthenticated();
    for (const QByteArray& segment : path.split('/')) {
        if (segment.isEmpty())
            continue;
        if (segment == "." || segment == "..")
            m_Valid = false;
        m_Args += '/' + segment;
        m_Segments.append(segment);
    }
}

QByteArray CV3Args::mkArg(const QByteArray& key, const QByteArray& value)
{
    return '/' + key + '~' + value;
}

QByteArray CV3Args::mkArg(const QByteArray& key, const QString& value)
{
    return mkArg(key, value.toUtf8());
}

QByteArray CV3Args::mkArg(const QByteArray& key, qint64 value)
{
    return mkArg(key, QByteArray::number(value));
}

QByteArray CV3Args::mkArg(const QByteArray& key, quint64 value)
{
    return mkArg(key, QByteArray::number(value));
}

void CV3Args::addSpidRid(const CTransferUrl& url, qint64 restoreId)
{
    addArg("spid", url.getUserName().toUtf8());
    addArg("rid", restoreId);
}

qint64 CV3Args::timeStamp(qint64 timeDiff)
{
    const quint32 seconds = quint32(qint64(CDBAPI::now()) / 1000);
    return qint64(seconds) + timeDiff;
}

void CV3Args::addAuthArg(const QByteArray& secret, bool withTimeStamp)
{
    checkNotAuthenticated();
    if (m_SendProtocolVersion) {
        const QByteArray pv = mkArg("pv", qint64(2));
        m_Args += pv;
        m_Segments.append(pv.mid(1));
    }
    QByteArray ts;
    if (withTimeStamp)
        ts = mkArg("ts", timeStamp(m_TimeDiff));

    CHashSha256 hash;
    hash.addData(m_Cmd);
    hash.addData(m_Args);
    hash.addData(ts);
    hash.addData(secret);
    m_Auth = hash.digest().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);

    if (!ts.isEmpty()) {
        m_Args += ts;
        m_Segments.append(ts.mid(1));
    }
    const QByteArray auth = mkArg("auth", m_Auth);
    m_Args += auth;
    m_Segments.append(auth.mid(1));
}

void CV3Args::addAuthArg(const CTransferUrl& url, bool withTimeStamp)
{
    addAuthArg(url.getPassword().toUtf8(), withTimeStamp);
}

QByteArray CV3Args::getAuthCode() const
{
    if (m_Auth.isEmpty())
        klPrintAssert("!m_Auth.isEmpty()", __FILE__, __LINE__);
    return m_Auth;
}

int CV3Args::size() const
{
    if (m_Auth.isEmpty() && !isPublic())
        klPrintAssert("!m_Auth.isEmpty() || m_Cmd.startsWith(\"public\")", __FILE__, __LINE__);
    return m_Cmd.size() + m_Args.size();
}

QByteArray CV3Args::encodeSegment(const QByteArray& raw)
{
    // Unreserved characters and the sub-delimiters stay; "/", "%", "?", "#",
    // blanks, controls and every byte above 0x7E are escaped.
    return raw.toPercentEncoding(QByteArrayLiteral("~!$&'()*+,;=:@"));
}

CTransferUrl CV3Args::getUrl(CTransferUrl serverUrl, bool withoutCommand) const
{
    if (m_Auth.isEmpty() && !isPublic())
        klPrintAssert("!m_Auth.isEmpty() || m_Cmd.startsWith(\"public\")", __FILE__, __LINE__);
    QUrl url = serverUrl.getUrl();
    QByteArray path;
    for (const QString& component : CTransferPath(url.path(QUrl::FullyDecoded)).components()) {
        if (!component.isEmpty())
            path += '/' + encodeSegment(component.toUtf8());
    }
    if (!withoutCommand)
        path += '/' + encodeSegment(m_Cmd);
    for (const QByteArray& segment : m_Segments) {
        if (!segment.isEmpty())
            path += '/' + encodeSegment(segment);
    }
    url.setPath(QString::fromLatin1(path), QUrl::StrictMode);
    CTransferUrl result(url, serverUrl.getType());
    result.removeRestoreID();
    return result;
}

qint64 CKLPv3TimeDiff::toMsec() const
{
    if (m_MsDiff < 0) {
        klPrintAssert("m_MsDiff >= 0", __FILE__, __LINE__);
        return 0;
    }
    return m_MsDiff;
}

CKLPv3Time CKLPv3Time::now()
{
    return CKLPv3Time(qint64(CDBAPI::now()));
}

QString redactZODa3Secrets(const QString& text)
{
    static const QRegularExpression secrets(QStringLiteral("/(auth|k|u_p)~[^/?#\\s\"']*"));
    QString result = text;
    result.replace(secrets, QStringLiteral("/\\1~<redacted>"));
    return result;
}
