#include "transfer/CHostServerProtocolV3.h"
#include "transfer/CHostServerProtocolV3Private.h"

#include "cryptography/CHashMd5.h"
#include "kernel/CGlobal.h"

#include <QBuffer>
#include <QFileDevice>
#include <QPointer>

namespace {

// A block that failed leaves the target as it was before the block, so a
// later download appends to whole blocks only.
void truncateTo(QIODevice* target, qint64 size)
{
    if (target->size() <= size)
        return;
    if (auto* file = qobject_cast<QFileDevice*>(target)) {
        file->flush();
        if (!file->resize(size))
            KL_WARNING << "failed to cut back" << file->errorString();
    } else if (auto* buffer = qobject_cast<QBuffer*>(target)) {
        buffer->buffer().truncate(int(size));
    }
    target->seek(size);
}

// The whole size of a blob as the server states it for a block: a block
// request carries its range in the path, so the Content-Length of the reply
// is the block's, never the blob's.
qint64 blobTotal(CHTTPImpl* impl)
{
    const QString range = impl->getLastStatusHeader(QByteArrayLiteral("Content-Range"));
    const int slash = range.indexOf(QLatin1Char('/'));
    QString text = slash >= 0 ? range.mid(slash + 1).trimmed() : QString();
    if (text.isEmpty() || text == QLatin1String("*"))
        text = impl->getLastStatusHeader(QByteArrayLiteral("P1Length")).trimmed();
    bool ok = false;
    const qint64 total = text.toLongLong(&ok);
    return ok && total >= 0 ? total : -1;
}

bool isJsonReply(CHTTPImpl* impl)
{
    return impl->getLastStatusHeader(QByteArrayLiteral("Content-Type")).startsWith(QLatin1String("application/json"));
}

} // namespace

COneSpaceReply CHostServerProtocolV3Private::sendFile(ATransfer::Job job, const CTransferUrl& url,
                                                      const BlockArgs& blockArgs,
                                                      const std::function<CV3Args()>& lengthArgs, QIODevice* source,
                                                      quint32 spaceId, bool noResume)
{
    COneSpaceReply reply;
    if (!source) {
        klPrintAssert("file", __FILE__, __LINE__);
        reply.transfer = invalidInput(job);
        return reply;
    }
    const qint64 length = source->size();
    qint64 size = blockSize();
    QMap<QString, KLID> ids;
    ids.insert(url.getUserName(), KLID(KLID::eSpace, spaceId));

    qint64 resume = 0;
    if (!noResume && lengthArgs) {
        const COneSpaceReply known = requestOnce(lengthArgs, [&](const CV3Args& args) {
            return getOneSpace(ATransfer::eNoJob, args.getUrl(url), args.getAuthCode(), KLID(KLID::eSpace, spaceId));
        });
        if (known.hasError(ATransfer::eNoJob))
            return known;
        resume = known.flen ? qint64(*known.flen) : 0;
        if (resume > length) {
            KL_WARNING << "pos > len" << resume << length;
            resume = 0;
        }
    }
    m_ProgressInfo.offset = resume;
    m_ProgressInfo.length = length;
    if (!source->seek(resume)) {
        reply.transfer = invalidInput(ATransfer::eNoJob, ATransfer::eProtocolReadingSource, false);
        return reply;
    }

    QMetaObject::Connection progress;
    if (m_Owner)
        progress = QObject::connect(m_Impl, &CHTTPImpl::uploadProgress, m_Owner,
                                    &CHostServerProtocolV3::onUploadProgress);
    int retries = 3;
    bool timeRetried = false;
    bool timeRetryRunning = false;
    qint64 previousDiff = 0;
    for (;;) {
        const qint64 blockStart = source->pos();
        m_ProgressInfo.offset = blockStart;
        const QByteArray block = source->read(size);
        if (block.isEmpty() && !source->atEnd()) {
            KL_CRITICAL << "failed to read block for reading.";
            reply = COneSpaceReply();
            reply.transfer = invalidInput(ATransfer::eNoJob, ATransfer::eProtocolReadingSource, false);
            break;
        }
        const CV3Args args = blockArgs(blockStart, block.size(), CHashMd5::hash(block));
        if (!args.isValid()) {
            reply = COneSpaceReply();
            reply.transfer = invalidInput(job);
            break;
        }
        sendAndRecieve_(args.getUrl(url), true, [&block](CHTTPImpl* impl) { impl->post(block); });
        reply = readOneSpaceReply(job, args.getAuthCode(), ids);
        if (timeRetryRunning) {
            timeRetryRunning = false;
            endTimeRetry(previousDiff);
        }
        const bool atEnd = source->atEnd();
        if (atEnd && !reply.hasError(job))
            break;
        if (reply.hasError(ATransfer::eNoJob)) {
            if (reply.transfer.getHostServerErrorCode() == ATransfer::eHostServerErrorPutVerifyTimeout) {
                // The server took the block but could not confirm it in time.
                KL_INFO << reply.transfer;
                retries = 3;
                continue;
            }
            if (!timeRetried && beginTimeRetry(reply.transfer, previousDiff)) {
                timeRetried = true;
                timeRetryRunning = true;
                source->seek(blockStart);
                continue;
            }
            if (getLastStatusCode() == 413) {
                size = qMax(size / 2, s_MinBlockSize);
                --retries;
                source->seek(blockStart);
                if (retries < 0)
                    break;
                continue;
            }
            break;
        }
        if (atEnd)
            break;
        retries = 3;
    }
    if (progress)
        QObject::disconnect(progress);
    return reply;
}

ATransfer CHostServerProtocolV3Private::downloadFileUsingZODa3(const CTransferUrl& url, const DownloadArgs& blockArgs,
                                                              QIODevice* target, quint32 spaceId)
{
    if (!target) {
        klPrintAssert("file", __FILE__, __LINE__);
        return invalidInput(ATransfer::eGetBlob, ATransfer::eProtocolWritingDestination);
    }
    qint64 size = blockSize();
    QMap<QString, KLID> ids;
    ids.insert(url.getUserName(), KLID(KLID::eSpace, spaceId));
    target->seek(target->size());
    m_ProgressInfo.offset = 0;
    m_ProgressInfo.length = -1;
    int retries = 3;
    const qint64 diffBefore = m_TimeDiff;
    bool timeRetried = false;
    QMetaObject::Connection progress;
    auto connectProgress = [&]() {
        if (m_Owner && !progress)
            progress = QObject::connect(m_Impl, &CHTTPImpl::downloadProgress, m_Owner,
                                        &CHostServerProtocolV3::onDownloadProgress);
    };

    ATransfer result;
    for (;;) {
        const qint64 pos = target->pos();
        m_ProgressInfo.offset = pos;
        const CV3Args args = blockArgs(pos, size);
        if (!args.isValid()) {
            result = invalidInput(ATransfer::eGetBlob);
            break;
        }
        CHTTPImpl* impl = m_Impl;
        QObject context;
        sendAndRecieve_(args.getUrl(url), true, [&](CHTTPImpl* client) {
            QObject::disconnect(client, &CHTTPImpl::metaDataChanged, &context, nullptr);
            QObject::connect(client, &CHTTPImpl::metaDataChanged, &context, [&, impl]() {
                m_ProgressInfo.length = blobTotal(impl);
                // An envelope in place of data must not reach the file.
                if (isJsonReply(impl))
                    impl->setTargetDevice(nullptr);
                connectProgress();
            });
            client->get(CHTTPImpl::CDownloadRange(), target);
        });

        if (isJsonReply(m_Impl)) {
            truncateTo(target, pos);
            const COneSpaceReply reply = readOneSpaceReply(ATransfer::eGetBlob, args.getAuthCode(), ids);
            if (!reply.hasError(ATransfer::eNoJob) && !reply.loc.isEmpty()) {
                connectProgress();
                CTransferUrl location;
                location.setEncodedUrl(reply.loc.toUtf8());
                result = downloadFile(location, target);
                if (result.getStatus().m_StatusCode == 404) {
                    const CHTTPImpl::CStatus& status = result.getStatus();
                    result = ATransfer::makeNetworkError(
                        true, ATransfer::eGetBlob,
                        CHTTPImpl::CStatus(QNetworkReply::ContentOperationNotPermittedError, 403, status.m_Method,
                                           status.m_SslErrors, status.m_ErrorString));
                }
                break;
            }
            qint64 unused = 0;
            if (!timeRetried && beginTimeRetry(reply.transfer, unused)) {
                // Only for this transfer: a block of data proves nothing, so
                // the difference is not stored.
                timeRetried = true;
                continue;
            }
            result = reply.transfer;
            result.setJob(ATransfer::eGetBlob);
            if (!result.hasError())
                klPrintAssert("header.transfer.hasError()", __FILE__, __LINE__);
            break;
        }

        result = ATransfer::makeNetworkError(true, ATransfer::eGetBlob, getLastStatus());
        const qint64 newPos = target->pos();
        const qint64 total = blobTotal(m_Impl);
        if (getLastStatusCode() == 413) {
            truncateTo(target, pos);
            size = qMax(size / 2, s_MinBlockSize);
            if (--retries < 0)
                break;
            continue;
        }
        if (result.isNetworkError()) {
            truncateTo(target, pos);
            if (--retries < 0)
                break;
            continue;
        }
        if (result.hasError()) {
            truncateTo(target, pos);
            break;
        }
        if (total >= 0 && target->size() >= total)
            break;
        if (newPos - pos < size) {
            // A short block ends the blob only where the server states no
            // size. Against a stated size it is a block cut off on the way,
            // however the connection ended: the blob is not whole.
            if (total >= 0) {
                KL_WARNING << "block of" << newPos - pos << "bytes at" << pos << "ends short of the blob's" << total;
                truncateTo(target, pos);
                const CHTTPImpl::CStatus last = getLastStatus();
                result = ATransfer::makeNetworkError(
                    true, ATransfer::eGetBlob,
                    CHTTPImpl::CStatus(QNetworkReply::RemoteHostClosedError, last.m_StatusCode, last.m_Method,
                                       last.m_SslErrors, QStringLiteral("The block ended before the whole blob")));
            }
            break;
        }
        retries = 3;
    }
    if (progress)
        QObject::disconnect(progress);
    if (timeRetried) {
        m_TimeDiff = diffBefore;
    }
    return result;
}

ATransfer CHostServerProtocolV3Private::downloadFile(const CTransferUrl& url, QIODevice* target)
{
    if (!target) {
        klPrintAssert("file", __FILE__, __LINE__);
        return invalidInput(ATransfer::eGetBlob, ATransfer::eProtocolWritingDestination);
    }
    qint64 size = blockSize();
    target->seek(target->size());
    m_ProgressInfo.offset = 0;
    m_ProgressInfo.length = -1;
    bool ranges = true;
    int retries = 3;
    ATransfer result;
    for (;;) {
        const qint64 pos = target->pos();
        m_ProgressInfo.offset = pos;
        sendAndRecieve_(url, false, [&](CHTTPImpl* impl) {
            if (ranges)
                impl->get(CHTTPImpl::CDownloadRange(quint64(pos), quint64(size)), target);
            else
                impl->get(CHTTPImpl::CDownloadRange(), target);
        });
        result = ATransfer::makeNetworkError(true, ATransfer::eGetBlob, getLastStatus());
        const qint64 newPos = target->pos();
        bool known = false;
        const qint64 total = m_Impl->getCompleteSizeFromHeaders(&known);
        const int code = getLastStatusCode();
        if (code == 413) {
            truncateTo(target, pos);
            size = qMax(size / 2, s_MinBlockSize);
            --retries;
        } else if (code == 416) {
            const QIODevice::OpenMode mode = QIODevice::ReadWrite | QIODevice::Truncate;
            target->close();
            if (!target->open(mode))
                return invalidInput(ATransfer::eGetBlob, ATransfer::eProtocolWritingDestination);
            --retries;
            ranges = false;
        } else if (result.isNetworkError()) {
            truncateTo(target, pos);
            --retries;
            if (retries < 0)
                break;
            continue;
        } else {
            if (!result.hasError() && known && target->size() >= total)
                break;
            if (!result.hasError() && newPos - pos >= size) {
                retries = 3;
                continue;
            }
            if (result.hasError())
                truncateTo(target, pos);
            break;
        }
        if (retries < 0)
            break;
    }
    return result;
}

// ---- progress ----

void CHostServerProtocolV3::onUploadProgress(qint64 sent, qint64 total)
{
    if (sent == 0 && total == 0)
        return;
    if (d->m_ProgressInfo.length <= 0)
        klPrintAssert("d->m_ProgressInfo.length > 0", __FILE__, __LINE__);
    emit doUploadProgress(sent + d->m_ProgressInfo.offset, d->m_ProgressInfo.length);
}

void CHostServerProtocolV3::onDownloadProgress(qint64 received, qint64 total)
{
    if (received == 0 && (total == 0 || total == 1))
        return;
    const qint64 length = d->m_ProgressInfo.length < 0 ? total : d->m_ProgressInfo.length;
    if (length > 0)
        emit doDownloadProgress(received + d->m_ProgressInfo.offset, length);
}
