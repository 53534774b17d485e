// The save dialog behind the exports and the open dialog behind the import
// of a server's access file, with nothing installed in their place: Qt's own
// dialog opens in a real window with the caption it was given, and answers
// with the file on Save or Open and with nothing on Cancel.

#include "gui/COpenFileDialog.h"
#include "gui/CSaveFileDialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the file dialog as soon as it is on screen.
void whenFileDialogShows(const std::function<void(QFileDialog*)>& act, QString* seenCaption)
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
        // A dialog that refused the answer would wait for a person forever:
        // fail and close it instead, so the entry ends with the reason.
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog stayed open, showing " << dialog->selectedFiles().join(", ").toStdString();
            static_cast<QDialog*>(dialog)->reject();
        }
    });
    poll->start();
}

void cancel(QFileDialog* dialog)
{
    static_cast<QDialog*>(dialog)->reject();
}

} // namespace

TEST(SaveFileDialog, qtsOwnDialogAnswersWithTheProposedFileOrNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString proposed = folder.filePath(QStringLiteral("Activities_Plans_20240303_140509.csv"));

    QString caption;
    whenFileDialogShows([](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->accept(); }, &caption);
    EXPECT_EQ(CSaveFileDialog::getSaveFileName(QStringLiteral("Save File"), proposed,
                                               QStringLiteral("CSV files (*.csv)")),
              proposed);
    EXPECT_EQ(caption, QStringLiteral("Save File"));

    whenFileDialogShows(&cancel, &caption);
    EXPECT_TRUE(CSaveFileDialog::getSaveFileName(QStringLiteral("Save File"), proposed,
                                                 QStringLiteral("CSV files (*.csv)"))
                    .isEmpty());
}

TEST(OpenFileDialog, qtsOwnDialogAnswersWithTheChosenFileOrNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString chosen = folder.filePath(QStringLiteral("Hosted.klsa"));
    {
        QFile file(chosen);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("access"), 6);
    }

    QString caption;
    whenFileDialogShows(
        [chosen](QFileDialog* dialog) {
            // Typed into the name field as a person would. selectFile() leaves
            // that field alone once it has the focus, which a window shown on a
            // busy display gets at any moment, and the dialog then has nothing
            // to open.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(chosen);
            static_cast<QDialog*>(dialog)->accept();
        },
        &caption);
    EXPECT_EQ(COpenFileDialog::getOpenFileName(QStringLiteral("Import Server Access File"), folder.path(), QString()),
              chosen);
    EXPECT_EQ(caption, QStringLiteral("Import Server Access File"));

    whenFileDialogShows(&cancel, &caption);
    EXPECT_TRUE(COpenFileDialog::getOpenFileName(QStringLiteral("Import Server Access File"), folder.path(), QString())
                    .isEmpty());
}
