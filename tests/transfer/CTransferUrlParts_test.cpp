// Transfer URLs: components, query items, validity, comparison and the
// server and Space addresses derived from each other.
#include "transfer/CTransferUrl.h"

#include "RegServerCom/ALoginAccount.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

CTransferUrl parsed(const char* text)
{
    CTransferUrl url;
    url.setEncodedUrl(QByteArray(text));
    return url;
}

QString logical(const CTransferUrl& url)
{
    return url.toLogicalProtocolString(CTransferUrl::AllComponents);
}

int itemCount(const CTransferUrl& url, const QString& key)
{
    return QUrlQuery(url.getUrl()).allQueryItemValues(key).size();
}

} // namespace

TEST(CTransferUrlParts, restoreIdOnlyOnHostServerUrls)
{
    CTransferUrl zoda3 = parsed("klp://id:pw@h/s");
    zoda3.setRestoreID(5);
    zoda3.setRestoreID(7);
    EXPECT_EQ(itemCount(zoda3, QStringLiteral("P1RID")), 1);
    EXPECT_EQ(zoda3.getQueryItem(QStringLiteral("P1RID")).second, QStringLiteral("7"));
    EXPECT_EQ(zoda3.getRestoreID(), 7);
    zoda3.removeRestoreID();
    EXPECT_EQ(zoda3.getRestoreID(), 0);
    EXPECT_FALSE(zoda3.getUrl().hasQuery() && zoda3.getUrl().query().contains(QLatin1String("P1RID")));

    CTransferUrl dav = parsed("davs://h/dav/s");
    dav.setRestoreID(5);
    EXPECT_EQ(logical(dav), QStringLiteral("davs://h/dav/s"));

    CLogCapture log(CLog::LL_Debug);
    zoda3.setRestoreID(-1);
    EXPECT_EQ(log.assertions(QStringLiteral("(restoreID >= 0)")), 1);
    EXPECT_EQ(parsed("kl2://h/s?P1RID=-3").getRestoreID(), 0);
    EXPECT_EQ(log.assertions(QStringLiteral("(ok && (restoreID >= 0))")), 1);
}

TEST(CTransferUrlParts, seekPositionLengthAndTag)
{
    CTransferUrl url = parsed("kl2s://id:pw@h/s/blob");
    url.setSeekPos(100);
    url.setMaximumLength(50);
    EXPECT_EQ(url.getSeekPos(), 100u);
    EXPECT_EQ(url.getMaximumLength(), 50u);
    url.removeSeekPos();
    EXPECT_EQ(url.getSeekPos(), 0u);
    EXPECT_EQ(url.getMaximumLength(), 50u);

    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(parsed("kl2://h/s?SeekPos=abc").getSeekPos(), 0u);
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
    CTransferUrl dav = parsed("dav://h/s");
    dav.setSeekPos(3);
    EXPECT_FALSE(dav.getUrl().hasQuery());

    CTransferUrl tagged = parsed("klp://h/");
    tagged.setVXID(QString());
    const QString first = tagged.getVXID();
    tagged.setVXID(QString());
    const QString second = tagged.getVXID();
    EXPECT_TRUE(first.startsWith(QLatin1String("tt")));
    EXPECT_LE(first.size(), 32);
    EXPECT_LE(second.size(), 32);
    EXPECT_NE(first, second);
    EXPECT_EQ(itemCount(tagged, QStringLiteral("vx-id")), 1);
    tagged.setVXID(QStringLiteral("abc"));
    EXPECT_EQ(tagged.getVXID(), QStringLiteral("abc"));
    EXPECT_FALSE(CTransferUrl::mkRandomCookie().isEmpty());
}

TEST(CTransferUrlParts, queryItemsRefuseEmptyKeysAndValues)
{
    CTransferUrl url = parsed("kl2://h/s?a=1");
    CLogCapture log(CLog::LL_Debug);
    url.setQueryItem(QString(), QStringLiteral("x"));
    url.setQueryItem(QStringLiteral("b"), QString());
    EXPECT_EQ(logical(url), QStringLiteral("kl2://h/s?a=1"));
    EXPECT_EQ(log.assertions(QStringLiteral("!key.isEmpty()")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("!value.isEmpty()")), 1);
    EXPECT_EQ(url.getQueryItem(QStringLiteral("zz")), qMakePair(QString(), QString()));
    url.resetQueryItems();
    EXPECT_EQ(logical(url), QStringLiteral("kl2://h/s"));
}

TEST(CTransferUrlParts, ownParserKeepsQueryInPath)
{
    CTransferUrl own;
    own.setUrl(QStringLiteral("klp://h/a?x=1"));
    EXPECT_EQ(own.getPath().toString(), QStringLiteral("/a?x=1"));
    EXPECT_FALSE(own.getUrl().hasQuery());
    const CTransferUrl tolerant = parsed("klp://h/a?x=1");
    EXPECT_EQ(tolerant.getPath().toString(), QStringLiteral("/a"));
    EXPECT_EQ(tolerant.getUrl().query(), QStringLiteral("x=1"));
}

// An address typed or pasted is read as a browser reads it: an escape
// stands for what it encodes, so the form a browser shows and the plain
// form name one folder, and the stored form of either reads back as it was.
TEST(CTransferUrlParts, typedAddressesReadEscapesAsABrowserDoes)
{
    struct Case
    {
        const char* typed;
        const char* path;     // the folder, fully decoded
        const char* encoded;  // the path as sent
    } cases[] = {
        {"http://h/dav/Gemeinsame%20Ablage%20%C3%A4%2B%26/", "/dav/Gemeinsame Ablage \xC3\xA4+&/",
         "/dav/Gemeinsame%20Ablage%20%C3%A4+&/"},
        {"http://h/dav/Gemeinsame Ablage \xC3\xA4+&/", "/dav/Gemeinsame Ablage \xC3\xA4+&/",
         "/dav/Gemeinsame%20Ablage%20%C3%A4+&/"},
        // A "%" that starts no escape is a "%"; "?" and "#" stay in the path.
        {"http://h/dav/50% off/", "/dav/50% off/", "/dav/50%25%20off/"},
        {"http://h/dav/a%zz/", "/dav/a%zz/", "/dav/a%25zz/"},
        {"http://h/dav/Team #1?/", "/dav/Team #1?/", "/dav/Team%20%231%3F/"},
        {"http://h/dav/100%25/", "/dav/100%/", "/dav/100%25/"},
        {"dav://u%40x:p%3Aw@h:8080/dav/", "/dav/", "/dav/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        CTransferUrl typed;
        typed.setTypedUrl(QString::fromUtf8(c.typed));
        ASSERT_TRUE(typed.isValid());
        EXPECT_EQ(typed.getPath().toString(), QString::fromUtf8(c.path));
        // As the server list stores it: through its folder, then its text.
        CTransferUrl stored = typed;
        stored.setPath(typed.getPath());
        EXPECT_EQ(stored.getUrl().path(QUrl::FullyEncoded), QLatin1String(c.encoded));
        const CTransferUrl back = parsed(logical(stored).toUtf8().constData());
        EXPECT_EQ(back, stored);
        EXPECT_EQ(back.getPath().toString(), QString::fromUtf8(c.path));
        // And what a browser shows of it, typed again, is the same folder.
        CTransferUrl again;
        again.setTypedUrl(stored.getUrl().toString(QUrl::RemoveUserInfo));
        EXPECT_EQ(again.getPath().toString(), QString::fromUtf8(c.path));
    }
    CTransferUrl user;
    user.setTypedUrl(QStringLiteral("dav://u%40x:p%3Aw@h:8080/dav/"));
    EXPECT_EQ(user.getType(), CTransferUrl::eDAV);
    EXPECT_EQ(user.getUserName(), QStringLiteral("u@x"));
    EXPECT_EQ(user.getPassword(), QStringLiteral("p:w"));
    // The program's own parser still takes the text as it stands.
    CTransferUrl own;
    own.setUrl(QStringLiteral("http://h/dav/A%20B/"));
    EXPECT_EQ(own.getPath().toString(), QStringLiteral("/dav/A%20B/"));
}

TEST(CTransferUrlParts, serverAndSpaceAddresses)
{
    const CTransferUrl server = CTransferUrl::getServerUrlFromSpaceUrl(parsed("kl2s://id:pw@h:8443/a/b?P1RID=3"));
    EXPECT_EQ(logical(server), QStringLiteral("kl2s://h:8443"));
    EXPECT_EQ(server.getType(), CTransferUrl::eKL2);
    EXPECT_EQ(logical(CTransferUrl::getServerUrlFromSpaceUrl(parsed("davs://u:p@h/dav/space1"))),
              QStringLiteral("davs://u:p@h/dav/"));
    EXPECT_EQ(logical(CTransferUrl::setSpaceUrlFromServerUrl(parsed("davs://h/old/space1"), parsed("davs://h2/new"))),
              QStringLiteral("davs://h2/new/space1/"));
    EXPECT_EQ(logical(CTransferUrl::setSpaceUrlFromServerUrl(parsed("klp://id:pw@h:1/s?P1RID=2"),
                                                             parsed("klp://h2:8443"))),
              QStringLiteral("klp://id:pw@h2:8443/s?P1RID=2"));
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(logical(CTransferUrl::getServerUrlFromSpaceUrl(parsed("https://h/x"))), QStringLiteral("https://h/x"));
    EXPECT_EQ(log.count(QStringLiteral("unsupported")), 1);
}

TEST(CTransferUrlParts, validityComparisonAndOrder)
{
    const CTransferUrl url = parsed("kl2s://id:pw@h:8080/p");
    EXPECT_TRUE(url.isValid());
    EXPECT_TRUE(url.isValid(CTransferUrl::UserName | CTransferUrl::Password | CTransferUrl::Port));
    EXPECT_FALSE(url.isValid(CTransferUrl::Query));
    EXPECT_FALSE(CTransferUrl().isValid());

    const CTransferUrl other = parsed("davo://x:y@h:8080/p");
    EXPECT_TRUE(url.equals(other, CTransferUrl::Host | CTransferUrl::Port | CTransferUrl::Path));
    EXPECT_FALSE(url.equals(other, CTransferUrl::UserName));
    EXPECT_TRUE(url.equals(other, CTransferUrl::Scheme)); // both "https"; the type is not compared
    EXPECT_TRUE(url.equals(parsed("ftp://q/"), CTransferUrl::UrlComponents()));

    EXPECT_FALSE(url < url);
    EXPECT_TRUE(parsed("http://h/") < parsed("kl2://h/"));
    EXPECT_TRUE(parsed("kl2://a/") < parsed("kl2://b/") || parsed("kl2://b/") < parsed("kl2://a/"));

    EXPECT_TRUE(CTransferUrl::isSupportedProtocol(QStringLiteral("KL2")));
    EXPECT_FALSE(CTransferUrl::isSupportedProtocol(QStringLiteral("klps")));
    EXPECT_FALSE(CTransferUrl::isSupportedProtocol(QStringLiteral("kl2s")));
}

TEST(CTransferUrlParts, httpsStaysHttpsThroughStorage)
{
    const CTransferUrl secure = parsed("https://id:pw@h/s");
    const CTransferUrl back = parsed(logical(secure).toUtf8().constData());
    EXPECT_EQ(back.getScheme(), QStringLiteral("https"));
    CTransferUrl target = parsed("http://h/s");
    target = secure;
    EXPECT_EQ(target.getScheme(), QStringLiteral("https"));
}

TEST(CTransferUrlParts, componentSetters)
{
    CTransferUrl url = parsed("http://h/");
    url.setScheme(QStringLiteral("davo"));
    EXPECT_EQ(url.getType(), CTransferUrl::eKLP);
    EXPECT_EQ(url.getScheme(), QStringLiteral("https"));
    url.setScheme(QStringLiteral("https"), CTransferUrl::eKL2);
    EXPECT_EQ(url.getType(), CTransferUrl::eKL2);
    url.setUserName(QStringLiteral("id"));
    url.setPassword(QStringLiteral("p@ss"));
    url.setPort(8443);
    url.setPath(CTransferPath("/a b/c"));
    EXPECT_EQ(logical(url), QStringLiteral("kl2s://id:p%40ss@h:8443/a%20b/c"));
    EXPECT_EQ(url.getPath().last(), QStringLiteral("c"));
    url.setAuthority(QStringLiteral("u@h2:81"));
    EXPECT_EQ(url.getHost(), QStringLiteral("h2"));
    EXPECT_EQ(url.getUserInfo(), QStringLiteral("u"));
    EXPECT_EQ(url.toLogString(), QStringLiteral("kl2s://h2:81/a%20b/c"));
    EXPECT_EQ(CTransferUrl::toString(QUrl(QStringLiteral("http://h/x")), QUrl::RemoveScheme), QStringLiteral("h/x"));
}

TEST(CTransferUrlParts, serviceUrlsComeFromTheAccount)
{
    class CAccount : public ALoginAccount
    {
    public:
        bool isUserDisabled() const override { return false; }
        bool isDeviceWipedOut() const override { return false; }
        bool iAmInboxUser() const override { return false; }
        quint32 getRegistrationID() const override { return 1; }
        QString getRegUserName() const override { return QStringLiteral("anna"); }
        quint64 getRegServerDeviceID() const override { return 9; }
        QString getUpdateProgramUrl() const override { return QStringLiteral("https://upd/check"); }
        QString getLogUploadUrl() const override { return QStringLiteral("https://logs/up"); }
    };
    ALoginAccount::install(std::make_shared<CAccount>());
    const CTransferUrl update = CTransferUrl::mkUpdateUrl(QStringLiteral("1.2"), QStringLiteral("de"),
                                                          QStringLiteral("linux deb"), QStringLiteral("kl"), 42);
    EXPECT_EQ(update.getUrl().query(QUrl::FullyDecoded), QStringLiteral("uv=1.2&ul=de&uo=linux deb&ud=kl&dev=42"));
    EXPECT_EQ(update.getHost(), QStringLiteral("upd"));
    const CTransferUrl noDevice = CTransferUrl::mkUpdateUrl(QStringLiteral("1.2"), QStringLiteral("de"),
                                                            QStringLiteral("linux"), QStringLiteral("kl"), 0);
    EXPECT_FALSE(noDevice.getUrl().query().contains(QLatin1String("dev")));
    EXPECT_EQ(CTransferUrl::mkLogFilesUrl().toString(), QStringLiteral("https://logs/up"));
    ALoginAccount::install(nullptr);
}
