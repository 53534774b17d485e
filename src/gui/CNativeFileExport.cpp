#include "gui/CNativeFileExport.h"

#include "gui/CFileVersionOpen.h"

#include "db/CDBVersion.h"
#include "kernel/CGlobal.h"
#include "models/CModelDataFetcherController.h"

#include <QCoreApplication>
#include <QPointer>

KL_DEFINE_SINGLETON(CNativeFileExport, klNativeFileExport)

CNativeFileExport::CNativeFileExport()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

CNativeFileExport::~CNativeFileExport() = default;

int CNativeFileExport::supportedExportTargets(const QString&, long long) const
{
    return NoExportTarget;
}

void CNativeFileExport::addVersionsToBeReadConfirmed(const QList<unsigned int>& versionIDs)
{
    for (unsigned int id : versionIDs) {
        if (id != 0 && !m_ToBeReadConfirmed.contains(id))
            m_ToBeReadConfirmed.append(id);
    }
}

void CNativeFileExport::setReadConfirmations(bool askUser)
{
    if (m_ToBeReadConfirmed.isEmpty())
        return;
    // Asking needs the read-confirmation dialog; until it exists the
    // versions wait for it.
    if (askUser)
        return;
    const QList<unsigned int> versionIDs = m_ToBeReadConfirmed;
    m_ToBeReadConfirmed.clear();
    CModelDataFetcherController::execAsync(QPointer<QObject>(this), [versionIDs]() {
        for (unsigned int id : versionIDs)
            CFileVersionOpen::markVersionOpened(id, CDBVersion());
    });
}

void CNativeFileExport::confirmReadWithoutQuestion(const QList<unsigned int>& versionIDs)
{
    if (versionIDs.isEmpty()) {
        klPrintAssert("!versionIDs.isEmpty()", __FILE__, __LINE__);
        return;
    }
    CNativeFileExport* fileExport = instance();
    if (!fileExport)
        return;
    fileExport->addVersionsToBeReadConfirmed(versionIDs);
    fileExport->setReadConfirmations(false);
}

QList<unsigned int> CNativeFileExport::versionIDsOf(const QVariantList& versionIDs, const char* refusal)
{
    QList<unsigned int> converted;
    for (const QVariant& element : versionIDs) {
        bool ok = false;
        const unsigned int id = element.toUInt(&ok);
        if (!ok) {
            klPrintAssert(refusal, __FILE__, __LINE__);
            return QList<unsigned int>();
        }
        converted.append(id);
    }
    return converted;
}
