// The web GUI's files: the bundle's own files by path, the index page for
// everything else, and never a resource outside the bundle.
#include "ApiTestWorld.h"

#include "api/CWebGuiZip.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace apitest;

namespace {

class WebGuiTest : public ApiServerTest
{
protected:
    static QByteArray resource(const QString& name)
    {
        QFile file(QStringLiteral(":/") + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(WebGuiTest, servesBundleFilesAndTheIndexForEverythingElse)
{
    const QByteArray index = resource(QStringLiteral("webgui/dist/index.html"));
    ASSERT_FALSE(index.isEmpty());
    struct Case
    {
        QByteArray path;
        QString file;
        QByteArray type;
    };
    const Case cases[] = {
        {"/", "webgui/dist/index.html", "text/html"},
        {"/index.html", "webgui/dist/index.html", "text/html"},
        {"/views/login.html", "webgui/dist/views/login.html", "text/html"},
        {"/scripts/app.js", "webgui/dist/scripts/app.js", "application/javascript"},
        {"/styles/style.css", "webgui/dist/styles/style.css", "text/css"},
        {"/lang/en.json", "webgui/dist/lang/en.json", "application/json"},
        {"/spaces/12/files", "webgui/dist/index.html", "text/html"},
        {"/views/", "webgui/dist/index.html", "text/html"},
        {"/views", "webgui/dist/index.html", "text/html"},
        {"/favicon.ico", "webgui/dist/index.html", "text/html"},
        {"/inbox-login/abc", "webgui/dist/index.html", "text/html"},
        {"/webguizip", "webgui/dist/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const Reply reply = get(c.path);
        EXPECT_EQ(reply.m_Status, 200);
        EXPECT_EQ(reply.m_Body, resource(c.file));
        EXPECT_EQ(reply.header("content-type"), c.type);
        EXPECT_EQ(reply.header("content-length"), QByteArray::number(reply.m_Body.size()));
        EXPECT_EQ(reply.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(reply.header("content-security-policy"), "frame-ancestors 'none'");
    }
}

TEST_F(WebGuiTest, pathsThatStepOutOfTheBundleGetTheIndex)
{
    const QByteArray canary = resource(QStringLiteral("canary.txt"));
    ASSERT_FALSE(canary.isEmpty());
    const QByteArray index = resource(QStringLiteral("webgui/dist/index.html"));
    const char* paths[] = {
        "/../canary.txt",          "/../../canary.txt",        "/%2e%2e/%2e%2e/canary.txt",
        "/%2E%2E/canary.txt",      "/views/../../canary.txt",  "/views/%2e%2e/%2e%2e/canary.txt",
        "/./index.html",           "/..%5c..%5ccanary.txt",    "/views/..%2f..%2f..%2fcanary.txt",
        "/index.html%00.js",       "/scripts/app.js/..",
    };
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // curl sends the path as written.
        const ProcessResult fetched = curl({QStringLiteral("--path-as-is"), url(QString::fromLatin1(path))});
        ASSERT_EQ(fetched.m_ExitCode, 0);
        EXPECT_FALSE(fetched.m_Output.contains("CANARY"));
        EXPECT_EQ(fetched.m_Output, index);
        const Reply raw = get(path);
        EXPECT_EQ(raw.m_Body, index);
    }
}

TEST_F(WebGuiTest, theArchiveIsRefusedWhenTheProgramCarriesNone)
{
    // The archive is only routed for a web-portal agent; the answer itself
    // is reached here through a route of the test.
    m_FilesHandler = [](CHttpServerRequest* request, CHttpServerResponse* response, CHttpApi* server) {
        new CWebGuiZip(request, response, server);
    };
    const Reply reply = get("/files/webguizip");
    EXPECT_EQ(reply.m_Status, 403);
    EXPECT_EQ(reply.m_Body, "<html><body>Unable to load webgui.tar.gz</body></html>");
}

} // namespace
