// Sharing URLs (clipboard, mail), files handed to the program for upload,
// office save-as requests and the import back of an exported copy.
#include "gui/CNativeFileExport.h"

#include "gui/CFileExportInfo.h"
#include "gui/CKeyboardHelper.h"
#include "gui/CNativeAlertManager.h"
#include "gui/CNativeChoiceManager.h"
#include "gui/CNativeFileExportPrivate.h"

#include "app/CUrlHelper.h"
#include "kernel/CGlobal.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"

#include <QFileInfo>
#include <QPointer>
#include <QStringList>

namespace {

// Choice button IDs of the share question.
enum ENativeFileExportShareButton { kShareCopyUrl = 1, kShareSendUrlViaEmail = 2 };

} // namespace

bool CNativeFileExport::canSendMail() const
{
    return true;
}

void CNativeFileExport::composeEmail(const QString& subject, const QString& body)
{
    // Every byte but the unreserved ones is encoded, so that neither a
    // space nor an "&" can end its part of the URL early.
    const QString text = QStringLiteral("mailto:?subject=%1&body=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(subject)),
                                  QString::fromLatin1(QUrl::toPercentEncoding(body)));
    CUrlHelper::openUrl(QUrl(text, QUrl::TolerantMode));
}

void CNativeFileExport::showShareActivities(ShareURLType type, const QString& name, const QUrl& url)
{
    ShareURLData data;
    data.type = type;
    data.name = name;
    data.url = url;
    CChoiceRequest request;
    request.setKey(QVariant::fromValue(data));
    request.setReceiver(this);
    request.setMember("1onShareURLChoiceDone(CChoiceResponse)");
    request.setTitle(tr("Share URL"));
    request.addButton(CNativeButtonDialog::Cancel, 0);
    request.addButton(tr("Copy URL"), CNativeButtonDialog::DefaultRole, kShareCopyUrl);
    request.addButton(tr("Send URL via Email"), CNativeButtonDialog::DefaultRole, kShareSendUrlViaEmail);
    if (CNativeChoiceManager* manager = CNativeChoiceManager::instance())
        manager->showChoice(request);
}

void CNativeFileExport::onShareURLChoiceDone(CChoiceResponse response)
{
    const int id = response.buttonID();
    if (id != kShareCopyUrl && id != kShareSendUrlViaEmail)
        return;
    const ShareURLData data = response.key().value<ShareURLData>();
    const QString url = data.url.toString(QUrl::FullyEncoded);
    if (id == kShareSendUrlViaEmail) {
        const QString subject =
            (data.type == Inbox ? tr("Inbox: %1") : tr("Published file: %1")).arg(data.name);
        composeEmail(subject, url);
        return;
    }
    if (url.isEmpty()) {
        klPrintAssert("!url.isEmpty()", __FILE__, __LINE__);
        return;
    }
    if (CKeyboardHelper* keyboard = CKeyboardHelper::instance())
        keyboard->copyTextToClipboard(url);
}

// ---- Incoming files ----------------------------------------------------------------------------

QList<QUrl> CNativeFileExport::getImportUrls() const
{
    return d->m_ImportUrls;
}

void CNativeFileExport::setFileUrlsToImport(const QList<QUrl>& urls, bool append)
{
    const int before = d->m_ImportUrls.size();
    if (!append)
        d->m_ImportUrls.clear();
    for (const QUrl& url : urls) {
        if (url.isLocalFile() && QFileInfo::exists(url.toLocalFile()))
            d->m_ImportUrls.append(url);
    }
    if (d->m_ImportUrls.size() != before)
        emit importAvailableChanged(!d->m_ImportUrls.isEmpty());
}

void CNativeFileExport::onFileUrlsToImport(const QList<QUrl>& urls)
{
    setFileUrlsToImport(urls, true);
    const int count = d->m_ImportUrls.size();
    if (count == 0)
        return;
    const QString title = count == 1 ? tr("Incoming File") : tr("Incoming Files (%1)").arg(count);
    const QString text =
        tr("'%1' ready for upload.\nChoose the location and press the upload button to import.").arg(getImportFileName());
    CNativeAlertManager::showAlertRequest(title, text, CNativeButtonDialog::Ok, CAlertRequest::Continuation());
}

void CNativeFileExport::onFileUrlToImport(const QUrl& url)
{
    onFileUrlsToImport(QList<QUrl>{url});
}

QString CNativeFileExport::getImportFileName() const
{
    const QList<QUrl>& urls = d->m_ImportUrls;
    if (urls.isEmpty())
        return QString();
    if (urls.size() == 1)
        return urls.first().fileName();
    QStringList elements;
    int total = 0;
    for (const QUrl& url : urls) {
        if (total > 25) {
            elements.append(QStringLiteral("..."));
            break;
        }
        const QString name = url.fileName();
        elements.append(name);
        total += name.size();
    }
    return elements.join(QLatin1Char(','));
}

void CNativeFileExport::clearImports()
{
    setFileUrlsToImport(QList<QUrl>(), false);
}

bool CNativeFileExport::deleteFileAfterImport(const QUrl& url) const
{
    return d->deleteFileAfterImport(url);
}

bool CNativeFileExport::smartOfficeSaveAs(const QUrl& url)
{
    setFileUrlsToImport(QList<QUrl>{url}, true);
    if (d->m_ImportUrls.isEmpty())
        return false;
    CNativeAlertManager::showAlertRequest(
        tr("Save File As"), tr("Choose the location and press the upload button to save '%1'.").arg(getImportFileName()),
        CNativeButtonDialog::Ok, CAlertRequest::Continuation());
    if (!d->m_SaveAsUrls.contains(url))
        d->m_SaveAsUrls.append(url);
    return true;
}

void CNativeFileExport::smartOfficeCancelSaveAs()
{
    setFileUrlsToImport(QList<QUrl>(), false);
    d->m_SaveAsUrls.clear();
}

bool CNativeFileExport::smartOfficeSaveAsRequested() const
{
    return !d->m_SaveAsUrls.isEmpty();
}

void CNativeFileExport::onFileVersionImported(uint fileID, const QString& fileName, const QString& importPathAndName)
{
    const QUrl url = QUrl::fromLocalFile(importPathAndName);
    d->fileSaved(fileName, fileID, url);
    if (d->m_ImportUrls.removeOne(url))
        emit importAvailableChanged(!d->m_ImportUrls.isEmpty());
}

// ---- Import back -------------------------------------------------------------------------------

void CNativeFileExport::onIncomingUrlReceived(const QUrl& fileUrl)
{
    if (fileUrl.isEmpty()) {
        klPrintAssert("!fileUrl.isEmpty()", __FILE__, __LINE__);
        return;
    }
    if (!fileUrl.isLocalFile()) {
        klPrintAssert("fileUrl.isLocalFile()", __FILE__, __LINE__);
        return;
    }
    const quint32 versionID = d->m_ImportBackVersionID;
    CFileExportInfo* info = versionID ? d->m_Exports.value(versionID) : nullptr;
    if (info && !info->url().isEmpty() &&
        CPath(info->url().toLocalFile()).baseName() == CPath(fileUrl.toLocalFile()).baseName()) {
        info->setImportUrl(fileUrl);
        CChoiceRequest request;
        request.setKey(QVariant(uint(versionID)));
        request.setReceiver(this);
        request.setMember("1onImportBackConfirmationDone(CChoiceResponse)");
        request.setTitle(tr("Save file '%1'").arg(fileUrl.fileName()));
        request.addButton(CNativeButtonDialog::Save, int(CNativeButtonDialog::Save));
        request.addButton(CNativeButtonDialog::Cancel, int(CNativeButtonDialog::Cancel));
        if (CNativeChoiceManager* manager = CNativeChoiceManager::instance())
            manager->showChoice(request);
        return;
    }
    onFileUrlsToImport(QList<QUrl>{fileUrl});
}

void CNativeFileExport::onImportBackConfirmationDone(CChoiceResponse response)
{
    if (response.buttonID() != int(CNativeButtonDialog::Save))
        return;
    if (!(!response.key().isNull() && response.key().isValid())) {
        klPrintAssert("!response.key().isNull() && response.key().isValid()", __FILE__, __LINE__);
        return;
    }
    importBack(response.key().toUInt());
}

void CNativeFileExport::importBack(uint versionID)
{
    if (!versionID) {
        klPrintAssert("versionID", __FILE__, __LINE__);
        return;
    }
    const CFileExportInfo* info = d->m_Exports.value(versionID);
    if (!info) {
        klPrintAssert("info", __FILE__, __LINE__);
        return;
    }
    if (info->importUrl().isEmpty()) {
        klPrintAssert("!info->importUrl().isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CPath path(info->importUrl().toLocalFile());
    const quint32 fileID = info->fileID();
    // The handed-back file is removed after the import only when it is the
    // export's own copy: one elsewhere that merely shares the name stays.
    const CPath folder = externalExportPath(QString::number(versionID), false);
    const bool deleteSource = !folder.isEmpty() && path != folder && path.isSubPath(folder);
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [fileID, path, deleteSource]() {
        CGenerateEvent generator;
        generator.importFileVersion(fileID, path, deleteSource);
        generator.queueEvents();
    });
}
