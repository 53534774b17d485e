// Renaming and new folders, moving, copying and importing into a folder,
// read confirmation and export targets of the file list.
//
// Names are checked and the events generated on FETCH; a refused name is
// told in one alert from there. Moves, copies and imports are the
// importer's, which lives on its own and deletes itself when it ends.
#include "models/CFileListModel.h"

#include "core/CGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "gui/CFileImporter.h"
#include "gui/CFileRenameValidator.h"
#include "gui/CNativeDialogs.h"
#include "gui/CNativeFileExport.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CGenerateEvent.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Rename: characters, length, file-name filter, local folder, database.
constexpr unsigned int kRenameValidateOptions = 0x57;
// New folder: characters, length, database.
constexpr unsigned int kCreateFolderValidateOptions = 0x43;

// The one-button alert of a refused name, shown from FETCH. Its title and
// text are plain text: the validator's text, never a name of a member.
void showInvalidNameAlert(bool directory, CFileNameValidatorCore::Error error)
{
    CAlertRequest request;
    request.setTitle(directory ? QCoreApplication::translate("CFileListModel", "Invalid Directory Name")
                               : QCoreApplication::translate("CFileListModel", "Invalid File Name"));
    request.setText(CFileNameValidatorCore::errorToString(error));
    request.setButtons(CNativeButtonDialog::Ok);
    CNativeAlertManager::instance()->showAlert(request);
}

// Each variant as a file ID, in order; one that is no number is reported
// and left out.
QList<unsigned int> getFileIDs(const QVariantList& fileIDVariants)
{
    QList<unsigned int> fileIDs;
    for (const QVariant& variant : fileIDVariants) {
        bool ok = false;
        const unsigned int id = variant.toUInt(&ok);
        if (!ok) {
            klPrintAssert("ok", __FILE__, __LINE__);
            continue;
        }
        fileIDs.append(id);
    }
    return fileIDs;
}

// Starts an importer made by the installed maker and prepared by `init`;
// it deletes itself when it ends, also after the model is gone.
void startFileImporter(const std::function<void(CFileImporter&)>& init)
{
    CFileImporter* importer = CFileImporterService::current()->make(nullptr);
    if (!importer) {
        klPrintAssert("importer", __FILE__, __LINE__);
        return;
    }
    init(*importer);
    bool connect_result =
        QObject::connect(importer, &CFileImporter::finished, importer, &QObject::deleteLater, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    connect_result =
        QObject::connect(importer, &CFileImporter::canceled, importer, &QObject::deleteLater, Qt::QueuedConnection);
    if (!connect_result)
        klPrintAssert("connect_result", __FILE__, __LINE__);
    importer->start();
}

} // namespace

// ---- Renaming and new folders ----

void CFileListModel::setFileName(unsigned int id, const QString& fileName)
{
    const CModelData modelData = getModelDataByIDRole(QVariant(id));
    if (!checkItem(modelData)) {
        klPrintAssert("checkItem(modelData)", __FILE__, __LINE__);
        return;
    }
    const bool trash = spaceModelKey().pathKey().isTrashed();
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, modelData, trash, fileName, id]() {
        const bool directory = modelData.value(Directory).toBool();
        const unsigned int spaceID = modelData.value(SpaceID).toUInt();
        const QString oldName = modelData.value(FileName).toString();
        CPath oldPath(modelData.value(FilePath).toString());
        oldPath.append(CPath(oldName));

        CFileRenameValidator validator(directory, CFileNameValidatorCore::ValidateOptions(kRenameValidateOptions));
        validator.setPath(CPath(modelData.value(FileSystemPathAndName).toString()).parent(), trash);
        // Keeping the own name is no clash.
        validator.setName(oldName);
        validator.setSpaceID(spaceID);
        QString newName = fileName;
        int position = 0;
        if (validator.validate(newName, position) != QValidator::Acceptable) {
            showInvalidNameAlert(directory, validator.getError());
            return;
        }

        CGenerateEvent generator;
        generator.move(id, 0, fileName, CGenerateEvent::eKeepTrash);
        // A rename the generator refused leaves the folder where it was, and
        // its counted size with it.
        if (generator.queueEvents().isEmpty() || !directory)
            return;
        const CSpacePathKey oldFolder(spaceID, oldPath, trash);
        CModelDataFetcherController::execCallback(guard, [guard, oldFolder, fileName]() {
            if (auto* model = qobject_cast<CFileListModel*>(guard.data()))
                model->followRenameInFolderSizes(oldFolder, fileName);
        });
    });
}

void CFileListModel::followRenameInFolderSizes(const CSpacePathKey& oldFolder, const QString& newName)
{
    moveFolderSizeInfo(oldFolder, newName);
}

void CFileListModel::createFolder(const QString& text)
{
    const CSpacePathKey pathKey = spaceModelKey().pathKey();
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [pathKey, text]() {
        CSpaceManager* spaces = CKernel::sSpaceManager();
        CPath localPath = spaces ? spaces->getSpaceRoot(pathKey.getSpaceID()) : CPath();
        localPath.append(pathKey.getPath());
        CFileNameValidatorCore::Error error = CFileNameValidatorCore::E_None;
        if (!CFileNameValidatorCore::isValid(text, true,
                                             CFileNameValidatorCore::ValidateOptions(kCreateFolderValidateOptions),
                                             localPath, pathKey.isTrashed(), pathKey.getSpaceID(), &error)) {
            showInvalidNameAlert(true, error);
            return;
        }
        CGuiItemCache* cache = CGuiItemCache::instance();
        const QList<CDBFile> parents = cache ? cache->getFiles(pathKey) : QList<CDBFile>();
        if (parents.size() != 1) {
            klPrintAssert("parents.size() == 1", __FILE__, __LINE__);
            return;
        }
        CGenerateEvent generator;
        generator.createDirectory(parents.first().getID(), text, pathKey.isTrashed());
        generator.queueEvents();
    });
}

// ---- Moving, copying and importing ----

void CFileListModel::move(const QVariantList& fileIDVariants)
{
    const QList<unsigned int> fileIDs = getFileIDs(fileIDVariants);
    if (fileIDs.isEmpty()) {
        klPrintAssert("!fileIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const unsigned int target = fileID();
    startFileImporter([target, fileIDs](CFileImporter& importer) { importer.initForMove(target, fileIDs); });
}

void CFileListModel::copy(const QVariantList& fileIDVariants)
{
    const QList<unsigned int> fileIDs = getFileIDs(fileIDVariants);
    if (fileIDs.isEmpty()) {
        klPrintAssert("!fileIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const unsigned int target = fileID();
    startFileImporter([target, fileIDs](CFileImporter& importer) { importer.initForCopy(target, fileIDs); });
}

void CFileListModel::importFiles(unsigned int targetFolderID, const QList<QUrl>& nativeFilePaths, bool deleteSource)
{
    if (!targetFolderID) {
        klPrintAssert("targetFolderID", __FILE__, __LINE__);
        return;
    }
    if (nativeFilePaths.isEmpty()) {
        klPrintAssert("!nativeFilePaths.isEmpty()", __FILE__, __LINE__);
        return;
    }
    startFileImporter([targetFolderID, nativeFilePaths, deleteSource](CFileImporter& importer) {
        importer.initForImport(targetFolderID, nativeFilePaths, deleteSource);
    });
}

void CFileListModel::importFiles(unsigned int spaceID, const QString& path, const QList<QUrl>& nativeFilePaths,
                                 bool deleteSource)
{
    if (!spaceID) {
        klPrintAssert("spaceID", __FILE__, __LINE__);
        return;
    }
    if (path.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return;
    }
    if (nativeFilePaths.isEmpty()) {
        klPrintAssert("!nativeFilePaths.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CSpacePathKey target(spaceID, CPath(path), false);
    startFileImporter([target, nativeFilePaths, deleteSource](CFileImporter& importer) {
        importer.initForImport(target, nativeFilePaths, deleteSource);
    });
}

void CFileListModel::importFiles(const QList<QUrl>& nativeFilePaths, bool deleteSource)
{
    importFiles(fileID(), nativeFilePaths, deleteSource);
}

void CFileListModel::importFile(unsigned int spaceID, const QString& path, const QUrl& nativeFilePath,
                                bool deleteSource)
{
    importFiles(spaceID, path, QList<QUrl>{nativeFilePath}, deleteSource);
}

void CFileListModel::importFile(unsigned int targetFolderID, const QUrl& nativeFilePath, bool deleteSource)
{
    importFiles(targetFolderID, QList<QUrl>{nativeFilePath}, deleteSource);
}

void CFileListModel::importFile(const QUrl& nativeFilePath, bool deleteSource)
{
    importFiles(QList<QUrl>{nativeFilePath}, deleteSource);
}

// ---- Read confirmation and export targets ----

void CFileListModel::confirmRead(const CModelDataList& selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    QList<unsigned int> versionIDs;
    for (const CModelData& row : selection) {
        if (row.value(Directory).toBool() || row.value(RecentVersionHasBeenOpened).toBool())
            continue;
        versionIDs.append(row.value(RecentVersionID).toUInt());
    }
    confirmRead(versionIDs);
}

void CFileListModel::confirmRead(const QVariantList& versionIDs)
{
    if (versionIDs.isEmpty()) {
        klPrintAssert("!versionIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    confirmRead(CNativeFileExport::versionIDsOf(versionIDs, "ok"));
}

void CFileListModel::confirmRead(const QList<unsigned int>& versionIDs)
{
    CNativeFileExport::confirmReadWithoutQuestion(versionIDs);
}

int CFileListModel::getExportTargets(const QVariant& fileNameVariant, const QVariant& sizeVariant)
{
    CNativeFileExport* fileExport = CNativeFileExport::instance();
    return fileExport
               ? int(fileExport->supportedExportTargets(fileNameVariant.toString(), sizeVariant.toLongLong()))
               : 0;
}
