// The save dialog behind the exports, with nothing installed in its place:
// Qt's own dialog opens in a real window, proposes the file it was given,
// and answers with it on Save and with nothing on Cancel.

#include "gui/CSaveFileDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the file dialog as soon as it is on screen.
void whenSaveDialogShows(const std::function<void(QFileDialog*)>& act, QString* seenCaption)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act, seenCaption]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *seenCaption = dialog->windowTitle();
        act(dialog);
    });
    poll->start();
}

} // namespace

TEST(SaveFileDialog, qtsOwnDialogAnswersWithTheProposedFileOrNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString proposed = folder.filePath(QStringLiteral("Activities_Plans_20240303_140509.csv"));

    QString caption;
    whenSaveDialogShows([](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); }, &caption);
    EXPECT_EQ(CSaveFileDialog::getSaveFileName(QStringLiteral("Save File"), proposed,
                                               QStringLiteral("CSV files (*.csv)")),
              proposed);
    EXPECT_EQ(caption, QStringLiteral("Save File"));

    whenSaveDialogShows([](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->reject(); }, &caption);
    EXPECT_TRUE(CSaveFileDialog::getSaveFileName(QStringLiteral("Save File"), proposed,
                                                 QStringLiteral("CSV files (*.csv)"))
                    .isEmpty());
}
