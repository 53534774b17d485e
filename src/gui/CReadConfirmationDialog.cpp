#include "gui/CReadConfirmationDialog.h"

#include "core/CGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "core/CTask.h"
#include "db/CDBFile.h"
#include "db/CDBTransactionGuard.h"
#include "db/CDBVersion.h"
#include "gui/CNativeAlertManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CKernel.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"

#include <QMutex>
#include <QPointer>

namespace {

// The clock is set by tests on the GUI thread and read on FETCH.
QMutex g_ReadConfirmationClockMutex;
CReadConfirmationDialog::Clock g_ReadConfirmationClock;

bool readConfirmationQuitting()
{
    return CTask::s_AppState.load() != CTask::AS_Running;
}

} // namespace

CReadConfirmationDialog::CReadConfirmationDialog(QObject* parent, bool deleteWhenFinished) : QObject(parent)
{
    qRegisterMetaType<CAlertResponse>("CAlertResponse");
    if (deleteWhenFinished) {
        const bool ok = bool(connect(this, &CReadConfirmationDialog::finished, this, &QObject::deleteLater,
                                     Qt::QueuedConnection));
        if (!ok)
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
}

CReadConfirmationDialog::~CReadConfirmationDialog() = default;

CReadConfirmationDialog::Clock CReadConfirmationDialog::setClock(Clock clock)
{
    QMutexLocker lock(&g_ReadConfirmationClockMutex);
    Clock previous = g_ReadConfirmationClock;
    g_ReadConfirmationClock = clock;
    return previous;
}

QDateTime CReadConfirmationDialog::now()
{
    QMutexLocker lock(&g_ReadConfirmationClockMutex);
    return g_ReadConfirmationClock ? g_ReadConfirmationClock() : QDateTime::currentDateTimeUtc();
}

void CReadConfirmationDialog::appendOnce(QList<quint32>& list, quint32 versionID)
{
    if (!list.contains(versionID))
        list.append(versionID);
}

void CReadConfirmationDialog::addVersion(unsigned int versionID)
{
    if (versionID == 0) {
        klPrintAssert("versionID", __FILE__, __LINE__);
        return;
    }
    appendOnce(m_VersionsToAsk, versionID);
}

void CReadConfirmationDialog::addVersions(const QList<quint32>& versionIDs)
{
    if (versionIDs.isEmpty()) {
        klPrintAssert("!versionIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    for (quint32 versionID : versionIDs)
        addVersion(versionID);
}

void CReadConfirmationDialog::queue(const char* member)
{
    QMetaObject::invokeMethod(this, member, Qt::QueuedConnection);
}

void CReadConfirmationDialog::process(bool askUser)
{
    // Versions whose store failed wait in the confirmed list: a later call
    // stores them even when nothing new is to be asked about.
    if (m_VersionsToAsk.isEmpty() && m_ConfirmedVersions.isEmpty())
        return;
    if (askUser) {
        queue("onShow");
        return;
    }
    for (quint32 versionID : qAsConst(m_VersionsToAsk))
        appendOnce(m_ConfirmedVersions, versionID);
    m_VersionsToAsk.clear();
    queue("onFinished");
}

void CReadConfirmationDialog::onShow()
{
    if (readConfirmationQuitting())
        return;
    if (m_VersionsToAsk.isEmpty()) {
        queue("onFinished");
        return;
    }
    const quint32 versionID = m_VersionsToAsk.takeFirst();
    const bool moreRemain = !m_VersionsToAsk.isEmpty();
    // Made here, on the object's thread: FETCH only copies them.
    const QPointer<CReadConfirmationDialog> self(this);
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [self, guard, versionID, moreRemain]() {
        CGuiItemCache* cache = CGuiItemCache::instance();
        const CDBVersion version = cache ? cache->getVersion(versionID, true) : CDBVersion();
        if (version.getOpenTimeDouble() != 0.0) {
            // Opened meanwhile: nothing to confirm.
            CModelDataFetcherController::execCallback(guard, [self, moreRemain]() {
                self->queue(moreRemain ? "onShow" : "onFinished");
            });
            return;
        }
        const CDBFile file = cache ? cache->getFile(version.getFileID(), true) : CDBFile();
        CAlertRequest request;
        request.setTitle(tr("Confirm read"));
        // A member's file name, shown as it is typed: never as markup.
        request.setText(file.getName());
        request.setRichText(false);
        request.setButtons(moreRemain ? CNativeButtonDialog::Yes | CNativeButtonDialog::No | CNativeButtonDialog::Cancel
                                      : CNativeButtonDialog::Yes | CNativeButtonDialog::No);
        request.setKey(QVariant(uint(versionID)));
        request.setReceiver(guard);
        request.setMember(QByteArrayLiteral("1onResponse(CAlertResponse)"));
        if (CNativeAlertManager* alerts = CNativeAlertManager::instance())
            alerts->showAlert(request);
    });
}

void CReadConfirmationDialog::onResponse(CAlertResponse response)
{
    if (readConfirmationQuitting())
        return;
    const CNativeButtonDialog::StandardButton button = response.button();
    if (button != CNativeButtonDialog::Yes && button != CNativeButtonDialog::No &&
        button != CNativeButtonDialog::Cancel) {
        klPrintAssert("(response.button() == CNativeButtonDialog::Yes) || (response.button() == "
                      "CNativeButtonDialog::No) || (response.button() == CNativeButtonDialog::Cancel)",
                      __FILE__, __LINE__);
        return;
    }
    if (button == CNativeButtonDialog::Yes) {
        bool ok = false;
        const uint versionID = response.key().toUInt(&ok);
        if (ok && versionID != 0)
            appendOnce(m_ConfirmedVersions, versionID);
    } else if (button == CNativeButtonDialog::Cancel) {
        m_VersionsToAsk.clear();
    }
    queue(m_VersionsToAsk.isEmpty() ? "onFinished" : "onShow");
}

void CReadConfirmationDialog::onFinished()
{
    if (readConfirmationQuitting() || m_ConfirmedVersions.isEmpty()) {
        emit finished();
        return;
    }
    const QList<quint32> versionIDs = m_ConfirmedVersions;
    m_ConfirmedVersions.clear();
    const QPointer<CReadConfirmationDialog> self(this);
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [self, guard, versionIDs]() {
        QList<CDBVersion> stored;
        QList<quint32> spaceIDs;
        bool ok = false;
        const QDateTime openTime = now();
        CGuiItemCache* cache = CGuiItemCache::instance();
        const QList<CDBVersion> versions =
            cache ? cache->getVersionsByIdList(QList<unsigned int>(versionIDs.begin(), versionIDs.end()), &ok)
                  : QList<CDBVersion>();
        {
            CDBTransactionGuard transaction;
            ok = ok && transaction.begin();
            for (int i = 0; ok && i < versions.size(); ++i) {
                CDBVersion version = versions.at(i);
                if (version.getOpenTimeDouble() != 0.0)
                    continue;
                version.setOpenTime(openTime);
                ok = version.commitDB();
                if (ok) {
                    stored.append(version);
                    if (!spaceIDs.contains(version.getSpaceID()))
                        spaceIDs.append(version.getSpaceID());
                }
            }
            ok = ok && transaction.commit();
            // A failure rolls the whole transaction back as the guard goes.
        }
        if (!ok) {
            KL_WARNING << "Read confirmations of" << versionIDs.size()
                       << "version(s) could not be stored; they wait for the next attempt";
            stored.clear();
            spaceIDs.clear();
        }
        const QList<quint32> failed = ok ? QList<quint32>() : versionIDs;
        // The cache learns the open times here, before the next job of
        // FETCH: a confirmation queued meanwhile must see the version opened
        // and keep its first open time.
        if (cache && !stored.isEmpty())
            cache->maybeStoreVersions(stored);
        CModelDataFetcherController::execCallback(guard, [self, stored, spaceIDs, failed]() {
            CReadConfirmationDialog* dialog = self.data();
            if (!dialog)
                return;
            // Nothing confirmed is dropped by a failed store: the next
            // process() tries again.
            QList<quint32> retry = failed;
            for (quint32 versionID : qAsConst(dialog->m_ConfirmedVersions))
                appendOnce(retry, versionID);
            dialog->m_ConfirmedVersions = retry;
            CSwitchBoard* board = CSwitchBoard::instance();
            for (const CDBVersion& version : stored) {
                if (board)
                    emit board->versionEntryChanged(version);
            }
            if (CSpaceManager* spaces = CKernel::sSpaceManager()) {
                for (quint32 spaceID : spaceIDs)
                    spaces->scheduleReadConfirmationTaskAsap(spaceID);
            }
            emit dialog->finished();
        });
    });
}
