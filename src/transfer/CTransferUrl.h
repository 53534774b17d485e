// The address of a server or of a Space on a server: a URL with the network
// scheme (http, https) plus the logical protocol the server speaks. The
// logical protocol is written into the scheme only in the URL's text form
// for storage and exchange ("kl2s", "davo", "davs", ...).
//
// For the URL of a Space on a host server the user information carries the
// Space's id (user name) and access password (password): render it without
// user information wherever it may reach a log or a screen.
#pragma once

#include "transfer/CTransferPath.h"

#include <QByteArray>
#include <QFlags>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QPair>
#include <QUrl>

class CTransferUrl
{
    Q_GADGET

public:
    enum TLogicalProtocolType { eNone = -1, eKL1 = 0, eKL2 = 1, eDAV = 2, eKLP = 3 };
    Q_ENUM(TLogicalProtocolType)

    enum UrlComponent {
        UserName = 0x01,
        Password = 0x02,
        Host = 0x04,
        Port = 0x08,
        Scheme = 0x10,
        Path = 0x20,
        Query = 0x40,
        Fragment = 0x80,
        AllComponents = 0xFF,
        // Scheme, host and port: the base address of a server.
        ServerComponents = Scheme | Host | Port,
        // Everything but user information and fragment: safe for logs.
        LogComponents = Scheme | Host | Port | Path | Query
    };
    Q_DECLARE_FLAGS(UrlComponents, UrlComponent)

    enum IsEncoded { Encoded = 0, Unencoded = 1 };

    CTransferUrl() = default;
    // Taken as they are: the type is not derived from the scheme.
    CTransferUrl(const QUrl& url, TLogicalProtocolType type) : m_Type(type), m_Url(url) {}
    virtual ~CTransferUrl() = default;
    CTransferUrl(const CTransferUrl&) = default;
    // Always copies: an https URL must never stay http because the two
    // texts once compared equal.
    CTransferUrl& operator=(const CTransferUrl&) = default;

    static CTransferUrl fromEncoded(const QByteArray& utf8);

    void setUrl(const QUrl& url);
    void setUrl(const QString& text);
    // Parses the UTF-8 text tolerantly; text the URL parser refuses is read
    // by the program's own parser.
    void setEncodedUrl(const QByteArray& utf8);
    // The program's own parser; does not derive the type. User name,
    // password and path are taken as plain text: "%20" stays three
    // characters.
    void parseUrl(const QString& text);
    // An address as a person types or pastes it, read as a browser's
    // address bar reads it: a percent escape in the user name, password or
    // path stands for what it encodes, everything else for itself (a "%"
    // that starts no escape, a blank, "?" and "#" in the path included). So
    // "/dav/A%20%C3%A4/" and "/dav/A ä/" name one folder. Derives the type.
    void setTypedUrl(const QString& text);

    TLogicalProtocolType getType() const { return m_Type; }
    // Sets the scheme and derives the type from it; the second form then
    // sets the given type.
    void setScheme(const QString& scheme);
    void setScheme(const QString& scheme, TLogicalProtocolType type);
    QString getScheme() const { return m_Url.scheme(); }
    QString getLogicalProtocol() const;
    QString getHost() const { return m_Url.host(QUrl::FullyDecoded); }
    QString getUserName() const { return m_Url.userName(QUrl::FullyDecoded); }
    QString getPassword() const { return m_Url.password(QUrl::FullyDecoded); }
    int getPort() const { return m_Url.port(); }
    void setHost(const QString& host) { m_Url.setHost(host, QUrl::DecodedMode); }
    void setUserName(const QString& name) { m_Url.setUserName(name, QUrl::DecodedMode); }
    void setPassword(const QString& password) { m_Url.setPassword(password, QUrl::DecodedMode); }
    void setAuthority(const QString& authority) { m_Url.setAuthority(authority, QUrl::TolerantMode); }
    QString getAuthority() const { return m_Url.authority(QUrl::PrettyDecoded); }
    void setUserInfo(const QString& userInfo) { m_Url.setUserInfo(userInfo, QUrl::TolerantMode); }
    QString getUserInfo() const { return m_Url.userInfo(QUrl::PrettyDecoded); }
    void setPort(int port) { m_Url.setPort(port); }
    void setPath(const CTransferPath& path) { m_Url.setPath(path.toString(), QUrl::DecodedMode); }
    void setPath(const QString& path) { m_Url.setPath(path, QUrl::DecodedMode); }
    CTransferPath getPath() const { return CTransferPath(m_Url.path(QUrl::FullyDecoded)); }
    QUrl getUrl() const { return m_Url; }
    bool isEmpty() const { return m_Url.isEmpty(); }

    // Query items: each key at most once; setting one replaces the earlier.
    QPair<QString, QString> getQueryItem(const QString& key) const;
    void setQueryItem(const QString& key, const QString& value);
    void addQueryArg(const QString& key, const QString& value) { setQueryItem(key, value); }
    void resetQueryItems();
    // "P1RID", host-server URLs only.
    void setRestoreID(qint64 restoreID);
    qint64 getRestoreID() const;
    void removeRestoreID();
    // "SeekPos" and "MaximumLength", plain and host-server URLs.
    void setSeekPos(quint64 pos);
    quint64 getSeekPos() const;
    void removeSeekPos();
    void setMaximumLength(quint64 length);
    quint64 getMaximumLength() const;
    // "vx-id": the given id, or "tt" and a random cookie.
    void setVXID(const QString& id);
    QString getVXID() const;
    QString getRandomCookie() const;
    static QString mkRandomCookie();

    QString toString(QUrl::FormattingOptions options = QUrl::PrettyDecoded) const
    {
        return toString(m_Url, options);
    }
    static QString toString(const QUrl& url, QUrl::FormattingOptions options);
    // The text for logs: no user information, no fragment.
    QString toLogString() const { return asString(LogComponents, true, Encoded); }

    static bool isValid(const QUrl& url);
    bool isValid() const { return isValid(m_Url); }
    bool isValid(UrlComponents components) const;
    bool equals(const CTransferUrl& other, UrlComponents components) const;
    bool operator<(const CTransferUrl& other) const;

    static bool isSupportedProtocol(const QString& scheme);
    static CTransferUrl mkUpdateUrl(const QString& versionNumber, const QString& language, const QString& platform,
                                    const QString& distributor, quint32 deviceId);
    static CTransferUrl mkLogFilesUrl();
    static CTransferUrl setSpaceUrlFromServerUrl(const CTransferUrl& spaceUrl, const CTransferUrl& serverUrl);
    static CTransferUrl getServerUrlFromSpaceUrl(const CTransferUrl& spaceUrl);

    // The chosen components as text, with the logical scheme in place of
    // the network one when asked.
    QString asString(UrlComponents components, bool logicalProtocol, IsEncoded isEncoded) const;
    // The form stored in the database and sent to other users.
    QString toLogicalProtocolString(UrlComponents components) const
    {
        return asString(components, true, Encoded);
    }

    // Both empty or both not, the same type and the same logical text.
    bool operator==(const CTransferUrl& other) const;
    bool operator!=(const CTransferUrl& other) const { return !(*this == other); }

    // The URL's logical text encrypted with the local crypter keyed by the
    // key text (the account's registration user name), and back. Empty input
    // asserts and gives an empty result.
    static QByteArray toLocalEncrypted(const CTransferUrl& url, const QString& key);
    static CTransferUrl fromLocalEncrypted(const QByteArray& data, const QString& key);

private:
    void deriveTypeFromScheme();
    void parseUrl(const QString& text, QUrl::ParsingMode mode);

    TLogicalProtocolType m_Type = eNone;
    QUrl m_Url;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CTransferUrl::UrlComponents)
Q_DECLARE_METATYPE(CTransferUrl)

QDebug operator<<(QDebug debug, const CTransferUrl& url);
