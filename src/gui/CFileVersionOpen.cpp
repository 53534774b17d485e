#include "gui/CFileVersionOpen.h"

#include "app/CFileBrowser.h"
#include "core/AGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "gui/CReadConfirmationDialog.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"

#include <QCoreApplication>
#include <QThread>

CFileVersionOpen::CFileVersionOpen(const CPath& fileSystemPathAndName, const CDBVersion& version, QObject* parent)
    : QObject(parent), m_FileSystemPathAndName(fileSystemPathAndName), m_VersionID(version.getID()),
      m_Version(version)
{
}

CFileVersionOpen::CFileVersionOpen(const CPath& fileSystemPathAndName, unsigned int versionID, QObject* parent)
    : QObject(parent), m_FileSystemPathAndName(fileSystemPathAndName), m_VersionID(versionID)
{
}

bool CFileVersionOpen::open(bool readOnly, bool setOpenTime, bool askConfirmRead)
{
    CFileBrowser browser;
    if (!browser.openFile(m_FileSystemPathAndName, readOnly))
        return false;
    postOpenProcessing(setOpenTime, askConfirmRead);
    return true;
}

bool CFileVersionOpen::openWithApplication(const QString& application, bool readOnly, bool setOpenTime,
                                           bool askConfirmRead)
{
    CFileBrowser browser;
    if (!browser.openFileWithApplication(m_FileSystemPathAndName, application, readOnly))
        return false;
    postOpenProcessing(setOpenTime, askConfirmRead);
    return true;
}

bool CFileVersionOpen::postOpenProcessing(bool setOpenTime, bool askConfirmRead)
{
    if (setOpenTime && askConfirmRead) {
        klPrintAssert("!setOpenTime || !askConfirmRead", __FILE__, __LINE__);
        return false;
    }
    if (setOpenTime) {
        const unsigned int versionID = m_VersionID;
        const CDBVersion version = m_Version;
        const QCoreApplication* app = QCoreApplication::instance();
        // The marking reads and writes the database: off the main thread,
        // with its own copies, as the job is gone by then.
        if (app && QThread::currentThread() == app->thread() && CModelDataFetcherController::instance())
            CModelDataFetcherController::execAsync(CModelDataFetcherController::instance(),
                                                   [versionID, version]() { markVersionOpened(versionID, version); });
        else
            markVersionOpened(versionID, version);
    }
    if (askConfirmRead && m_VersionID == 0) {
        // A dialog with nothing to ask would never finish, nor go.
        KL_WARNING << "No version to confirm reading of" << m_FileSystemPathAndName;
    } else if (askConfirmRead) {
        // The question is the window's: the dialog lives on the main thread
        // and deletes itself once it has stored the answer.
        const unsigned int versionID = m_VersionID;
        const auto ask = [versionID]() {
            auto* dialog = new CReadConfirmationDialog(nullptr, true);
            dialog->addVersion(versionID);
            dialog->process(true);
        };
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread())
            QMetaObject::invokeMethod(app, ask, Qt::QueuedConnection);
        else
            ask();
    }
    return true;
}

void CFileVersionOpen::markVersionOpened(unsigned int versionID, const CDBVersion& given)
{
    CDBVersion version = given;
    const std::shared_ptr<AGuiItemCache> cache = CGuiItemCacheService::current();
    if (version.getID() == 0 && cache)
        version = cache->getVersion(versionID, true);
    // Only the first opening counts.
    if (version.getID() == 0 || version.getOpenTimeDouble() != 0.0)
        return;
    version.setOpenTime(CReadConfirmationDialog::now());
    const bool ok = version.commitDB();
    if (!ok) {
        klPrintAssert("ok", __FILE__, __LINE__);
        return;
    }
    if (cache)
        cache->maybeStoreVersion(version);
    if (CSwitchBoard* board = CSwitchBoard::instance())
        emit board->versionEntryChanged(version);
    if (CSpaceManager* spaces = CKernel::sSpaceManager())
        spaces->scheduleReadConfirmationTaskAsap(version.getSpaceID());
}

void CFileVersionOpen::readConfirmationFlags(unsigned int spaceID, bool& setOpenTime, bool& askConfirmRead)
{
    setOpenTime = false;
    askConfirmRead = false;
    CSpaceManager* spaces = CKernel::sSpaceManager();
    const QSharedPointer<CSpace> space =
        spaces ? spaces->debug_getSpace(spaceID, CSpace::LK_None, __FILE__, __LINE__) : QSharedPointer<CSpace>();
    if (!space || !space->isReadConfirmationEnabled())
        return;
    setOpenTime = space->getReadConfirmationMode() == CSpace::RM_Automatic;
    askConfirmRead = space->getReadConfirmationMode() == CSpace::RM_Manual;
}
