#include "models/CSupportPage.h"

#include "kernel/CGlobal.h"
#include "models/CModelDataFetcherController.h"

#include <QPointer>

namespace {

// Deleted on its own thread (the GUI thread), whichever thread lets go of it last.
QSharedPointer<CSendLogFiles> mkSupportJob()
{
    return QSharedPointer<CSendLogFiles>(new CSendLogFiles(), &QObject::deleteLater);
}

}  // namespace

CSupportPage::CSupportPage(QObject* parent)
    : CSendLogFiles(parent)
{
    initialize();
    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard]() {
        // On FETCH: only values. The Space lines carry no passwords.
        const QStringList lines = CSendLogFiles::gatherSpaceUrls();
        CModelDataFetcherController::execCallback(guard, [guard, lines]() {
            if (auto* page = qobject_cast<CSupportPage*>(guard.data()))
                page->reset(lines);
        });
    });
}

CSupportPage::~CSupportPage()
{
    // A zip still running on FETCH stops early; the job goes with the last
    // of its owners.
    if (m_Job) {
        disconnect(m_Job.data(), nullptr, this, nullptr);
        m_Job->abortZipper();
    }
}

void CSupportPage::send()
{
    if (m_Job && (m_Job->state() == S_Preparing || m_Job->state() == S_Sending)) {
        KL_WARNING << "a support request is already under way";
        return;
    }
    const QSharedPointer<CSendLogFiles> job = mkSupportJob();
    job->initialize();
    // The job's own reset would gather the Space lines again: the fields are
    // copied instead, all of them, with the page's choice of log files.
    for (int field = F_Version; field <= F_Description; ++field)
        job->setField(static_cast<Field>(field), getField(static_cast<Field>(field)));
    job->setAttachLogFiles(attachLogFiles());
    // The page shows the job's progress; a page that is gone gets nothing.
    const bool connect_result = bool(connect(job.data(), &CSendLogFiles::stateChanged, this, [this](int) {
        const QSharedPointer<CSendLogFiles> current = m_Job;
        if (current)
            setState(current->state(), current->errorMessage());
    }));
    KL_ASSERT(connect_result);
    m_Job = job;

    const QPointer<QObject> guard(this);
    CModelDataFetcherController::execAsync(guard, [guard, job]() {
        if (!job->prepareLogs())
            return;
        CModelDataFetcherController::execCallback(guard, [guard, job]() {
            auto* page = qobject_cast<CSupportPage*>(guard.data());
            // Only the page's current request uploads.
            if (!page || page->m_Job != job)
                return;
            job->sendLogs();
        });
    });
}
