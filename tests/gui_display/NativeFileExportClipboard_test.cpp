// "Copy URL" of the share choice puts the URL, fully encoded, on the
// clipboard, where another X client (xclip) pastes it.
#include "gui/CNativeFileExport.h"

#include "support/CDesktopActions.h"
#include "support/CRecordingPresenter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(NativeFileExportClipboard, copyUrlPutsThePublishedUrlOnTheClipboard)
{
    if (const QString missing = CDesktopActions::missingTools({QStringLiteral("xclip")}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const std::shared_ptr<CRecordingPresenter> presenter = CRecordingPresenter::install();
    const QUrl url(QStringLiteral("https://share.example/p/AB12?k=a b&c=ü"));
    CNativeFileExport::instance()->showShareActivities(CNativeFileExport::Publish, QStringLiteral("report.pdf"), url);
    ASSERT_TRUE(presenter->waitForChoices(1));
    QSignalSpy copied(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    presenter->answerChoice(1);
    // The answer reaches the export object through the event loop.
    ASSERT_TRUE(copied.count() > 0 || copied.wait(10000));
    const QByteArray expected = url.toString(QUrl::FullyEncoded).toUtf8();
    bool ok = false;
    const QByteArray pasted = CDesktopActions::clipboardText(&ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(pasted, expected);
    EXPECT_EQ(pasted, QByteArray("https://share.example/p/AB12?k=a%20b&c=%C3%BC"));
    CNativeDialogPresenterService::install(nullptr);
}

} // namespace
