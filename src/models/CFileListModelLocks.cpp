// The state of one file or folder of the file list: its soft lock, offline
// availability, the current version of a conflict, the document date and
// delete blocker of data retention, and its attributes.
//
// Locks and offline availability go to the Space and the offline archive on
// FETCH and show in the row as soon as they are taken; everything else is an
// event whose result reaches the rows through the live updates.
#include "models/CFileListModel.h"

#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "gui/CNativeDialogs.h"
#include "gui/CScreenManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "misc/CFormatsLocale.h"
#include "models/CModelDataFetcherController.h"
#include "sync/COfflineArchiveManager.h"
#include "sync/CGenerateEvent.h"

#include <QLocale>
#include <QPointer>

namespace {

// A retention period longer than this many months is offered in years.
constexpr unsigned int kLastMonthModePeriod = 11;

// The row of a choice's answer: a non-null key holding a non-empty row.
bool lockChoiceRow(const CChoiceResponse& response, CModelData& row)
{
    if (!KL_CHOICE_KEY(response, CModelData, row))
        return false;
    if (!CAbstractListModel::checkItem(row)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return false;
    }
    return true;
}

// The first year a year-mode document date may name.
int firstDocumentYear(int currentYear, unsigned int period)
{
    return currentYear - int(period / 12);
}

// One lifecycle change of a file as one event group. Run on FETCH: the
// generator reads the file and its Space from the database and takes path
// locks, which must not hold up the window.
void postLifeCycleData(QObject* model, unsigned int fileID, const COptional<unsigned int>& month,
                       const COptional<unsigned int>& year, const COptional<bool>& deleteBlocker)
{
    CModelDataFetcherController::execAsync(QPointer<QObject>(model), [fileID, month, year, deleteBlocker]() {
        CGenerateEvent generator;
        generator.setFileLifeCycleData(fileID, month, year, deleteBlocker);
        generator.queueEvents();
    });
}

} // namespace

// ---- Soft locks ----

void CFileListModel::setFileLock(const CModelData& item, bool lock, bool askUser)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!askUser) {
        setFileLock(item.value(FileID).toUInt(), lock);
        return;
    }
    CChoiceRequest request = cancellableChoice(tr("Change Locking Status?"), QVariant::fromValue(item),
                                               this, SLOT(onChangeFileLockConfirmationDone(CChoiceResponse)));
    if (lock)
        request.addButton(tr("Lock File"), CNativeButtonDialog::AcceptRole, ChoiceLock);
    else
        request.addButton(tr("Unlock File"), CNativeButtonDialog::AcceptRole, ChoiceUnlock);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CFileListModel::onChangeFileLockConfirmationDone(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    const int button = response.buttonID();
    if (button != ChoiceLock && button != ChoiceUnlock) {
        klPrintAssert("(response.buttonID() == ChoiceLock) || (response.buttonID() == ChoiceUnlock)", __FILE__,
                      __LINE__);
        return;
    }
    CModelData row;
    if (!lockChoiceRow(response, row))
        return;
    setFileLock(row.value(FileID).toUInt(), button == ChoiceLock);
}

void CFileListModel::setFileLock(unsigned int fileID, bool lock)
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, fileID, lock]() {
        CGuiItemCache* cache = CGuiItemCache::instance();
        const CDBFile file = cache ? cache->getFile(fileID, true) : CDBFile();
        CSpaceManager* spaces = CKernel::sSpaceManager();
        const QSharedPointer<CSpace> space =
            spaces ? spaces->debug_getSpace(file.getSpaceID(), CSpace::LK_None, __FILE__, __LINE__)
                   : QSharedPointer<CSpace>();
        if (space.isNull()) {
            klPrintAssert("!space.isNull()", __FILE__, __LINE__);
            return;
        }
        const bool done = lock ? space->setFileLock(file.getGlobalID(), QByteArray())
                               : space->deleteFileLock(file.getGlobalID(), QByteArray());
        if (!done)
            return;
        CModelDataFetcherController::execCallback(guard, [guard, fileID]() {
            if (auto* model = qobject_cast<CFileListModel*>(guard.data()))
                model->refresh(QList<QVariant>{QVariant(fileID)});
        });
    });
}

// ---- Offline availability ----

void CFileListModel::setFileOfflineAvailable(const CModelData& item, bool offlineAvailable, bool askUser)
{
    const unsigned int fileID = item.value(FileID).toUInt();
    if (!askUser) {
        setFileOfflineAvailable(fileID, offlineAvailable);
        return;
    }
    CChoiceRequest request = cancellableChoice(tr("Change Offline Availability?"), QVariant::fromValue(item),
                                               this, SLOT(onChangeOfflineAvailableConfirmationDone(CChoiceResponse)));
    if (offlineAvailable)
        request.addButton(tr("Enable"), CNativeButtonDialog::AcceptRole, ChoiceOfflineAvailable);
    else
        request.addButton(tr("Disable"), CNativeButtonDialog::AcceptRole, ChoiceNonOfflineAvailable);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CFileListModel::onChangeOfflineAvailableConfirmationDone(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    const int button = response.buttonID();
    if (button != ChoiceOfflineAvailable && button != ChoiceNonOfflineAvailable) {
        klPrintAssert("(response.buttonID() == ChoiceOfflineAvailable) || (response.buttonID() == "
                      "ChoiceNonOfflineAvailable)",
                      __FILE__, __LINE__);
        return;
    }
    CModelData row;
    if (!lockChoiceRow(response, row))
        return;
    setFileOfflineAvailable(row.value(FileID).toUInt(), button == ChoiceOfflineAvailable);
}

void CFileListModel::setFileOfflineAvailable(unsigned int fileID, bool offlineAvailable)
{
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, fileID, offlineAvailable]() {
        CGuiItemCache* cache = CGuiItemCache::instance();
        const CDBFile file = cache ? cache->getFile(fileID, true) : CDBFile();
        COfflineArchiveManager* archive = COfflineArchiveManager::instance();
        if (!archive || !archive->setOfflineFileAccess(fileID, offlineAvailable, true, true))
            return;
        const unsigned int spaceID = file.getSpaceID();
        CModelDataFetcherController::execCallback(guard, [guard, fileID, spaceID, offlineAvailable]() {
            auto* model = qobject_cast<CFileListModel*>(guard.data());
            if (!model)
                return;
            // Looked up again: a refresh meanwhile may have moved the row.
            const QModelIndex index = model->getModelIndexByIDRole(QVariant(fileID));
            if (index.isValid())
                model->setData(index, offlineAvailable, OfflineAvailable);
            if (offlineAvailable)
                CScreenManager::showAutoFileDownloadWarning(spaceID);
        });
    });
}

// ---- Conflicts, data retention and attributes ----

void CFileListModel::resolveConflict(unsigned int currentVersionID)
{
    if (!currentVersionID) {
        klPrintAssert("currentVersionID", __FILE__, __LINE__);
        return;
    }
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [currentVersionID]() {
        CGenerateEvent generator;
        generator.setCurrentVersion(currentVersionID, true);
        generator.queueEvents();
    });
}

void CFileListModel::setDocumentDate(const CModelData& item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const unsigned int period = item.value(SpaceDataRetentionPeriod).toUInt();
    const QDate today = (m_DocumentDateClock ? m_DocumentDateClock() : QDateTime::currentDateTimeUtc()).toUTC().date();

    CChoiceRequest request = cancellableChoice(tr("Choose archive start time"), QVariant::fromValue(item),
                                               this, SLOT(onDocumentDateChoiceDone(CChoiceResponse)));
    if (period > kLastMonthModePeriod) {
        for (int year = today.year(); year >= firstDocumentYear(today.year(), period); --year)
            request.addButton(QString::number(year), CNativeButtonDialog::NonDestructiveRole, year);
    } else {
        const QLocale locale = CFormatsLocale::locale();
        for (int step = 0; step <= int(period); ++step) {
            int month = today.month() - step;
            int year = today.year();
            if (month < 1) {
                month += 12;
                year -= 1;
            }
            // Both values in one pass: a month name never takes the place
            // of the year's placeholder.
            request.addButton(tr("%1 %2").arg(locale.monthName(month, QLocale::LongFormat), QString::number(year)),
                              CNativeButtonDialog::NonDestructiveRole, month);
        }
    }
    CNativeChoiceManager::instance()->showChoice(request);
}

void CFileListModel::onDocumentDateChoiceDone(const CChoiceResponse& response)
{
    if (response.isCancel())
        return;
    const int button = response.buttonID();
    CModelData row;
    if (!lockChoiceRow(response, row))
        return;
    const unsigned int fileID = row.value(FileID).toUInt();
    const unsigned int period = row.value(SpaceDataRetentionPeriod).toUInt();
    const QDate today = (m_DocumentDateClock ? m_DocumentDateClock() : QDateTime::currentDateTimeUtc()).toUTC().date();
    if (period > kLastMonthModePeriod) {
        if (button < firstDocumentYear(today.year(), period) || button > today.year()) {
            klPrintAssert("(response.buttonID() >= firstYear) && (response.buttonID() <= currentYear)", __FILE__,
                          __LINE__);
            return;
        }
        postLifeCycleData(this, fileID, COptional<unsigned int>(), COptional<unsigned int>(unsigned(button)),
                          COptional<bool>());
        return;
    }
    if (button <= 0)
        return;
    if (button > 12) {
        klPrintAssert("response.buttonID() <= 12", __FILE__, __LINE__);
        return;
    }
    // A month after the current one was offered for last year.
    const int year = button > today.month() ? today.year() - 1 : today.year();
    postLifeCycleData(this, fileID, COptional<unsigned int>(unsigned(button)), COptional<unsigned int>(unsigned(year)),
                      COptional<bool>());
}

void CFileListModel::setDeleteBlocker(const CModelData& item, bool deleteBlocker)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    postLifeCycleData(this, item.value(FileID).toUInt(), COptional<unsigned int>(), COptional<unsigned int>(),
                      COptional<bool>(deleteBlocker));
}

void CFileListModel::setFileAttributes(const CModelData& item, int attributes)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    const unsigned int fileID = item.value(FileID).toUInt();
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [fileID, attributes]() {
        CGenerateEvent generator;
        generator.setFileAttributes(fileID, CFSInfo::Attributes(uint(attributes)));
        generator.queueEvents();
    });
}
