// Transfer results: the error rules by job and protocol, the phrases of
// codes and flags, and the host server's XML and JSON replies.
#include "transfer/ATransfer.h"

#include "cryptography/CKeyAES.h"
#include "support/CLogCapture.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using Flags = ATransfer::HostServerStatus;

CHTTPImpl::CStatus status(QNetworkReply::NetworkError error, int code, const char* method = "GET")
{
    return CHTTPImpl::CStatus(error, code, QString::fromLatin1(method), {}, QString());
}

ATransfer result(bool zoda3, ATransfer::Job job, COptional<Flags> flags, int code,
                 ATransfer::ProtocolError protocol, QNetworkReply::NetworkError network, const char* method = "GET",
                 int httpCode = 200)
{
    return ATransfer(zoda3, job, flags, ATransfer::HostServerErrorCode(code), QString(), protocol,
                     status(network, httpCode, method), ATransfer::CRestoreStatus());
}

} // namespace

TEST(ATransferTest, errorRulesByJob)
{
    using T = ATransfer;
    const auto none = COptional<Flags>();
    const auto deleted = COptional<Flags>(Flags(T::eHostServerStatusSpaceDeleted));
    struct Case
    {
        const char* name;
        ATransfer transfer;
        bool error;
    };
    const Case cases[] = {
        {"zoda3 deleted flags, no code", result(true, T::ePutLog, deleted, 0, T::eProtocolNoError, QNetworkReply::NoError), false},
        {"kl2 putlog deleted flags", result(false, T::ePutLog, deleted, 0, T::eProtocolNoError, QNetworkReply::NoError), true},
        {"delete space, gone", result(false, T::eDeleteSpace, none, -25010, T::eProtocolNoError, QNetworkReply::NoError), false},
        {"delete space, 404", result(false, T::eDeleteSpace, none, 0, T::eProtocolNoError, QNetworkReply::ContentNotFoundError), false},
        {"delete space, refused", result(false, T::eDeleteSpace, none, 0, T::eProtocolNoError, QNetworkReply::ConnectionRefusedError), true},
        {"get log GET no data 404", result(false, T::eGetLog, none, 0, T::eProtocolNoData, QNetworkReply::ContentNotFoundError, "GET"), false},
        {"get log PUT no data 404", result(false, T::eGetLog, none, 0, T::eProtocolNoData, QNetworkReply::ContentNotFoundError, "PUT"), true},
        {"delete blob not found", result(false, T::eDeleteBlob, none, -25015, T::eProtocolNoError, QNetworkReply::NoError), false},
        {"delete blob code 2", result(false, T::eDeleteBlob, none, 2, T::eProtocolNoError, QNetworkReply::NoError), false},
        {"delete blob s3 denied", result(false, T::eDeleteBlob, none, -4, T::eProtocolNoError, QNetworkReply::ContentAccessDenied), false},
        {"delete blob not found denied", result(false, T::eDeleteBlob, none, -25015, T::eProtocolNoError, QNetworkReply::ContentAccessDenied), true},
        // A refusal on a 200 leaves the blob on the server.
        {"delete blob access denied on 200", result(false, T::eDeleteBlob, none, -25012, T::eProtocolNoError, QNetworkReply::NoError), true},
        {"delete public space gone on 200", result(false, T::eDeletePublic, none, -25010, T::eProtocolNoError, QNetworkReply::NoError), true},
        {"delete public plain", result(false, T::eDeletePublic, none, 0, T::eProtocolNoError, QNetworkReply::NoError), false},
        {"put blob no data", result(false, T::ePutBlob, none, 0, T::eProtocolNoData, QNetworkReply::NoError), false},
        {"put blob html", result(false, T::ePutBlob, none, 0, T::eProtocolUnexpectedHTMLPage, QNetworkReply::NoError), true},
        {"zoda3 no data", result(true, T::eGetLog, none, 0, T::eProtocolNoData, QNetworkReply::NoError), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.transfer.hasError(), c.error) << c.name;
}

TEST(ATransferTest, redirectsAndNetworkErrors)
{
    const ATransfer redirected = ATransfer::makeNoError(false, ATransfer::eGetBlob, 302);
    EXPECT_EQ(redirected.getProtocolError(), ATransfer::eProtocolRedirected);
    EXPECT_TRUE(redirected.hasError());
    EXPECT_TRUE(redirected.isNetworkError());

    const ATransfer refused =
        ATransfer::makeNetworkError(false, ATransfer::eGetBlob, status(QNetworkReply::ConnectionRefusedError, 0));
    EXPECT_TRUE(refused.isNetworkError());
    const ATransfer serverError =
        ATransfer::makeNetworkError(false, ATransfer::eGetBlob, status(QNetworkReply::InternalServerError, 500));
    EXPECT_TRUE(serverError.hasError());
    EXPECT_FALSE(serverError.isNetworkError());
    EXPECT_FALSE(ATransfer::makeNoError(false, ATransfer::eGetBlob, 200).hasError());

    const ATransfer s3 = ATransfer::makeHostServerError(false, ATransfer::eDeleteBlob,
                                                        ATransfer::eHostServerErrorS3AccessFailed, QString(),
                                                        status(QNetworkReply::NoError, 200));
    EXPECT_FALSE(s3.hasError());
    EXPECT_TRUE(s3.isResourceNotFound());
    EXPECT_TRUE(ATransfer::makeHostServerError(false, ATransfer::ePutBlob, ATransfer::eHostServerErrorChecksumFailedOnPost,
                                               QString(), status(QNetworkReply::NoError, 200))
                    .isWrongMd5());
}

TEST(ATransferTest, depotLimit)
{
    const auto limit = COptional<Flags>(Flags(ATransfer::eHostServerStatusDepotLimitExceeded));
    EXPECT_TRUE(result(false, ATransfer::ePutBlob, limit, 0, ATransfer::eProtocolNoError, QNetworkReply::NoError)
                    .isDepotLimitExceeded());
    EXPECT_FALSE(result(false, ATransfer::ePutLog, limit, 0, ATransfer::eProtocolNoError, QNetworkReply::NoError)
                     .isDepotLimitExceeded());
    EXPECT_TRUE(result(true, ATransfer::ePutLog, limit, 0, ATransfer::eProtocolNoError, QNetworkReply::NoError)
                    .isDepotLimitExceeded());
}

TEST(ATransferTest, phrasesOfFlagsAndCodes)
{
    struct Case
    {
        quint32 flags;
        int phrase;
        bool disabled;
    };
    const Case cases[] = {{0x0004 | 0x0002, 206, false}, {0x0002, 196, true}, {0x0080, 191, false},
                          {0x0040, 199, true},           {0x1000, 204, false}, {0x0200 | 0x0001, 205, false}};
    for (const Case& c : cases) {
        bool disabled = !c.disabled;
        EXPECT_EQ(int(ATransfer::hostServerStatusToPhraseID(Flags(c.flags), &disabled).m_PhraseID), c.phrase)
            << c.flags;
        EXPECT_EQ(disabled, c.disabled) << c.flags;
    }
    EXPECT_EQ(ATransfer::makeHostServerError(false, ATransfer::ePutLog, ATransfer::eHostServerErrorTimeLapse, QString(),
                                             status(QNetworkReply::NoError, 200))
                  .toString(),
              QStringLiteral("System time differs from Server time"));
    EXPECT_TRUE(ATransfer::makeNoError(false, ATransfer::ePutLog, 200).toString().isEmpty());
    EXPECT_EQ(int(ATransfer::hostServerErrorCodeToPhraseID(ATransfer::HostServerErrorCode(-77)).m_PhraseID), 191);
    EXPECT_TRUE(ATransfer::hostServerErrorCodeToPhraseID(ATransfer::eHostServerErrorPutVerifyTimeout).isEmpty());
    const ATransfer withText = ATransfer::makeNetworkError(
        false, ATransfer::eGetBlob,
        CHTTPImpl::CStatus(QNetworkReply::HostNotFoundError, 0, QStringLiteral("GET"), {}, QStringLiteral("no host")));
    EXPECT_EQ(withText.toString(), QStringLiteral("no host"));
}

TEST(ATransferTest, equalityIgnoresZoda3AndRestore)
{
    const auto a = COptional<Flags>(Flags(0x2));
    const auto b = COptional<Flags>(Flags(0x4));
    EXPECT_NE(result(false, ATransfer::ePutLog, a, 0, ATransfer::eProtocolNoError, QNetworkReply::NoError),
              result(false, ATransfer::ePutLog, b, 0, ATransfer::eProtocolNoError, QNetworkReply::NoError));
    EXPECT_EQ(result(false, ATransfer::ePutLog, a, 0, ATransfer::eProtocolNoError, QNetworkReply::NoError),
              result(true, ATransfer::ePutLog, a, 0, ATransfer::eProtocolNoError, QNetworkReply::NoError));
    EXPECT_NE(result(false, ATransfer::ePutLog, a, 0, ATransfer::eProtocolNoError, QNetworkReply::NoError),
              result(false, ATransfer::ePutLog, COptional<Flags>(), 0, ATransfer::eProtocolNoError,
                     QNetworkReply::NoError));
}

TEST(ATransferTest, debugForm)
{
    ATransfer verify = ATransfer::makeHostServerError(false, ATransfer::ePutBlob,
                                                      ATransfer::eHostServerErrorPutVerifyTimeout, QString(),
                                                      status(QNetworkReply::NoError, 200, "PUT"));
    verify.setVerifyStatus({1024, 2048});
    QString text;
    QDebug(&text) << verify;
    EXPECT_TRUE(text.startsWith(QLatin1String("(PUT,200,ATransfer::HostServerErrorCode (eHostServerErrorPutVerifyTimeout),CVerifyStatus(")))
        << text.toStdString();

    // One blank after the form, the one Qt puts between items; none where
    // the stream asks for none.
    const ATransfer missing = ATransfer::makeNetworkError(
        false, ATransfer::eGetBlob, status(QNetworkReply::ConnectionRefusedError, 0, "GET"));
    const struct
    {
        bool spaced;
        const char* expected;
    } cases[] = {
        {true, "(GET,0,QNetworkReply::NetworkError (ConnectionRefusedError)) | "},
        {false, "(GET,0,QNetworkReply::NetworkError (ConnectionRefusedError))|"},
    };
    for (const auto& c : cases) {
        QString line;
        if (c.spaced)
            QDebug(&line) << missing << "|";
        else
            QDebug(&line).nospace() << missing << "|";
        EXPECT_EQ(line, QLatin1String(c.expected)) << c.spaced;
    }
}

TEST(HostServerReplies, xmlReplies)
{
    const CHTTPImpl::CStatus ok = status(QNetworkReply::NoError, 200);
    const ATransfer deleted = ATransfer::parseHostServerReply(
        "<?xml version=\"1.0\"?><harbourstock><status>4</status><errorcode>-25010</errorcode></harbourstock>", ok,
        QString(), false);
    ASSERT_TRUE(deleted.getHostServerStatus().isPresent());
    EXPECT_EQ(quint32(deleted.getHostServerStatus().value()), 4u);
    EXPECT_EQ(deleted.getHostServerErrorCode(), ATransfer::eHostServerErrorSpaceDoesNotExist);

    const ATransfer statusOnly = ATransfer::parseHostServerReply(
        "<?xml version=\"1.0\"?><harbourstock><status>4</status></harbourstock>", ok, QString(), false);
    EXPECT_FALSE(statusOnly.getHostServerStatus().isPresent());
    EXPECT_EQ(statusOnly.getHostServerErrorCode(), 0);

    const ATransfer codeOnly = ATransfer::parseHostServerReply(
        "<?xml version=\"1.0\"?><harbourstock><errorcode>0</errorcode></harbourstock>", ok, QString(), false);
    EXPECT_FALSE(codeOnly.getHostServerStatus().isPresent());
    EXPECT_FALSE(codeOnly.hasError());

    const ATransfer broken = ATransfer::parseHostServerReply(
        "<?xml version=\"1.0\"?><harbourstock><status>0</status><errorcode>-25012</errorcode><harbourstock>", ok,
        QString(), false);
    EXPECT_EQ(broken.getHostServerErrorCode(), ATransfer::eHostServerErrorAccessDenied);

    const ATransfer restore = ATransfer::parseHostServerReply(
        "<?xml version=\"1.0\"?><harbourstock><status>512</status><errorcode>0</errorcode><restoreid>7</restoreid>"
        "<lastlog>12</lastlog><logoffset>300</logoffset></harbourstock>",
        ok, QString(), false);
    EXPECT_EQ(restore.getRestoreStatus().m_RestoreID, 7u);
    EXPECT_EQ(restore.getRestoreStatus().m_LogPosition, QStringLiteral("12_300"));
    const ATransfer twoOfThree = ATransfer::parseHostServerReply(
        "<?xml version=\"1.0\"?><harbourstock><status>0</status><errorcode>0</errorcode><restoreid>7</restoreid>"
        "<lastlog>12</lastlog></harbourstock>",
        ok, QString(), false);
    EXPECT_EQ(twoOfThree.getRestoreStatus().m_RestoreID, 0u);
    EXPECT_TRUE(twoOfThree.getRestoreStatus().m_LogPosition.isEmpty());

    const QByteArray verifyBody = "<?xml version=\"1.0\"?><harbourstock><status>0</status><errorcode>%1</errorcode>"
                                  "<md5offset>1048576</md5offset><filelength>2097152</filelength></harbourstock>";
    const ATransfer verify =
        ATransfer::parseHostServerReply(QByteArray(verifyBody).replace("%1", "-6"), ok, QString(), false);
    EXPECT_EQ(verify.getVerifyStatus().m_Md5Offset, 1048576);
    EXPECT_EQ(verify.getVerifyStatus().m_FileLength, 2097152);
    const ATransfer other =
        ATransfer::parseHostServerReply(QByteArray(verifyBody).replace("%1", "-2"), ok, QString(), false);
    EXPECT_EQ(other.getVerifyStatus().m_Md5Offset, -1);
}

TEST(HostServerReplies, bodiesThatAreNoReply)
{
    const CHTTPImpl::CStatus ok = status(QNetworkReply::NoError, 200);
    EXPECT_EQ(ATransfer::parseHostServerReply("<?xml?><harbourstock/>", status(QNetworkReply::NoError, 302),
                                              QString(), false)
                  .getProtocolError(),
              ATransfer::eProtocolRedirected);
    const QByteArray page = "<html><body>proxy says no</body></html>";
    CLogCapture log(CLog::LL_Debug);
    EXPECT_EQ(ATransfer::parseHostServerReply(page, ok, QString(), false).getProtocolError(),
              ATransfer::eProtocolUnexpectedHTMLPage);
    EXPECT_EQ(ATransfer::parseHostServerReply(page, ok, QString(), true).getProtocolError(),
              ATransfer::eProtocolNoError);
    EXPECT_EQ(ATransfer::parseHostServerReply("<Html><Body>x</Body></Html>", ok, QString(), false).getProtocolError(),
              ATransfer::eProtocolNoError);
    EXPECT_FALSE(ATransfer::parseHostServerReply(QByteArray(), ok, QString(), false).hasError());
    EXPECT_FALSE(
        ATransfer::parseHostServerReply("<?xml <status>", ok, QStringLiteral("application/octet-stream"), false)
            .hasError());
    EXPECT_FALSE(ATransfer::parseHostServerReply(QByteArray("<?xml\0", 6), ok, QString(), false).hasError());
}

TEST(HostServerReplies, jsonReplies)
{
    const CHTTPImpl::CStatus ok = status(QNetworkReply::NoError, 200);
    const ATransfer stat = ATransfer::parseJsonReply({{QStringLiteral("stat"), 0}}, ok);
    ASSERT_TRUE(stat.getHostServerStatus().isPresent());
    EXPECT_EQ(quint32(stat.getHostServerStatus().value()), 0u);
    EXPECT_TRUE(stat.isZODa3());

    const ATransfer empty = ATransfer::parseJsonReply({}, ok);
    EXPECT_FALSE(empty.getHostServerStatus().isPresent());
    EXPECT_EQ(empty.getHostServerErrorCode(), 0);
    EXPECT_TRUE(empty.getMessage().isEmpty());
    EXPECT_EQ(empty.getRestoreStatus().m_RestoreID, 0u);

    const ATransfer rolled = ATransfer::parseJsonReply(
        {{QStringLiteral("err"), -25010.7}, {QStringLiteral("rid"), 7}, {QStringLiteral("rpos"), QStringLiteral("3_4")},
         {QStringLiteral("rson"), QVariantMap()}},
        ok);
    EXPECT_EQ(rolled.getHostServerErrorCode(), ATransfer::eHostServerErrorSpaceDoesNotExist);
    EXPECT_EQ(rolled.getRestoreStatus().m_LogPosition, QStringLiteral("3_4"));
    ASSERT_TRUE(rolled.getRestoreStatus().m_Snapshot.isPresent());
    EXPECT_EQ(rolled.getRestoreStatus().m_Snapshot->mSnapshotId, 0u);
    EXPECT_EQ(rolled.getRestoreStatus().m_Snapshot->mSize, -1);
    EXPECT_EQ(ATransfer::parseJsonReply({}, status(QNetworkReply::NoError, 301)).getProtocolError(),
              ATransfer::eProtocolRedirected);
}

TEST(HostServerReplies, records)
{
    ATransfer::CSpaceMetaData meta;
    meta.fromVariantMap({{QStringLiteral("mid"), 5}, {QStringLiteral("data"), QStringLiteral("AAEC")}});
    EXPECT_FALSE(meta.mCreateTime.isValid());
    EXPECT_EQ(meta.mModifyTime.toMSecsSinceEpoch(), 0);
    EXPECT_EQ(meta.mData, QByteArray("\x00\x01\x02", 3));

    ATransfer::CSpacePITSnapshotData snapshot;
    snapshot.fromVariantMap({{QStringLiteral("dels"), QVariant()}});
    EXPECT_EQ(snapshot.mSize, 0);
    snapshot.fromVariantMap({{QStringLiteral("snid"), 12}});
    EXPECT_EQ(snapshot.mSize, -1);
    EXPECT_EQ(snapshot.mSnapshotId, 12u);

    ATransfer::CSpaceChangesData change;
    change.fromVariantMap({{QStringLiteral("what"), QStringLiteral("space-deleted")},
                           {QStringLiteral("chng"), QStringLiteral("not a map")}});
    EXPECT_EQ(change.mWhat, QStringLiteral("space-deleted"));
    EXPECT_TRUE(change.mChange.isEmpty());
}

TEST(HostServerReplies, metaDataWithWrongKeyDecryptsToNothing)
{
    ATransfer::CSpaceMetaData meta;
    meta.mGlobalId = QStringLiteral("g1");
    meta.mData = QByteArray(64, 'x');
    const CKeyAES key = CKeyAES::fromBase64(QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY="));
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(meta.decryptedData([] { return true; }, key).isEmpty());
    const QList<CCapturedRecord> lines = log.containing(QStringLiteral("Unable to decrypt meta data"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().message.contains(QByteArray(20, 'x').toHex()));
}
