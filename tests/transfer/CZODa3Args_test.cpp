// Requests of protocol v3: the path, the authentication code over the raw
// segments, the time stamp, names of other members kept to one segment, and
// the millisecond time values.
#include "db/CDBAPI.h"
#include "support/CLogCapture.h"
#include "transfer/CZODa3Args.h"

#include <gtest/gtest.h>

namespace {

// The database clock, which gives requests their time stamp, held still.
struct CArgsClock
{
    explicit CArgsClock(qint64 ms)
    {
        s_Now = ms;
        previous = CDBAPI::setClock([] { return s_Now; });
    }
    ~CArgsClock() { CDBAPI::setClock(previous); }
    static qint64 s_Now;
    CDBAPI::Clock previous;
};
qint64 CArgsClock::s_Now = 0;

CTransferUrl argsSpaceUrl(const char* text = "kl2://42:s3cr3tkey@127.0.0.1:8080/base")
{
    CTransferUrl url;
    url.setEncodedUrl(QByteArray(text));
    return url;
}

QString pathOf(const CV3Args& args, const CTransferUrl& url = argsSpaceUrl())
{
    return args.getUrl(url).getUrl().path(QUrl::FullyEncoded);
}

} // namespace

TEST(ZODa3Args, requestsCarryTheDocumentedPathsAndCodes)
{
    CArgsClock clock(1700000000000LL);
    struct Case
    {
        bool pv;
        std::function<void(CV3Args&)> fill;
        const char* cmd;
        const char* path;
    };
    const Case cases[] = {
        {true,
         [](CV3Args& a) {
             a.addRawPath("/protolog");
             a.addSpidRid(argsSpaceUrl(), 0);
             a.addArg("dlen", qint64(49));
             a.addArg("bmd5", QByteArray("582715c7c7778025c24b639e34042402"));
         },
         "putlog",
         "/base/putlog/protolog/spid~42/rid~0/dlen~49/bmd5~582715c7c7778025c24b639e34042402/pv~2/ts~1700000000/"
         "auth~RTxdb2KDlv3L38RG_3duNx-8gFW2GcuPFuGBhEhmQXw"},
        {false, [](CV3Args& a) { a.addSpidRid(argsSpaceUrl(), 7); }, "listchng",
         "/base/listchng/spid~42/rid~7/ts~1700000000/auth~V_ibtK896hpoK01b26qsvQtFjKNJxy0D_H5aEMpWz4k"},
        {true, [](CV3Args& a) { a.addSpidRid(argsSpaceUrl(), 7); }, "listchng",
         "/base/listchng/spid~42/rid~7/pv~2/ts~1700000000/auth~7iEylPBhJqrRflSeWqaNqktxQiscRO-QaphZqMVC0mU"},
        {true,
         [](CV3Args& a) {
             a.addRawPath("/protolog");
             a.addSpidRid(argsSpaceUrl(), 0);
             a.addArg("lpos", QByteArray("0_0"));
             a.addArg("mmod", quint64(0));
         },
         "getlog",
         "/base/getlog/protolog/spid~42/rid~0/lpos~0_0/mmod~0/pv~2/ts~1700000000/"
         "auth~hDlelejFuk1MqbRwz8m2yiRqIStyQUClvDdqoJCG684"},
    };
    for (const Case& c : cases) {
        CV3Args args(c.pv, 0, c.cmd);
        c.fill(args);
        args.addAuthArg(argsSpaceUrl(), true);
        EXPECT_EQ(pathOf(args), QLatin1String(c.path)) << c.cmd;
        EXPECT_EQ(args.getAuthCode().size(), 43);
        EXPECT_FALSE(args.getAuthCode().contains('='));
    }
}

TEST(ZODa3Args, oneCodeCoversTheKeysOfEverySpaceInOrder)
{
    CArgsClock clock(1700000000000LL);
    CV3Args args(true, 0, "getlog");
    args.addRawPath("/protolog");
    args.addSpidRid(argsSpaceUrl(), 0);
    args.addArg("lpos", QByteArray("0_0"));
    args.addArg("mmod", quint64(0));
    args.addSpidRid(argsSpaceUrl("kl2://43:0123abcd@127.0.0.1:8080/base"), 0);
    args.addArg("lpos", QByteArray("1_200"));
    args.addArg("mmod", quint64(3));
    args.addAuthArg(QByteArray("s3cr3tkey0123abcd"), true);
    EXPECT_EQ(args.getAuthCode(), QByteArray("4whOkj3ZuVerEOiAUfaDrL6-gGn8lGjM-KmLlthKOnU"));
}

TEST(ZODa3Args, theTimeStampIsTheLocalClockPlusTheServersDifference)
{
    CArgsClock clock(1700000000999LL);
    CV3Args late(false, -120, "listsnap");
    late.addSpidRid(argsSpaceUrl(), 0);
    late.addAuthArg(argsSpaceUrl(), true);
    EXPECT_TRUE(pathOf(late).contains(QLatin1String("/ts~1699999880/"))) << pathOf(late).toStdString();

    // Without a time stamp two requests for one block are the same URL.
    CV3Args a(false, 0, "getblob");
    a.addPath("/blob");
    a.addSpidRid(argsSpaceUrl(), 0);
    a.addAuthArg(argsSpaceUrl(), false);
    clock.s_Now += 5000;
    CV3Args b(false, 0, "getblob");
    b.addPath("/blob");
    b.addSpidRid(argsSpaceUrl(), 0);
    b.addAuthArg(argsSpaceUrl(), false);
    EXPECT_EQ(pathOf(a), pathOf(b));
    EXPECT_FALSE(pathOf(a).contains(QLatin1String("ts~")));
}

TEST(ZODa3Args, theUrlKeepsTheBasePathAndDropsTheRestoreIdQueryItem)
{
    CArgsClock clock(1700000000000LL);
    CTransferUrl url = argsSpaceUrl("kl2://42:s3cr3tkey@127.0.0.1:8080/deep/base?P1RID=9");
    CV3Args args(false, 0, "listsnap");
    args.addSpidRid(url, 9);
    args.addAuthArg(url, true);
    const CTransferUrl request = args.getUrl(url);
    EXPECT_TRUE(request.getUrl().path().startsWith(QLatin1String("/deep/base/listsnap/spid~42/rid~9/")));
    EXPECT_FALSE(request.getUrl().query().contains(QLatin1String("P1RID")));
    EXPECT_EQ(args.size(), request.getUrl().path().size() - int(qstrlen("/deep/base/")));
}

TEST(ZODa3Args, namesOfOtherMembersStayOneSegmentAndAreHashedRaw)
{
    CArgsClock clock(1700000000000LL);
    CV3Args args(false, 0, "delpub");
    args.addPath(QByteArray("/x/../../other"));
    args.addPath(QString::fromUtf8("/name ?#%\xc3\xa4"));
    args.addSpidRid(argsSpaceUrl(), 0);
    args.addAuthArg(argsSpaceUrl(), true);
    EXPECT_TRUE(args.isValid());
    const QString path = pathOf(args);
    EXPECT_TRUE(path.startsWith(QLatin1String("/base/delpub/x%2F..%2F..%2Fother/name%20%3F%23%25%C3%A4/spid~42/")))
        << path.toStdString();
    // The server decodes each segment and hashes the raw bytes: so do we.
    EXPECT_TRUE(args.getArgs().startsWith("/x/../../other/name ?#%\xc3\xa4/spid~42/"));

    for (const char* bad : {"/", "/.", "/.."}) {
        CV3Args refused(false, 0, "delpub");
        refused.addPath(QByteArray(bad));
        EXPECT_FALSE(refused.isValid()) << bad;
    }
}

TEST(ZODa3Args, publicLinksAreNeverAuthenticated)
{
    CLogCapture log;
    CV3Args link(false, 0, "public");
    link.addRawPath("/s/x");
    EXPECT_EQ(link.getUrl(argsSpaceUrl(), true).getUrl().path(), QStringLiteral("/base/s/x"));
    EXPECT_EQ(link.getUrl(argsSpaceUrl(), false).getUrl().path(), QStringLiteral("/base/public/s/x"));
    EXPECT_EQ(log.assertions(), 0);

    CV3Args unsigned_(false, 0, "listsnap");
    unsigned_.getUrl(argsSpaceUrl());
    EXPECT_EQ(log.assertions(), 1);
}

TEST(ZODa3Args, misuseIsReportedAndTheWorkGoesOn)
{
    CLogCapture log;
    CV3Args empty(false, 0, QByteArray());
    EXPECT_EQ(log.assertions(QStringLiteral("!m_Cmd.isEmpty()")), 1);
    CV3Args args(false, 0, "listsnap");
    args.addAuthArg(QByteArray("k"), false);
    args.addArg("late", qint64(1));
    EXPECT_EQ(log.assertions(QStringLiteral("m_Auth.isEmpty()")), 1);
    EXPECT_TRUE(args.getArgs().endsWith("/late~1"));
    CV3Args none(false, 0, "listsnap");
    EXPECT_TRUE(none.getAuthCode().isEmpty());
    EXPECT_EQ(log.assertions(QStringLiteral("!m_Auth.isEmpty()")), 1);
}

TEST(ZODa3Time, durationsAndTimePoints)
{
    EXPECT_EQ((CKLPv3TimeDiff::oneMinute * 2).getMsDiff(), 120000);
    EXPECT_EQ((3 * CKLPv3TimeDiff::oneSecond).getMsDiff(), 3000);
    EXPECT_EQ((CKLPv3TimeDiff::oneSecond * -2).getMsDiff(), -2000);
    EXPECT_TRUE(CKLPv3TimeDiff::oneSecond < CKLPv3TimeDiff::oneMinute);
    EXPECT_TRUE(CKLPv3TimeDiff().isZero());
    {
        CLogCapture log;
        EXPECT_EQ(CKLPv3TimeDiff(-1).toMsec(), 0);
        EXPECT_EQ(log.assertions(QStringLiteral("m_MsDiff >= 0")), 1);
    }
    CArgsClock clock(1700000000000LL);
    EXPECT_EQ(CKLPv3Time::now().getMsSinceEpoch(), 1700000000000LL);
    EXPECT_EQ((CKLPv3Time::now() + CKLPv3TimeDiff::oneMinute).getMsSinceEpoch(), 1700000060000LL);
}

TEST(ZODa3Args, secretsAreRedactedFromLogText)
{
    const QString text = QStringLiteral(
        "Error transferring http://127.0.0.1:1/base/putpub/f/n/spid~1/k~KEY/u_p~OnB3/ts~1/auth~CODE - x");
    const QString redacted = redactZODa3Secrets(text);
    EXPECT_FALSE(redacted.contains(QLatin1String("KEY")));
    EXPECT_FALSE(redacted.contains(QLatin1String("OnB3")));
    EXPECT_FALSE(redacted.contains(QLatin1String("CODE")));
    EXPECT_TRUE(redacted.contains(QLatin1String("/spid~1/k~<redacted>/u_p~<redacted>/ts~1/auth~<redacted> - x")));
}
