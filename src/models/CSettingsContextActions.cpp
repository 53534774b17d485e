// The settings that do more than write one entry: the working-set size, the
// data, Spaces and virtual-Spaces folders, the backup and export folders,
// backup files and the key repository. Each checks on the main thread, works
// on FETCH and comes back with execCallback, where settings are written and
// questions asked; every job is dropped when the settings context is gone.
#include "models/CSettingsContext.h"

#include "RegServerCom/CRegRepository.h"
#include "RegServerCom/CRegServer.h"
#include "core/CAppDataManager.h"
#include "core/CBackup.h"
#include "core/CPathValidator.h"
#include "core/CSpaceManager.h"
#include "core/CSpacePhaseUtils.h"
#include "core/CTask.h"
#include "cryptography/CSuperPIN.h"
#include "gui/CNativeDialogs.h"
#include "gui/CScreenLockManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSettings.h"
#include "misc/CStringHelper.h"
#include "models/CModelDataFetcherController.h"
#include "sync/CWorkingCacheManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>

#include <memory>

namespace {

void showSettingsFailureAlert(const QString& title, const QString& text)
{
    CNativeAlertManager::instance()->showAlertRequest(title, text, CNativeButtonDialog::Ok, {});
}

// '/' separators, with or without the trailing one, as the settings table
// keeps folders.
QString settingsFolderText(const CPath& path, bool trailingSeparator)
{
    return path.absolutePathAndName(trailingSeparator, false);
}

QString moveSpacesQuestion(const char* title)
{
    return QCoreApplication::translate("CSettingsContext", title, "SPACEFOLDER") + QLatin1Char('\n')
           + QCoreApplication::translate("CSettingsContext", "Pending uploads will be canceled.", "SPACEFOLDER");
}

} // namespace

// ---- Working-set size ----------------------------------------------------------

QVariantList CSettingsContext::getDefaultWorkingSetSizeLimits() const
{
    QVariantList limits;
    for (const qint64 limit : CWorkingCacheManager::getDefaultWorkingSetSizeLimits()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("limit"), limit);
        entry.insert(QStringLiteral("limitStr"), limit == -1 ? tr("Unlimited")
                                                             : CStringHelper::bytesToTextRepresentation(
                                                                   limit, 0, 'f', 0, QLatin1Char(' ')));
        limits.append(entry);
    }
    return limits;
}

qint64 CSettingsContext::workingSetSize()
{
    return getFromSettingsAsInt(CSetting::WorkingSetSize);
}

void CSettingsContext::setWorkingSetSize(qint64 size)
{
    if (getFromSettingsAsInt(CSetting::WorkingSetSize) == size)
        return;
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, size]() {
        if (CWorkingCacheManager* cache = CKernel::sWorkingCacheManager())
            cache->setWorkingSetSize(size);
        CModelDataFetcherController::execCallback(guard, [guard, size]() {
            if (auto* self = qobject_cast<CSettingsContext*>(guard.data()))
                self->setInSettings(CSetting::WorkingSetSize, size, &CSettingsContext::workingSetSizeChanged);
        });
    });
}

// ---- Data folder ---------------------------------------------------------------

void CSettingsContext::setNewDataPath(const QString& path)
{
    if (path.isEmpty()) {
        klPrintAssert("!newDataPath.isEmpty()", __FILE__, __LINE__);
        return;
    }
    checkAndApplyNewDataPath(path);
}

void CSettingsContext::checkAndApplyNewDataPath(const QString& path)
{
    if (path.isEmpty()) {
        klPrintAssert("!newDataPath.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, path]() {
        const QString canonical = QDir(path).canonicalPath();
        if (canonical.isEmpty())
            return;
        const CPath folder(canonical);
        QString title;
        QString text;
        const int code = CAppDataManager::instance()->checkNewDataDirectory(folder, false, title, text);
        CModelDataFetcherController::execCallback(guard, [folder, code, title, text]() {
            if (code == CAppDataManager::CR_Passed || code == CAppDataManager::CR_NothingToCheck) {
                if (CSettings* settings = CSettings::instance())
                    settings->setSetting(CSetting::NewDataPath, settingsFolderText(folder, true));
            } else {
                showSettingsFailureAlert(title, text);
            }
        });
    });
}

// ---- Spaces folder -------------------------------------------------------------

void CSettingsContext::setSpacesPath(const QString& path)
{
    CSettings* settings = CSettings::instance();
    if (path.isEmpty() || !settings)
        return;
    const CPath oldSpacesPath = settings->getSettingAsCPath(CSetting::SpacesPath);
    const CPath oldBackupPath = settings->getSettingAsCPath(CSetting::BackupPath);
    const CPath newPath(path);
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, newPath, oldSpacesPath, oldBackupPath]() {
        CPathValidator validator(newPath, false);
        if (!validator.checkSpacesPath({CSetting::SpacesPath, CSetting::BackupPath}, false)) {
            showSettingsFailureAlert(CSettingsContext::tr("Error"), validator.getErrorMsg());
            return;
        }
        if (newPath == oldSpacesPath)
            return;
        CSpacePhaseUtils::resetFolderDecoration(oldSpacesPath);
        // A folder that cannot be made would leave every new Space without
        // a place: the setting keeps the old one.
        if (!CSpacePhaseUtils::createSpaceParentFolder(newPath)) {
            showSettingsFailureAlert(CSettingsContext::tr("Error"),
                                     CSettingsContext::tr("The Spaces folder could not be created:\n%1")
                                         .arg(newPath.absolutePathAndName(false, true)));
            return;
        }
        CModelDataFetcherController::execCallback(guard, [guard, newPath, oldSpacesPath, oldBackupPath]() {
            auto* self = qobject_cast<CSettingsContext*>(guard.data());
            if (!self)
                return;
            self->setInSettings(CSetting::SpacesPath, settingsFolderText(newPath, true),
                                &CSettingsContext::spacesPathChanged);
            CSettings* current = CSettings::instance();
            const char* title = current && current->canMountFileSystem() ? "Move all non virtual active Spaces?"
                                                                         : "Move all active Spaces?";
            CChoiceRequest request =
                cancellableChoice(moveSpacesQuestion(title), QVariant::fromValue(CPathPair(oldSpacesPath, oldBackupPath)),
                                  guard, "1onAcceptMoveActiveSpaces(CChoiceResponse)");
            request.addButton(CSettingsContext::tr("Move"), CNativeButtonDialog::NonDestructiveRole,
                              ChoiceMoveActiveSpacesConfirmed);
            CNativeChoiceManager::instance()->showChoice(request);
        });
    });
}

void CSettingsContext::onAcceptMoveActiveSpaces(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceMoveActiveSpacesConfirmed) {
        klPrintAssert("(response.buttonID() == ChoiceMoveActiveSpacesConfirmed)", __FILE__, __LINE__);
        return;
    }
    if (response.key().isNull() || !response.key().canConvert<CPathPair>()) {
        klPrintAssert("!response.key().isNull() && response.key().canConvert<CPathPair>()", __FILE__, __LINE__);
        return;
    }
    const CPathPair paths = response.key().value<CPathPair>();
    if (paths.first.isEmpty()) {
        klPrintAssert("!oldPath.isEmpty()", __FILE__, __LINE__);
        return;
    }
    if (paths.second.isEmpty()) {
        klPrintAssert("!oldBackupPath.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [paths]() {
        if (CKernel::isSpaceManagerInitialized())
            CKernel::sSpaceManager()->moveSpacesToDefaultSpacesPath(paths.first, paths.second);
    });
}

// ---- Folder of virtual Spaces ----------------------------------------------------

void CSettingsContext::setVirtualSpacesPath(const QString& path)
{
    CSettings* settings = CSettings::instance();
    if (path.isEmpty() || !settings || !settings->canMountFileSystem())
        return;
    const CPath oldPath = settings->getSettingAsCPath(CSetting::VirtualFilesystemCache);
    const CPath newPath(path);
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, newPath, oldPath]() {
        CPathValidator validator(newPath, true);
        if (!validator.checkSpacesPath({CSetting::VirtualFilesystemCache}, false)) {
            showSettingsFailureAlert(CSettingsContext::tr("Error"), validator.getErrorMsg());
            return;
        }
        if (newPath == oldPath)
            return;
        CModelDataFetcherController::execCallback(guard, [guard, newPath]() {
            auto* self = qobject_cast<CSettingsContext*>(guard.data());
            if (!self)
                return;
            self->setInSettings(CSetting::VirtualFilesystemCache, settingsFolderText(newPath, true),
                                &CSettingsContext::virtualSpacesPathChanged);
            CChoiceRequest request = cancellableChoice(
                moveSpacesQuestion("Move all virtual active Spaces?"),
                QVariant(), guard, "1onAcceptMoveVirtualSpaces(CChoiceResponse)");
            request.addButton(CSettingsContext::tr("Move"), CNativeButtonDialog::NonDestructiveRole,
                              ChoiceMoveVirtualSpacesConfirmed);
            CNativeChoiceManager::instance()->showChoice(request);
        });
    });
}

void CSettingsContext::onAcceptMoveVirtualSpaces(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceMoveVirtualSpacesConfirmed) {
        klPrintAssert("(response.buttonID() == ChoiceMoveVirtualSpacesConfirmed)", __FILE__, __LINE__);
        return;
    }
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), []() {
        if (CKernel::isSpaceManagerInitialized())
            CKernel::sSpaceManager()->moveVirtualSpacesToDefaultVirtualSpacesPath();
    });
}

// ---- Backup and export folders ---------------------------------------------------

void CSettingsContext::setBackupPath(const QString& path)
{
    if (path.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CPath folder(path);
    if (folder == CPath(backupPath()))
        return;
    setInSettings(CSetting::BackupPath, settingsFolderText(folder, false), &CSettingsContext::backupPathChanged);
    setInSettings(CSetting::PerformBackup, true, &CSettingsContext::performBackupChanged);
    m_BackupRequired = true;
}

void CSettingsContext::setAutoExportPath(const QString& path)
{
    if (path.isEmpty()) {
        klPrintAssert("!path.isEmpty()", __FILE__, __LINE__);
        return;
    }
    const CPath folder(path);
    if (folder == CPath(autoExportPath()))
        return;
    setInSettings(CSetting::AutoExportPath, settingsFolderText(folder, false),
                  &CSettingsContext::autoExportPathChanged);
}

// ---- Backups -------------------------------------------------------------------

void CSettingsContext::writeLocalBackupFileIfRequired(bool force)
{
    if (!force && !m_BackupRequired)
        return;
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard]() {
        if (CKernel::isSpaceManagerInitialized())
            CKernel::sSpaceManager()->writeBackupFile();
        CModelDataFetcherController::execCallback(guard, [guard]() {
            if (auto* self = qobject_cast<CSettingsContext*>(guard.data()))
                self->m_BackupRequired = false;
        });
    });
}

QStringList CSettingsContext::getBackupsToLoad() const
{
    CRegServer* regServer = CKernel::sRegServer();
    return regServer ? regServer->getBackupsToLoad() : QStringList();
}

bool CSettingsContext::importFromBackupFiles(const QStringList& backupFiles)
{
    if (m_ImportRunning) {
        // Nothing was imported by this call: the caller must not take it
        // for a started import.
        klPrintAssert("!m_ImportRunning", __FILE__, __LINE__);
        return false;
    }
    if (backupFiles.isEmpty())
        return true;
    bool encrypted = false;
    for (const QString& file : backupFiles)
        encrypted = encrypted || file.endsWith(QLatin1String(".eklbk"));
    if (encrypted && !CSuperPIN::instance()->loadSuperPin()) {
        // Encrypted backups wait for the next once-off login, which loads
        // the super PIN.
        if (CRegServer* regServer = CKernel::sRegServer()) {
            regServer->setBackupsToLoad(backupFiles);
            // Not set here: the GUI thread must not wait for KERN.
            CScreenLockManager::postOnceOffLogin(CRegServer::OOL_Backups);
        }
        return false;
    }
    m_ImportRunning = true;
    emit importRunningChanged(true);
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, backupFiles]() {
        CBackup backup;
        QStringList errors;
        QList<QDomElement> servers;
        QList<QDomElement> spaces;
        QList<QDomElement> users;
        int spaceCount = 0;
        // The user chose these files for this import: plain ones count too.
        bool ok = backup.getServerSpacesUserListsFromFiles(pathListFromStringList(backupFiles), servers, spaces,
                                                           users, &errors, true);
        if (ok) {
            CSettings* settings = CSettings::instance();
            int count = 0;
            if (settings && settings->getSettingAsBool(CSetting::EnableImportServer) && !servers.isEmpty())
                ok = backup.importServers(servers, count, &errors);
            if (!spaces.isEmpty())
                ok = backup.importSpaces(spaces, false, spaceCount, &CTask::isApplicationRunning, &errors) && ok;
            if (!users.isEmpty())
                ok = backup.importUsers(users, count, &errors) && ok;
            if (ok && spaceCount > 0 && CKernel::isSpaceManagerInitialized())
                CKernel::sSpaceManager()->schedulePhaseTaskAsap();
        }
        CModelDataFetcherController::execCallback(guard, [guard, ok, errors]() {
            if (auto* self = qobject_cast<CSettingsContext*>(guard.data()))
                self->finishImport(ok, errors, false);
        });
    });
    return true;
}

void CSettingsContext::finishImport(bool ok, const QStringList& errors, bool requireBackup)
{
    m_ImportRunning = false;
    emit importRunningChanged(false);
    if (ok) {
        if (requireBackup)
            m_BackupRequired = true;
        return;
    }
    if (!errors.isEmpty())
        showSettingsFailureAlert(tr("Import error"), errors.join(QLatin1Char('\n')));
}

// ---- Key repository --------------------------------------------------------------

void CSettingsContext::setRegRepoEnabled(bool on)
{
    if (on) {
        enableKeyRepository(true);
        return;
    }
    const QPointer<QObject> guard(this);
    CAlertRequest request;
    request.setTitle(tr("Key Repository"));
    request.setText(QCoreApplication::translate(
        "CSettingsContext",
        "Disabling the Key Repository on the Registration Server will delete all Space keys currently stored on "
        "the server!\n\nA backup file containing all of your Space keys will be created and stored in the backups "
        "folder.\n\nAre you sure you want to disable the Key Repository?",
        "SPACEFOLDER"));
    request.setButtons(CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    request.setContinuation([guard](const CAlertResponse& response) {
        if (auto* self = qobject_cast<CSettingsContext*>(guard.data()))
            self->onDisableKeyRepositoryConfirmed(response);
    });
    CNativeAlertManager::instance()->showAlert(request);
}

void CSettingsContext::onDisableKeyRepositoryConfirmed(const CAlertResponse& response)
{
    if (response.button() == CNativeButtonDialog::Ok)
        enableKeyRepository(false);
    else
        emit regRepoEnabledChanged(regRepoEnabled());
}

void CSettingsContext::enableKeyRepository(bool on)
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, on]() {
        if (CRegRepository* repository = CRegRepository::current())
            repository->enabledRegRepo(on);
        CModelDataFetcherController::execCallback(guard, [guard]() {
            if (auto* self = qobject_cast<CSettingsContext*>(guard.data()))
                emit self->regRepoEnabledChanged(self->regRepoEnabled());
        });
    });
}

void CSettingsContext::importFromKeyRepository()
{
    if (m_ImportRunning) {
        klPrintAssert("!m_ImportRunning", __FILE__, __LINE__);
        return;
    }
    m_ImportRunning = true;
    emit importRunningChanged(true);
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard]() {
        QStringList errors;
        bool ok = false;
        CRegRepository* repository = CRegRepository::current();
        CParcelList parcels;
        bool disabled = false;
        // Only Space keys actually read count as an import: a repository
        // that is off, or an answer that did not come, is a failure with its
        // reason, and no backup file is due for it.
        if (!repository) {
            errors.append(CSettingsContext::tr("The Key Repository is not available."));
        } else if (!repository->getSpaceParcels(&CTask::isApplicationRunning, parcels, disabled,
                                                {CRegRepository::PS_Active, CRegRepository::PS_Kept,
                                                 CRegRepository::PS_Left})) {
            errors.append(disabled
                              ? CSettingsContext::tr("The Key Repository is disabled on the Registration Server.")
                              : CSettingsContext::tr("The Space keys could not be read from the Key Repository."));
        } else {
            CBackup backup;
            int count = 0;
            ok = backup.importSpaces(backup.getSpacesFromParcels(parcels), false, count, &CTask::isApplicationRunning,
                                     &errors);
        }
        CModelDataFetcherController::execCallback(guard, [guard, ok, errors]() {
            if (auto* self = qobject_cast<CSettingsContext*>(guard.data()))
                self->finishImport(ok, errors, true);
        });
    });
}
