// What a folder write lock does on each real WebDAV server that is
// installed: the lock a message upload takes on its page folder must turn
// away another writer's MOVE into that folder (423, or 424 naming the
// lock) and let the holder's MOVE, with its token in "If", through. Folders
// with plain names and with names that need escaping.
#include "support/CApacheDav.h"
#include "support/CDavServers.h"
#include "support/CTestSettings.h"
#include "transfer/CHTTPImpl.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct CLockProbe
{
    int lock = 0;
    int foreignMove = 0;
    int ownMove = 0;
    int unlock = 0;
};

// One request on the client, to its end; the status code (0: no answer).
int request(CHTTPImpl& client, const QUrl& url, const std::function<void()>& send)
{
    QSignalSpy spy(&client, &CHTTPImpl::requestFinished);
    client.setRequestURL(CTransferUrl(url, CTransferUrl::eDAV));
    client.addAuthorization(url.userName(), url.password());
    send();
    if (spy.isEmpty() && !spy.wait(30000))
        return 0;
    return client.getLastStatusCode();
}

QUrl withoutUser(QUrl url)
{
    url.setUserInfo(QString());
    return url;
}

// The page folder P/ with two temporary uploads in it; the folder is
// locked with the depth, then the other writer's upload is moved to 0M
// without the token, then the holder's with it.
CLockProbe probe(const std::function<QUrl(const QString&)>& url, const QString& folder, int depth)
{
    CLockProbe result;
    CHTTPImpl client;
    const QUrl page = url(folder + QLatin1Char('/'));
    if (request(client, page, [&] { client.mkcol(); }) != 201)
        return result;
    for (const char* name : {"a_tmp", "b_tmp"}) {
        const QUrl file = url(folder + QLatin1Char('/') + QLatin1String(name));
        const int put = request(client, file, [&] { client.put(QByteArray("1.0,XX,message"), true); });
        if (put != 201 && put != 204)
            return result;
    }
    result.lock = request(client, page, [&] { client.lock(20, depth); });
    const QByteArray token = client.getLastStatusHeader("Lock-Token").toUtf8().trimmed();
    const CTransferUrl target(withoutUser(url(folder + QStringLiteral("/0M"))), CTransferUrl::eDAV);
    result.foreignMove =
        request(client, url(folder + QStringLiteral("/b_tmp")), [&] { client.move(target, false); });
    result.ownMove = request(client, url(folder + QStringLiteral("/a_tmp")), [&] {
        if (!token.isEmpty())
            client.setNextRequestHeader("If", '<' + withoutUser(page).toEncoded() + "> (" + token + ')');
        client.move(target, false);
    });
    if (!token.isEmpty())
        result.unlock = request(client, page, [&] { client.unlock(token); });
    return result;
}

bool turnsAway(int status)
{
    return status == 423 || status == 424 || status == 207;
}

class WebDavServerLocks : public ::testing::TestWithParam<int>
{
protected:
    // -1: apache; else a CDavServer kind.
    void SetUp() override
    {
        ASSERT_NE(m_Settings.load(), nullptr);
        if (GetParam() < 0) {
            if (!CApacheDav::isInstalled())
                GTEST_SKIP() << "apache2 is not installed (package apache2)";
            m_Apache.reset(new CApacheDav);
            ASSERT_TRUE(m_Apache->start("alice", "s3cret pw")) << m_Apache->error().toStdString();
            return;
        }
        const auto kind = CDavServer::Kind(GetParam());
        if (!CDavServer::isInstalled(kind))
            GTEST_SKIP() << CDavServer::name(kind).toStdString() << " is not installed (package "
                         << CDavServer::package(kind).toStdString() << ")";
        m_Server.reset(new CDavServer(kind));
        ASSERT_TRUE(m_Server->start("alice", "s3cret pw")) << m_Server->error().toStdString();
    }

    QUrl url(const QString& path) const { return m_Apache ? m_Apache->url(path) : m_Server->url(path); }
    CLockProbe probe(const QString& folder, int depth) const
    {
        return ::probe([this](const QString& path) { return url(path); }, folder, depth);
    }
    static void print(const char* what, const CLockProbe& p)
    {
        std::printf("%s: LOCK %d, foreign MOVE %d, own MOVE %d, UNLOCK %d\n", what, p.lock, p.foreignMove, p.ownMove,
                    p.unlock);
    }

    CTestSettings m_Settings;
    std::unique_ptr<CApacheDav> m_Apache;
    std::unique_ptr<CDavServer> m_Server;
};

} // namespace

// nginx's dav-ext does not take its own token for a folder whose name needs
// escaping, at any depth and whether the "If" tag is escaped or not: the
// holder's MOVE meets 423 like another writer's. Its UNLOCK still works. The
// upload takes such a 423 for a refused token and moves unlocked.
TEST_P(WebDavServerLocks, aFolderWhoseNameNeedsEscaping)
{
    const QString escaped = QStringLiteral("Team Ablage \u00e4+&%#");
    const CLockProbe shallow = probe(escaped + QStringLiteral(" 0"), 0);
    const CLockProbe deep = probe(escaped + QStringLiteral(" 1"), CHTTPImpl::s_DepthInfinity);
    print("escaped, Depth 0", shallow);
    print("escaped, Depth infinity", deep);
    const auto moved = [](int status) { return status == 201 || status == 204; };
    if (m_Apache) {
        EXPECT_TRUE(shallow.lock == 200 && turnsAway(shallow.foreignMove) && moved(shallow.ownMove));
        EXPECT_TRUE(deep.lock == 200 && turnsAway(deep.foreignMove) && moved(deep.ownMove));
    } else if (GetParam() == CDavServer::Nginx) {
        for (const CLockProbe& p : {shallow, deep}) {
            EXPECT_EQ(p.lock, 200);
            EXPECT_EQ(p.ownMove, 423);
            EXPECT_EQ(p.unlock, 204);
        }
    } else if (GetParam() == CDavServer::NginxWithoutLock) {
        EXPECT_EQ(shallow.lock, 405);
        EXPECT_EQ(deep.lock, 405);
    }
    EXPECT_FALSE(shallow.foreignMove == 201 && shallow.ownMove == 201);
    EXPECT_FALSE(deep.foreignMove == 201 && deep.ownMove == 201);
}

TEST_P(WebDavServerLocks, aFolderLockKeepsOtherWritersOut)
{
    const CLockProbe shallow = probe(QStringLiteral("P0"), 0);
    const CLockProbe deep = probe(QStringLiteral("P1"), CHTTPImpl::s_DepthInfinity);
    print("Depth 0", shallow);
    print("Depth infinity", deep);
    // nginx answers a successful MOVE with 204, the others with 201.
    const auto moved = [](int status) { return status == 201 || status == 204; };
    const bool shallowWorks = shallow.lock == 200 && turnsAway(shallow.foreignMove) && moved(shallow.ownMove);
    const bool deepWorks = deep.lock == 200 && turnsAway(deep.foreignMove) && moved(deep.ownMove);
    if (m_Apache || GetParam() == CDavServer::Nginx) {
        EXPECT_TRUE(shallowWorks);
        EXPECT_TRUE(deepWorks);
    } else if (GetParam() == CDavServer::NginxWithoutLock) {
        // Its default configuration: no LOCK at all.
        EXPECT_EQ(shallow.lock, 405);
        EXPECT_EQ(deep.lock, 405);
    } else if (GetParam() == CDavServer::Lighttpd) {
        // lighttpd does not take the token of a Depth 0 folder lock for a
        // member; the upload falls back to Depth infinity there.
        EXPECT_FALSE(shallowWorks);
        EXPECT_TRUE(deepWorks);
    }
    // Whatever the server, a refused or ineffective lock never moved the
    // other writer's file onto a taken slot twice.
    EXPECT_FALSE(shallow.foreignMove == 201 && shallow.ownMove == 201);
    EXPECT_FALSE(deep.foreignMove == 201 && deep.ownMove == 201);
}

INSTANTIATE_TEST_SUITE_P(Servers, WebDavServerLocks,
                         ::testing::Values(-1, int(CDavServer::Nginx), int(CDavServer::NginxWithoutLock),
                                           int(CDavServer::Lighttpd), int(CDavServer::Rclone)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? std::string("apache")
                                                   : CDavServer::name(CDavServer::Kind(info.param)).toStdString();
                         });
