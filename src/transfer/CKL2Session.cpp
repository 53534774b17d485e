#include "transfer/CKL2Session.h"

#include "kernel/CGlobal.h"

#include <QCryptographicHash>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>

namespace {

CKL2Session::Clock& clockHolder()
{
    static CKL2Session::Clock clock;
    return clock;
}

// The URL reduced to its folder: a path that does not end with "/" loses its
// last component.
CTransferUrl folderOf(const CTransferUrl& url)
{
    CTransferUrl folder = url;
    const QString path = url.getUrl().path(QUrl::FullyDecoded);
    if (!path.endsWith(QLatin1Char('/')))
        folder.setPath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1));
    return folder;
}

} // namespace

CKL2Session::CKL2Session(const CTransferUrl& url)
    : m_Url(url)
{
}

CKL2Session::Clock CKL2Session::setClock(Clock clock)
{
    Clock previous = clockHolder();
    clockHolder() = std::move(clock);
    return previous;
}

qint64 CKL2Session::now()
{
    if (clockHolder())
        return clockHolder()();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CKL2Session::invalidate()
{
    m_NextCode.clear();
    m_SessionID.clear();
    m_NextCodeTime = -1;
}

void CKL2Session::process(QNetworkReply* reply, const QString& method)
{
    if (!reply)
        return;
    process(reply->rawHeader("P1Session"), reply->rawHeader("P1NextCode"),
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), method);
}

void CKL2Session::process(const QByteArray& sessionHeader, const QByteArray& nextCodeHeader, int httpStatus,
                          const QString& method)
{
    if (m_SessionID.isEmpty())
        m_SessionID = sessionHeader;
    const bool hasNextCode = !nextCodeHeader.isEmpty();
    if (hasNextCode) {
        m_NextCode = QByteArray::fromHex(nextCodeHeader);
        m_NextCodeTime = now();
    }
    if (method.toUpper() != QLatin1String("GET") && (httpStatus < 200 || httpStatus > 299)) {
        if (hasNextCode)
            KL_WARNING << "unexpected nextcode";
        invalidate();
    }
}

void CKL2Session::process(QNetworkRequest& request) const
{
    if (m_SessionID.isEmpty())
        KL_CRITICAL << "no session";
    request.setRawHeader("P1Session", m_SessionID);
    request.setRawHeader("P1KeyCode", generateKeyCode());
}

QByteArray CKL2Session::generateKeyCode() const
{
    const QString password = m_Url.getPassword();
    if (password.isEmpty())
        KL_CRITICAL << "no password";
    const QByteArray p = QByteArray::fromHex(password.toUtf8());
    QByteArray mixed(p.size(), '\0');
    for (int i = 0; i < p.size(); ++i) {
        const char c = i < m_NextCode.size() ? m_NextCode.at(i) : '\0';
        // No byte of the hashed string is zero.
        mixed[i] = c == p.at(i) ? '\x01' : static_cast<char>(c ^ p.at(i));
    }
    return QCryptographicHash::hash(mixed, QCryptographicHash::Md5).toHex().toUpper();
}

bool CKL2Session::isGone() const
{
    // A session without a next code was never confirmed by the server: its
    // key code could not be right.
    if (m_SessionID.isEmpty() || m_NextCodeTime < 0)
        return true;
    return now() - m_NextCodeTime > s_LifetimeMSecs;
}

bool CKL2Session::is(const CTransferUrl& url) const
{
    return folderOf(url).equals(folderOf(m_Url), CTransferUrl::UserName | CTransferUrl::Password |
                                                     CTransferUrl::Host | CTransferUrl::Port |
                                                     CTransferUrl::Scheme | CTransferUrl::Path);
}

CKL2Session& CKL2SessionManager::get(const CTransferUrl& url)
{
    for (int i = m_Sessions.size() - 1; i >= 0; --i) {
        if (m_Sessions.at(i).isGone()) {
            m_Sessions.removeAt(i);
            continue;
        }
        if (m_Sessions.at(i).is(url))
            return m_Sessions[i];
    }
    m_Sessions.append(CKL2Session(url));
    return m_Sessions.last();
}

CKL2Session CKL2SessionManager::const_get(const CTransferUrl& url) const
{
    for (int i = m_Sessions.size() - 1; i >= 0; --i) {
        if (m_Sessions.at(i).is(url))
            return m_Sessions.at(i);
    }
    return CKL2Session(url);
}
