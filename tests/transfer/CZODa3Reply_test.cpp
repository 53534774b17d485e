// Reading ZODa3 envelopes and payloads: what is taken, what is skipped and
// what makes the envelope fail.
#include "platform/json/CJson.h"
#include "support/CLogCapture.h"
#include "transfer/CZODa3Reply.h"

#include <gtest/gtest.h>

namespace {

const CHTTPImpl::CStatus kReplyOk(0, 200, QStringLiteral("GET"), {}, QString());

QVariant json(const char* text)
{
    bool ok = false;
    const QVariant value = CJson::parse(QByteArray(text), &ok);
    EXPECT_TRUE(ok) << text;
    return value;
}

} // namespace

TEST(ZODa3Reply, envelopesAreAcceptedOrRejectedAsTheyShouldBe)
{
    struct Case
    {
        const char* text;
        bool accepted;
        int entries;
        const char* log;
    };
    const Case cases[] = {
        {R"({"type":"spaces","cont":"getlog"})", true, 0, nullptr},
        {R"({"type":"spaces","slist":{"spid":42}})", true, 0, nullptr},
        {R"({"type":"spaces","slist":[{"spid":42},{"spid":"43"}]})", true, 2, nullptr},
        {R"({"type":"Spaces","slist":[{"spid":42}]})", false, 0, "Invalid reply type:"},
        {R"({"slist":[{"spid":42}]})", false, 0, "Invalid reply type:"},
        {R"({"type":"spaces","slist":[{"spid":0}]})", false, 0, nullptr},
        {R"({"type":"spaces","slist":[{"err":0}]})", false, 0, "is invalid. value:"},
        {R"({"type":"spaces","slist":[{"spid":{}}]})", false, 0, "is invalid. value:"},
        {R"({"type":"spaces","slist":[7]})", false, 0, "slist[0] invalid"},
        {R"({"type":"spaces","dlen":{}})", false, 0, "is invalid. value:"},
        {R"({"type":"exception","err":-25012,"msg":"x","slist":[{"spid":0}],"ts":5})", true, 0, nullptr},
        {R"({"type":"exception","ts":[1]})", false, 0, "is invalid. value:"},
        {R"([1,2])", false, 0, "CSpacesReply::parse, not an object"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        CSpacesReply reply;
        EXPECT_EQ(reply.parse(json(c.text), kReplyOk), c.accepted) << c.text;
        EXPECT_EQ(reply.slist.size(), c.entries) << c.text;
        if (c.log)
            EXPECT_GE(log.count(QLatin1String(c.log)), 1) << c.text;
    }
}

TEST(ZODa3Reply, valuesAreReadLeniently)
{
    CSpacesReply reply;
    ASSERT_TRUE(reply.parse(json(R"({"type":"spaces","cont":"getmeta/json/x","auth":"A","dlen":"123","bmd5":5,"ts":9,
        "slist":[{"spid":"42","err":-25010,"stat":4,"rlen":null,"npos":"1_5","mmod":null,"flen":"abc","loc":"/r",
        "url":"http://x"}]})"),
                            kReplyOk));
    EXPECT_EQ(reply.cmd, QStringLiteral("getmeta"));
    EXPECT_EQ(reply.contentKind, QStringLiteral("json"));
    ASSERT_TRUE(reply.dlen);
    EXPECT_EQ(*reply.dlen, 123);
    EXPECT_EQ(reply.bmd5, QStringLiteral("5"));
    EXPECT_FALSE(reply.ts) << "a served reply carries no server time";
    const COneSpaceReply& entry = reply.slist.first();
    EXPECT_EQ(entry.spid, QStringLiteral("42"));
    EXPECT_EQ(entry.cmd, QStringLiteral("getmeta"));
    EXPECT_EQ(entry.transfer.getHostServerErrorCode(), ATransfer::eHostServerErrorSpaceDoesNotExist);
    EXPECT_FALSE(entry.rlen);
    EXPECT_EQ(entry.npos, QStringLiteral("1_5"));
    ASSERT_TRUE(entry.mmod) << "a null mmod still says the items changed";
    EXPECT_EQ(*entry.mmod, 0u);
    ASSERT_TRUE(entry.flen);
    EXPECT_EQ(*entry.flen, 0u);
    EXPECT_EQ(entry.loc, QStringLiteral("/r"));
    EXPECT_TRUE(entry.url.isEmpty()) << "url belongs to puburl only";

    CSpacesReply pub;
    ASSERT_TRUE(pub.parse(json(R"({"type":"spaces","cont":"puburl","slist":[{"spid":1,"url":"http://x"}]})"), kReplyOk));
    EXPECT_EQ(pub.slist.first().url, QStringLiteral("http://x"));
    EXPECT_TRUE(pub.slist.first().contentKind.isEmpty());

    CSpacesReply exception;
    ASSERT_TRUE(exception.parse(json(R"({"type":"exception","err":-25019,"ts":1700000000,"auth":"A","dlen":3})"), kReplyOk));
    ASSERT_TRUE(exception.ts);
    EXPECT_EQ(*exception.ts, 1700000000);
    EXPECT_TRUE(exception.auth.isEmpty());
    EXPECT_FALSE(exception.dlen);
    EXPECT_EQ(exception.transfer.getHostServerErrorCode(), ATransfer::eHostServerErrorTimeLapse);

    // Numbers beyond their field are no error code at all, never overflow.
    CSpacesReply huge;
    ASSERT_TRUE(huge.parse(json(R"({"type":"exception","err":-50038700000000,"rid":-1,"stat":1e300})"), kReplyOk));
    EXPECT_EQ(huge.transfer.getHostServerErrorCode(), ATransfer::eHostServerErrorNoError);
    EXPECT_EQ(huge.transfer.getRestoreStatus().m_RestoreID, 0u);
}

TEST(ZODa3Reply, aRejectedEntryKeyStopsItsReaderButKeepsTheEntry)
{
    CLogCapture log;
    CSpacesReply reply;
    ASSERT_TRUE(reply.parse(
        json(R"({"type":"spaces","slist":[{"spid":42,"rlen":{"a":1},"npos":"1_1","mmod":3,"meta":[{}],"flen":7}]})"),
        kReplyOk));
    const COneSpaceReply& entry = reply.slist.first();
    EXPECT_FALSE(entry.rlen);
    EXPECT_TRUE(entry.npos.isEmpty());
    EXPECT_FALSE(entry.mmod);
    EXPECT_TRUE(entry.meta.isEmpty());
    ASSERT_TRUE(entry.flen) << "the next reader still runs";
    EXPECT_EQ(*entry.flen, 7u);
    EXPECT_EQ(log.count(QStringLiteral("rlen is invalid. value:")), 1);
}

TEST(ZODa3Reply, payloadReadersAppendAndNeverRefuseLists)
{
    COneSpaceReply reply;
    EXPECT_TRUE(reply.fillGetMeta(json(R"({"mid":1,"gid":"a","mtyp":1})")));
    ASSERT_EQ(reply.meta.size(), 1);
    EXPECT_TRUE(reply.fillGetMeta(json(R"([{"mid":2},{"mid":3},{"mid":4}])")));
    ASSERT_EQ(reply.meta.size(), 4);
    EXPECT_EQ(reply.meta.at(0).mGlobalId, QStringLiteral("a"));
    EXPECT_EQ(reply.meta.at(3).mId, 4);
    EXPECT_TRUE(reply.fillListSnap(json(R"([{"snid":5}])")));
    EXPECT_TRUE(reply.fillListChng(json(R"("text")")));
    EXPECT_EQ(reply.snapshots.size(), 1);
    EXPECT_EQ(reply.changes.size(), 1);

    EXPECT_TRUE(reply.fillOptMeta(json(R"({"mq":true,"mage":"30"})").toMap()));
    ASSERT_TRUE(reply.mq && reply.mage);
    EXPECT_TRUE(*reply.mq);
    EXPECT_EQ(*reply.mage, 30);
    COneSpaceReply bad;
    CLogCapture log;
    EXPECT_FALSE(bad.fillInitClup(json(R"({"logp":[1],"slogp":"2_0"})").toMap()));
    EXPECT_TRUE(bad.slogp.isEmpty());
    EXPECT_TRUE(reply.fillInitClup(json(R"({"logp":"1_0","slogp":"2_0"})").toMap()));
    EXPECT_EQ(reply.slogp, QStringLiteral("2_0"));
}
