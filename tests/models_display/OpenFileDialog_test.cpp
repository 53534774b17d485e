// The open dialog behind the import of a server's access file, with nothing
// installed in its place: Qt's own dialog opens in a real window with the
// caption it was given, and answers with the file chosen in it on Open and
// with nothing on Cancel.

#include "gui/COpenFileDialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the open dialog as soon as it is on screen.
void whenOpenDialogShows(const std::function<void(QFileDialog*)>& act, QString* seenCaption)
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
    whenOpenDialogShows(
        [chosen](QFileDialog* dialog) {
            dialog->selectFile(chosen);
            static_cast<QDialog*>(dialog)->accept();
        },
        &caption);
    EXPECT_EQ(COpenFileDialog::getOpenFileName(QStringLiteral("Import Server Access File"), folder.path(), QString()),
              chosen);
    EXPECT_EQ(caption, QStringLiteral("Import Server Access File"));

    whenOpenDialogShows([](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->reject(); }, &caption);
    EXPECT_TRUE(COpenFileDialog::getOpenFileName(QStringLiteral("Import Server Access File"), folder.path(), QString())
                    .isEmpty());
}
