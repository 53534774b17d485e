// The CSV export of a Space's read confirmations from the list's page: a
// file name from the save dialog, the report written on FETCH, the outcome
// in an alert.
#include "models/CReadConfirmationListModel.h"

#include "core/CReadConfirmations.h"
#include "gui/CNativeDialogs.h"
#include "gui/CSaveFileDialog.h"
#include "misc/CPath.h"
#include "models/CExportFileName.h"
#include "models/CModelDataFetcherController.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

QString CReadConfirmationListModel::proposedExportFileName(const QString& spaceName, const QDateTime& now)
{
    return CExportFileName::proposed(QDir::homePath(), tr("Read Confirmations"), spaceName, now);
}

void CReadConfirmationListModel::exportReadConfirmations(quint32 spaceID, QString spaceName)
{
    const QString proposed = proposedExportFileName(spaceName, QDateTime::currentDateTime());
    const QString fileName = CSaveFileDialog::getSaveFileName(tr("Save File"), proposed, tr("CSV files (*.csv)"));
    if (fileName.isEmpty())
        return;
    const QPointer<QObject> self(this);
    CModelDataFetcherController::execAsync(self, [self, spaceID, fileName]() {
        const bool written = CReadConfirmations::exportReadConfirmations(spaceID, fileName);
        CModelDataFetcherController::execCallback(self, [written, fileName]() {
            const QString shown = CPath(fileName).absolutePathAndName(false, true);
            CAlertRequest request;
            if (written) {
                request.setTitle(tr("Info"));
                request.setText(tr("Read Confirmations successfully exported to %1", "SPACEFOLDER").arg(shown));
            } else {
                request.setTitle(tr("Error"));
                request.setText(tr("Error exporting Read Confirmations to %1").arg(shown));
            }
            request.setButtons(CNativeButtonDialog::Ok);
            CNativeAlertManager::instance()->showAlert(request);
        });
    });
}
