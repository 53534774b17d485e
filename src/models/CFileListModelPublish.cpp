// Publishing versions and upload inboxes of the file list.
//
// Nothing here asks the user: the QML pages collect the values and each
// action makes and queues its event on FETCH. Only publishing reports back,
// with the public link on the clipboard. That link may carry the key of the
// encrypted public copy in "k", so it is written nowhere else: not into the
// log and not into an alert.
#include "models/CFileListModel.h"

#include "gui/CKeyboardHelper.h"
#include "kernel/CGlobal.h"
#include "misc/CDateTimeHelper.h"
#include "misc/CStringHelper.h"
#include "misc/cont/COptional.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"

#include <QPointer>
#include <QUrl>

namespace {

// The values of an inbox request as the generator takes them: what the
// options leave out stays absent.
struct CInboxSettings
{
    COptional<QDateTime> expiry;
    COptional<QString> password;
    COptional<QString> description;
    COptional<unsigned int> maxFileCount;
    COptional<CDateTimeHelper::DateInterval> interval;
    COptional<long long> maxFileSize;
};

CInboxSettings inboxSettingsFromOptions(CFileListModel::InboxOptions options, const QString& description,
                                        unsigned int maxFileCount, int maxFileCountInterval, double maxFileSize,
                                        int maxFileSizeUnit, const QDateTime& expiryTime, const QString& password)
{
    CInboxSettings settings;
    if (options.testFlag(CFileListModel::InboxOptionExpiryTime))
        settings.expiry = expiryTime;
    if (options.testFlag(CFileListModel::InboxOptionPassword))
        settings.password = password;
    if (options.testFlag(CFileListModel::InboxOptionDescription))
        settings.description = description;
    if (options.testFlag(CFileListModel::InboxOptionMaxFileCount))
        settings.maxFileCount = maxFileCount == 0 ? 0xFFFFFFFFu : maxFileCount;
    if (options.testFlag(CFileListModel::InboxOptionMaxFileCountInterval))
        settings.interval = static_cast<CDateTimeHelper::DateInterval>(maxFileCountInterval);
    if (options.testFlag(CFileListModel::InboxOptionMaxFileSize)) {
        settings.maxFileSize = maxFileSize == 0.0
                                   ? -1LL
                                   : static_cast<long long>(CStringHelper::convertToBytes(
                                         maxFileSize, static_cast<CStringHelper::ByteUnit>(maxFileSizeUnit)));
    }
    return settings;
}

// Runs one generator action on FETCH and queues its event, while the model
// lives.
void generatePublishingEvent(QObject* model, const std::function<void(CGenerateEvent&)>& action)
{
    CModelDataFetcherController::execAsync(QPointer<QObject>(model), [action]() {
        CGenerateEvent generator;
        action(generator);
        generator.queueEvents();
    });
}

} // namespace

void CFileListModel::publishVersion(unsigned int vId, const QDateTime& expiryTime, const QString& password,
                                    bool encrypted, bool createShortUrl)
{
    if (vId == 0) {
        klPrintAssert("vId", __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, vId, expiryTime, password, encrypted, createShortUrl]() {
        const COptional<QDateTime> expiry = expiryTime.isNull() ? COptional<QDateTime>() : expiryTime;
        // The page's password field hands an empty text when none was typed;
        // an empty password would protect nothing.
        const COptional<QString> linkPassword = password.isEmpty() ? COptional<QString>() : password;
        CGenerateEvent generator;
        const QString url =
            generator.publishVersion(vId, encrypted, createShortUrl, expiry, linkPassword, COptional<QString>());
        if (url.isEmpty())
            return;
        generator.queueEvents();
        CModelDataFetcherController::execCallback(guard, [url]() {
            CKeyboardHelper::instance()->copyTextToClipboard(QUrl(url).toString(QUrl::FullyEncoded));
        });
    });
}

void CFileListModel::publishVersion(unsigned int vId, bool encrypted, bool createShortUrl)
{
    publishVersion(vId, QDateTime(), QString(), encrypted, createShortUrl);
}

void CFileListModel::changePublishMetaData(unsigned int vId, const QDateTime& expiryTime, const QString& password)
{
    if (vId == 0) {
        klPrintAssert("vId", __FILE__, __LINE__);
        return;
    }
    // Whether a password is set, never the password.
    KL_TRACE << "changePublishMetaData" << vId << expiryTime << (password.isEmpty() ? "false" : "true");
    generatePublishingEvent(this, [vId, expiryTime, password](CGenerateEvent& generator) {
        generator.setPublishMetaData(vId, COptional<QDateTime>(expiryTime), COptional<QString>(password));
    });
}

void CFileListModel::changePublishMetaData(unsigned int vId, const QDateTime& expiryTime)
{
    if (vId == 0) {
        klPrintAssert("vId", __FILE__, __LINE__);
        return;
    }
    KL_TRACE << "changePublishMetaData" << vId << expiryTime;
    generatePublishingEvent(this, [vId, expiryTime](CGenerateEvent& generator) {
        generator.setPublishMetaData(vId, COptional<QDateTime>(expiryTime), COptional<QString>());
    });
}

void CFileListModel::changePublishMetaData(unsigned int vId, const QString& password)
{
    if (vId == 0) {
        klPrintAssert("vId", __FILE__, __LINE__);
        return;
    }
    KL_TRACE << "changePublishMetaData" << vId << (password.isEmpty() ? "false" : "true");
    generatePublishingEvent(this, [vId, password](CGenerateEvent& generator) {
        generator.setPublishMetaData(vId, COptional<QDateTime>(), COptional<QString>(password));
    });
}

void CFileListModel::unpublishVersion(unsigned int vId)
{
    if (vId == 0) {
        klPrintAssert("vId", __FILE__, __LINE__);
        return;
    }
    generatePublishingEvent(this, [vId](CGenerateEvent& generator) { generator.unpublish(vId); });
}

void CFileListModel::unpublishAllFileVersions(unsigned int id)
{
    if (id == 0) {
        klPrintAssert("id", __FILE__, __LINE__);
        return;
    }
    generatePublishingEvent(this, [id](CGenerateEvent& generator) { generator.unpublishAllVersions(id); });
}

void CFileListModel::createInbox(unsigned int fileID, InboxOptions options, const QString& description,
                                 unsigned int maxFileCount, int maxFileCountInterval, double maxFileSize,
                                 int maxFileSizeUnit, const QDateTime& expiryTime, const QString& password)
{
    const CInboxSettings settings = inboxSettingsFromOptions(options, description, maxFileCount, maxFileCountInterval,
                                                             maxFileSize, maxFileSizeUnit, expiryTime, password);
    generatePublishingEvent(this, [fileID, settings](CGenerateEvent& generator) {
        generator.createInbox(fileID, settings.expiry, settings.password, settings.description, settings.maxFileCount,
                              settings.interval, settings.maxFileSize, COptional<long long>());
    });
}

void CFileListModel::changeInbox(unsigned int inboxID, InboxOptions options, const QString& description,
                                 unsigned int maxFileCount, int maxFileCountInterval, double maxFileSize,
                                 int maxFileSizeUnit, const QDateTime& expiryTime, const QString& password)
{
    const CInboxSettings settings = inboxSettingsFromOptions(options, description, maxFileCount, maxFileCountInterval,
                                                             maxFileSize, maxFileSizeUnit, expiryTime, password);
    generatePublishingEvent(this, [inboxID, settings](CGenerateEvent& generator) {
        generator.changeInbox(inboxID, settings.expiry, settings.password, settings.description, settings.maxFileCount,
                              settings.interval, settings.maxFileSize, COptional<long long>());
    });
}

void CFileListModel::revokeInbox(unsigned int inboxID)
{
    generatePublishingEvent(this, [inboxID](CGenerateEvent& generator) { generator.deleteInbox(inboxID); });
}
