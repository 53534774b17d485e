// The CSV export of a Space's read confirmations from the list's page: a
// file name from the save dialog, the report written on FETCH, the outcome
// in an alert.
#include "models/CReadConfirmationListModel.h"

#include "core/CReadConfirmations.h"
#include "gui/CNativeDialogs.h"
#include "gui/CSaveFileDialog.h"
#include "misc/CPath.h"
#include "models/CModelDataFetcherController.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

namespace {

// Another member may have named the Space: it must stay one file name in
// the home folder, neither a path nor a hidden file.
QString readConfirmationExportSafeName(const QString& spaceName)
{
    QString name = spaceName;
    for (QChar& c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    for (int i = 0; i < name.size() && name.at(i) == QLatin1Char('.'); ++i)
        name[i] = QLatin1Char('_');
    return name;
}

} // namespace

QString CReadConfirmationListModel::proposedExportFileName(const QString& spaceName, const QDateTime& now)
{
    return QStringLiteral("%1/%2_%3_%4.csv")
        .arg(QDir::homePath(), tr("Read Confirmations").replace(QLatin1Char(' '), QLatin1Char('_')),
             readConfirmationExportSafeName(spaceName), now.toString(QStringLiteral("yyyyMMdd_hhmmss")));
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
