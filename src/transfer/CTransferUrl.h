// The address of a server or of a Space on a server: a URL with the network
// scheme (http, https) plus the logical protocol the server speaks. The
// logical protocol is written into the scheme only in the URL's text form
// for storage and exchange ("kl2s", "davo", "davs", ...).
//
// So far this holds what the database needs: reading the stored text form,
// rendering chosen components, comparison and the locally encrypted form.
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QMetaType>
#include <QObject>
#include <QString>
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
        ServerComponents = Scheme | Host | Port
    };
    Q_DECLARE_FLAGS(UrlComponents, UrlComponent)

    enum IsEncoded { Encoded = 0, Unencoded = 1 };

    CTransferUrl() = default;
    // Taken as they are: the type is not derived from the scheme.
    CTransferUrl(const QUrl& url, TLogicalProtocolType type) : m_Type(type), m_Url(url) {}
    virtual ~CTransferUrl() = default;
    CTransferUrl(const CTransferUrl&) = default;
    CTransferUrl& operator=(const CTransferUrl&) = default;

    static CTransferUrl fromEncoded(const QByteArray& utf8);

    void setUrl(const QUrl& url);
    void setUrl(const QString& text);
    // Parses the UTF-8 text tolerantly; text the URL parser refuses is read
    // by the program's own parser.
    void setEncodedUrl(const QByteArray& utf8);
    // The program's own parser; does not derive the type.
    void parseUrl(const QString& text);

    TLogicalProtocolType getType() const { return m_Type; }
    QString getScheme() const { return m_Url.scheme(); }
    QString getLogicalProtocol() const;
    QString getHost() const { return m_Url.host(QUrl::FullyDecoded); }
    QString getUserName() const { return m_Url.userName(QUrl::FullyDecoded); }
    QString getPassword() const { return m_Url.password(QUrl::FullyDecoded); }
    int getPort() const { return m_Url.port(); }
    QUrl getUrl() const { return m_Url; }
    bool isEmpty() const { return m_Url.isEmpty(); }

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

    TLogicalProtocolType m_Type = eNone;
    QUrl m_Url;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CTransferUrl::UrlComponents)
Q_DECLARE_METATYPE(CTransferUrl)

QDebug operator<<(QDebug debug, const CTransferUrl& url);
