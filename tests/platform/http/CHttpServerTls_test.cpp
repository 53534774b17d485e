#include "HttpTestSupport.h"

#include "platform/http/CHttpServer.h"
#include "platform/http/CHttpServerConnection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace httptest;

namespace {

// Keys and certificates made by the openssl command line in a temporary
// folder: a self-signed one for 127.0.0.1, and a chain root -> intermediate
// -> leaf for 127.0.0.1.
class HttpTls : public HttpServerFixture
{
protected:
    void SetUp() override
    {
        HttpServerFixture::SetUp();
        ASSERT_TRUE(m_Dir.isValid());
    }

    QString path(const QString& name) const { return m_Dir.filePath(name); }

    bool openssl(const QStringList& arguments)
    {
        const ProcessResult result = runProcess(QStringLiteral("openssl"), arguments);
        EXPECT_EQ(result.m_ExitCode, 0) << result.m_Errors.toStdString();
        return result.m_ExitCode == 0;
    }

    bool writeFile(const QString& name, const QByteArray& contents)
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
    }

    bool makeSelfSigned()
    {
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("key.pem"), "-out",
                        path("cert.pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"});
    }

    bool makeChain()
    {
        return writeFile("ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n")
            && writeFile("leaf.ext", "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
                                     "extendedKeyUsage=serverAuth\n")
            && openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("root.key"), "-out",
                        path("root.pem"), "-days", "2", "-subj", "/CN=Test Root", "-addext",
                        "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"})
            && openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("inter.key"), "-out", path("inter.csr"),
                        "-subj", "/CN=Test Intermediate"})
            && openssl({"x509", "-req", "-in", path("inter.csr"), "-CA", path("root.pem"), "-CAkey", path("root.key"),
                        "-set_serial", "2", "-days", "2", "-extfile", path("ca.ext"), "-out", path("inter.pem")})
            && openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", path("leaf.key"), "-out", path("leaf.csr"),
                        "-subj", "/CN=127.0.0.1"})
            && openssl({"x509", "-req", "-in", path("leaf.csr"), "-CA", path("inter.pem"), "-CAkey", path("inter.key"),
                        "-set_serial", "3", "-days", "2", "-extfile", path("leaf.ext"), "-out", path("leaf.pem")});
    }

    void startSecure(const CHttpSslConfig& config)
    {
        startServer(CHttpLimits());
        m_Server->setSslConfig(config);
        ASSERT_TRUE(m_Server->isSecure());
    }

    QString httpsUrl(const QString& p) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(p); }

    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(HttpTls, servesAPageOverHttpsFromPemKeyAndCertificate)
{
    ASSERT_TRUE(makeSelfSigned());
    CHttpSslConfig config;
    config.m_Key = CHttpSslConfig::loadKey(path("key.pem"));
    config.m_Certificate = CHttpSslConfig::loadCertificate(path("cert.pem"));
    ASSERT_FALSE(config.m_Key.isNull());
    ASSERT_FALSE(config.m_Certificate.isNull());
    startSecure(config);

    bool encrypted = false;
    m_Handler = [&](CHttpServerRequest* request, CHttpServerResponse* response) {
        encrypted = request->connection() && request->connection()->isEncrypted();
        QObject::connect(request, &CHttpServerRequest::end, response, [response] { response->end("secure page"); });
    };

    // A client speaking plain HTTP to the TLS port gets nowhere, and the
    // server goes on.
    RawClient plain;
    ASSERT_TRUE(plain.connectTo(port()));
    plain.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(plain.waitForClose());
    EXPECT_TRUE(plain.responses().isEmpty());

    const ProcessResult curl = runProcess(QStringLiteral("curl"), {"-sS", "--max-time", "30", "--cacert",
                                                                   path("cert.pem"), httpsUrl("/page")});
    ASSERT_EQ(curl.m_ExitCode, 0) << curl.m_Errors.toStdString();
    EXPECT_EQ(curl.m_Output.toStdString(), "secure page");
    EXPECT_TRUE(encrypted);
}

TEST_F(HttpTls, sendsTheFurtherCertificatesOfTheChain)
{
    ASSERT_TRUE(makeChain());
    CHttpSslConfig config;
    config.m_Key = CHttpSslConfig::loadKey(path("leaf.key"));
    config.m_Certificate = CHttpSslConfig::loadCertificate(path("leaf.pem"));
    m_Handler = replyWhenReceived("chained");

    // Trusting only the root, the client needs the intermediate from us.
    startSecure(config);
    const QStringList arguments = {"-sS", "--max-time", "30", "--cacert", path("root.pem"), httpsUrl("/")};
    EXPECT_NE(runProcess(QStringLiteral("curl"), arguments).m_ExitCode, 0);

    config.m_FurtherCertificates = CHttpSslConfig::loadCertificates(path("inter.pem"));
    ASSERT_EQ(config.m_FurtherCertificates.size(), 1);
    startSecure(config);
    const ProcessResult curl = runProcess(QStringLiteral("curl"),
                                          {"-sS", "--max-time", "30", "--cacert", path("root.pem"), httpsUrl("/")});
    ASSERT_EQ(curl.m_ExitCode, 0) << curl.m_Errors.toStdString();
    EXPECT_EQ(curl.m_Output.toStdString(), "chained");
}

TEST_F(HttpTls, loadsNothingFromMissingOrWrongFilesAndThenServesPlainHttp)
{
    ASSERT_TRUE(makeSelfSigned());
    EXPECT_TRUE(CHttpSslConfig::loadKey(path("missing.pem")).isNull());
    EXPECT_TRUE(CHttpSslConfig::loadKey(path("cert.pem")).isNull());
    EXPECT_TRUE(CHttpSslConfig::loadCertificate(path("missing.pem")).isNull());
    EXPECT_TRUE(CHttpSslConfig::loadCertificate(path("key.pem")).isNull());

    CHttpSslConfig halfLoaded;
    halfLoaded.m_Key = CHttpSslConfig::loadKey(path("key.pem"));
    halfLoaded.m_Certificate = CHttpSslConfig::loadCertificate(path("missing.pem"));
    EXPECT_FALSE(halfLoaded.isUsable());

    startServer(CHttpLimits());
    m_Server->setSslConfig(halfLoaded);
    EXPECT_FALSE(m_Server->isSecure());
    m_Handler = replyWhenReceived("plain");
    const ProcessResult curl = runProcess(QStringLiteral("curl"), {"-sS", "--max-time", "30", url("/")});
    ASSERT_EQ(curl.m_ExitCode, 0) << curl.m_Errors.toStdString();
    EXPECT_EQ(curl.m_Output.toStdString(), "plain");
}
