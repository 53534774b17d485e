// Saving a Space's activities as CSV: the file is asked for in the main
// thread, the feed writes it on FETCH, an alert tells how it went.
#include "models/CActivityListModel.h"

#include "core/CActivities.h"
#include "gui/CNativeDialogs.h"
#include "gui/CSaveFileDialog.h"
#include "kernel/CGlobal.h"
#include "misc/CPath.h"
#include "models/CExportFileName.h"
#include "models/CModelDataFetcherController.h"

#include <QDir>
#include <QPointer>

QString CActivityListModel::proposedExportFile(const QString& folder, const QString& spaceName, const QDateTime& now)
{
    return CExportFileName::proposed(folder, tr("Activities"), spaceName, now);
}

void CActivityListModel::exportSpaceActivities(uint spaceID, QString spaceName, QDateTime spaceCreationTime)
{
    const QDateTime now = currentDateTime();
    const QString fileName = CSaveFileDialog::getSaveFileName(
        tr("Save File"), proposedExportFile(QDir::homePath(), spaceName, now), tr("CSV files (*.csv)"));
    if (fileName.isEmpty())
        return;
    const QPointer<QObject> guard(this);
    const JulianDayRange range{spaceCreationTime.date().toJulianDay(), now.date().toJulianDay()};
    CModelDataFetcherController::execAsync(this, [guard, spaceID, range, fileName]() {
        const bool ok = CActivities::exportSpaceActivities(spaceID, range, fileName);
        if (!ok)
            klPrintAssert("ok", __FILE__, __LINE__);
        CModelDataFetcherController::execCallback(guard, [ok, fileName]() {
            const QString shown = CPath(fileName).absolutePathAndName(false, true);
            CAlertRequest request;
            request.setTitle(ok ? tr("Info") : tr("Error"));
            request.setText(ok ? tr("Space activities successfully exported to %1", "SPACEFOLDER").arg(shown)
                               : tr("Error exporting Space activities to %1", "SPACEFOLDER").arg(shown));
            request.setButtons(CNativeButtonDialog::Ok);
            CNativeAlertManager::instance()->showAlert(request);
        });
    });
}
