#include "support/CLogCapture.h"
#include "transfer/CTransferUrl.h"

#include <QDebug>

#include <gtest/gtest.h>

namespace {

CTransferUrl parsedUrl(const char* text)
{
    CTransferUrl url;
    url.setEncodedUrl(QByteArray(text));
    return url;
}

} // namespace

TEST(CTransferUrlTest, logicalSchemesGiveTypeAndNetworkScheme)
{
    struct Case
    {
        const char* text;
        CTransferUrl::TLogicalProtocolType type;
        const char* scheme;
        const char* logical;
    };
    const Case cases[] = {
        {"kl2s://id:pw@h:8080/p", CTransferUrl::eKL2, "https", "kl2s://id:pw@h:8080/p"},
        {"DAVS://h/x", CTransferUrl::eDAV, "https", "davs://h/x"},
        {"klp://h/a?x=1", CTransferUrl::eKLP, "http", "klp://h/a?x=1"},
        {"davo://h:443/", CTransferUrl::eKLP, "https", "davo://h:443/"},
        {"https://h/s", CTransferUrl::eKL1, "https", "https://h/s"},
        {"ftp://h/f", CTransferUrl::eNone, "ftp", "http://h/f"},
    };
    for (const Case& c : cases) {
        const CTransferUrl url = parsedUrl(c.text);
        EXPECT_EQ(url.getType(), c.type) << c.text;
        EXPECT_EQ(url.getScheme(), QLatin1String(c.scheme)) << c.text;
        EXPECT_EQ(url.toLogicalProtocolString(CTransferUrl::AllComponents), QLatin1String(c.logical)) << c.text;
    }
    EXPECT_EQ(parsedUrl("kl2s://id:pw@h:8080/p").getUserName(), QStringLiteral("id"));
    EXPECT_EQ(parsedUrl("kl2s://id:pw@h:8080/p").getPort(), 8080);
}

TEST(CTransferUrlTest, debugFormHidesTheUserAndEndsInQtsOwnBlank)
{
    const CTransferUrl url = parsedUrl("kl2s://id:pw@h:8080/p");
    QString spaced;
    QDebug(&spaced) << url << "|";
    EXPECT_EQ(spaced, QStringLiteral("CTransferUrl(\"https://h:8080/p\" , 1) | "));
    QString tight;
    QDebug(&tight).nospace() << url << "|";
    EXPECT_EQ(tight, QStringLiteral("CTransferUrl(\"https://h:8080/p\" , 1)|"));
}

TEST(CTransferUrlTest, baseAddressKeepsSchemeHostAndPort)
{
    EXPECT_EQ(parsedUrl("davo://id:pw@h:8443/a/b?P1RID=3").asString(CTransferUrl::ServerComponents, true,
                                                                   CTransferUrl::Encoded),
              QStringLiteral("davo://h:8443"));
    EXPECT_EQ(parsedUrl("dav://h/dav/space1").asString(CTransferUrl::ServerComponents, true, CTransferUrl::Encoded),
              QStringLiteral("dav://h"));
}

TEST(CTransferUrlTest, renderingRules)
{
    CTransferUrl url = parsedUrl("klp://u@h/a");
    QUrl raw = url.getUrl();
    raw.setPassword(QStringLiteral("p@s:s"));
    url = CTransferUrl(raw, CTransferUrl::eKLP);
    EXPECT_EQ(url.asString(CTransferUrl::AllComponents, true, CTransferUrl::Encoded),
              QStringLiteral("klp://u:p%40s%3As@h/a"));
    EXPECT_EQ(url.asString(CTransferUrl::AllComponents, true, CTransferUrl::Unencoded),
              QStringLiteral("klp://u:p@s:s@h/a"));

    EXPECT_EQ(parsedUrl("kl2://[::1]:443/x").asString(CTransferUrl::Host | CTransferUrl::Port, false,
                                                   CTransferUrl::Encoded),
              QStringLiteral("[::1]:443"));
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(parsedUrl("kl2://h:443/x").asString(CTransferUrl::Port, false, CTransferUrl::Encoded).isEmpty());
    EXPECT_FALSE(log.containing(QStringLiteral("requested Port without Host")).isEmpty());
}

TEST(CTransferUrlTest, equalityComparesTypeAndLogicalText)
{
    // A stored https address keeps its scheme: it is never equal to http.
    EXPECT_NE(parsedUrl("http://h/x"), parsedUrl("https://h/x"));
    EXPECT_NE(parsedUrl("kl2://h/x"), parsedUrl("kl2s://h/x"));
    EXPECT_EQ(CTransferUrl(), CTransferUrl());
    EXPECT_NE(CTransferUrl(), parsedUrl("kl2://h/x"));
}

TEST(CTransferUrlTest, ownParserTakesTextTheUrlParserRefuses)
{
    CTransferUrl url;
    url.setUrl(QStringLiteral("klp://h/a?x=1"));
    EXPECT_FALSE(url.getUrl().hasQuery());
    EXPECT_EQ(url.getType(), CTransferUrl::eKLP);
    EXPECT_FALSE(parsedUrl("klp://h/a?x=1").getUrl().path().contains(QLatin1Char('?')));
}

TEST(CTransferUrlTest, locallyEncryptedFormReadsBackWithTheSameKey)
{
    for (const char* text : {"kl2s://id:pw@h:8080/p?P1RID=5", "davo://h/a", "davs://u:p@h/dav/space1"}) {
        const CTransferUrl url = parsedUrl(text);
        const QByteArray stored = CTransferUrl::toLocalEncrypted(url, QStringLiteral("anna"));
        ASSERT_FALSE(stored.isEmpty()) << text;
        EXPECT_FALSE(stored.contains("h:8080")) << text;
        EXPECT_EQ(CTransferUrl::fromLocalEncrypted(stored, QStringLiteral("anna")), url) << text;
    }
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(CTransferUrl::toLocalEncrypted(CTransferUrl(), QStringLiteral("anna")).isEmpty());
    EXPECT_TRUE(CTransferUrl::fromLocalEncrypted("not a container", QStringLiteral("anna")).isEmpty());
    EXPECT_TRUE(CTransferUrl::fromLocalEncrypted(
                    CTransferUrl::toLocalEncrypted(parsedUrl("klp://h/"), QStringLiteral("anna")), QStringLiteral("bert"))
                    .isEmpty());
}
