// The window's screens as a person uses them: the real program logged in
// through its dialog, an apache WebDAV server added in the settings, a Space
// made from the window on it, a file copied into the Space's folder on disk
// and seen in the file list, its versions opened, the file moved to the
// trash and restored; a file whose upload the server refuses, or holds back
// while it is stopped, shows among the transfers until it has gone. The new Space's folder gets the folder
// decoration for the desktop's file managers. A picture of each screen goes
// under the build tree's gui-shots.
#include "DesktopScreensStage.h"

#include "support/CLauncherRecorder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonObject>

#include <cstdio>

namespace {

class DesktopScreens : public DesktopScreensStage
{
protected:
    // The titles of the activity rows shown, sorted (entries of one minute
    // may come in either order); the running transfers above them (uploads
    // left from the run before) are no activities.
    QStringList activityTitles()
    {
        QStringList titles;
        for (const QString& row : m_Program.names(QStringLiteral("activityRow"))) {
            const QJsonObject values = m_Program.item(row, {QStringLiteral("title"), QStringLiteral("isTransfer")}).values;
            if (!values.value(QStringLiteral("isTransfer")).toBool())
                titles.append(values.value(QStringLiteral("title")).toString());
        }
        titles.sort();
        return titles;
    }
    // The first transfer row shown and its title; empty when none is.
    QString firstTransferRow(QString* title = nullptr)
    {
        for (const QString& row : m_Program.names(QStringLiteral("activityRow"))) {
            const QJsonObject values = m_Program.item(row, {QStringLiteral("title"), QStringLiteral("isTransfer")}).values;
            if (values.value(QStringLiteral("isTransfer")).toBool()) {
                if (title)
                    *title = values.value(QStringLiteral("title")).toString();
                return row;
            }
        }
        return QString();
    }
    // A whole number from the environment, or the default.
    static int environmentNumber(const char* name, int fallback)
    {
        bool ok = false;
        const int value = qEnvironmentVariableIntValue(name, &ok);
        return ok && value > 0 ? value : fallback;
    }

    // The Space's first message (its members) on the server: the Space has
    // been online, and no upload of it waits before a file's.
    bool firstMessageOnServer()
    {
        return m_Program.waitUntil([this] {
            for (const CApacheDav::CRequest& request : m_Stage.dav().requests()) {
                if (request.method == "MOVE" && request.path.contains(QLatin1String("/log/")) &&
                    request.status / 100 == 2)
                    return true;
            }
            return false;
        }, 120000);
    }
    // A file of 32 MiB in the folder, its bytes differing with the seed;
    // the time since it was written starts.
    void writeLargeFile(const QString& folder, const QString& name, int seed, QElapsedTimer& written)
    {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray block(1 << 20, '\0');
        for (int i = 0; i < 32; ++i) {
            for (int j = 0; j < block.size(); j += 64)
                block[j] = char(i * seed + j / 64);
            ASSERT_EQ(file.write(block), block.size());
        }
        file.close();
        written.start();
    }
    // The first transfer row once it shows (empty after two minutes, with a
    // picture of the screen under that name), its title, and the time since
    // the file was written, printed.
    QString waitForTransferRow(const QElapsedTimer& written, const QString& shot, QString* title, qint64* took)
    {
        QString row;
        if (!m_Program.waitUntil([&] { return !(row = firstTransferRow(title)).isEmpty(); }, 120000)) {
            m_Program.shot(shot);
            return QString();
        }
        *took = written.elapsed();
        std::printf("transfer row shown %lld ms after the file was written\n", static_cast<long long>(*took));
        return row;
    }

    // The chosen transfer row is an upload's: Pause and Resume are offered,
    // Cancel Transfer, which cannot act on an upload, is not.
    void expectUploadControls()
    {
        for (const char* button : {"pauseTransferButton", "resumeTransferButton"})
            EXPECT_TRUE(m_Program.waitUntil([&] { return m_Program.item(QLatin1String(button)).usable(); }, 10000))
                << button;
        const CDesktopProgram::CItem cancel = m_Program.item(QStringLiteral("cancelTransferButton"));
        EXPECT_FALSE(cancel.visible || cancel.enabled) << "Cancel Transfer offered on an upload";
    }

    // The desktop's tools (gio among them), first on the program's executable path.
    CLauncherRecorder m_Tools;
};

TEST_F(DesktopScreens, aSpaceMadeInTheWindowShowsItsFileWithVersionsAndTakesItBackFromTheTrash)
{
    // The folder icon is the one the build puts beside the program.
    ASSERT_TRUE(m_Tools.isValid());
    // A Space made from the window; its folder is where the settings say
    // the Spaces go.
    CWindowSpace space;
    if (!readyWithSpaceOnDav(QStringLiteral("Garden"), space))
        return;

    // The folder decoration (on by default): the icon in the folder's
    // ".directory" for KDE, and gio's custom icon for GNOME's file manager.
    const auto directoryText = [&] {
        QFile file(QDir(space.folder).filePath(QStringLiteral(".directory")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    EXPECT_TRUE(m_Program.waitUntil([&] { return directoryText().contains(QLatin1String("/folderLinux.png")); }))
        << directoryText().toStdString();
    EXPECT_TRUE(directoryText().startsWith(QLatin1String("[Desktop Entry]\nIcon="))) << directoryText().toStdString();
    const auto decorated = [&] {
        for (const CLauncherCall& call : m_Tools.calls(QStringLiteral("gio")))
            if (call.arguments.size() == 4 && call.arguments.at(0) == QLatin1String("set") &&
                QDir::cleanPath(call.arguments.at(1)) == QDir::cleanPath(space.folder) &&
                call.arguments.at(2) == QLatin1String("metadata::custom-icon") &&
                call.arguments.at(3).startsWith(QLatin1String("file:///")) &&
                call.arguments.at(3).endsWith(QLatin1String("/folderLinux.png")))
                return true;
        return false;
    };
    EXPECT_TRUE(m_Program.waitUntil(decorated, 30000));

    // A file copied in on disk comes into the file list.
    const QString fileName = QStringLiteral("notes.txt");
    ASSERT_TRUE(space.write(fileName, "sow the beans after the last frost\n"));
    ASSERT_TRUE(m_Program.click(space.row)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("openSpaceButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("fileListScreen"))) << m_Program.error().toStdString();
    QString fileRow;
    ASSERT_TRUE(waitForRow(QStringLiteral("fileRow"), fileName, &fileRow)) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("files"));
    // Nothing of the screen runs past the window's edge.
    const QRect screenRect = m_Program.item(QStringLiteral("fileListScreen")).rect;
    for (const char* name : {"fileSearchField", "trashViewButton", "openFileButton", "trashButton"}) {
        const QRect shown = m_Program.item(QLatin1String(name)).rect;
        EXPECT_TRUE(screenRect.contains(shown)) << name << " at " << shown.x() << "," << shown.y() << " "
                                                << shown.width() << "x" << shown.height();
    }

    // Its versions.
    ASSERT_TRUE(m_Program.click(fileRow)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("versionsButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("versionRow0"))) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("versions"));
    ASSERT_TRUE(m_Program.click(QStringLiteral("closeVersionsButton"))) << m_Program.error().toStdString();

    // Into the trash, after the question; the file leaves the folder.
    ASSERT_TRUE(m_Program.click(fileRow)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("trashButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForItem(QStringLiteral("choiceButton_9"))) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("trash-question"));
    ASSERT_TRUE(m_Program.click(QStringLiteral("choiceButton_9"))) << m_Program.error().toStdString();
    ASSERT_TRUE(waitForNoRow(QStringLiteral("fileRow"), fileName)) << m_Program.error().toStdString();
    EXPECT_TRUE(m_Program.waitUntil([&] { return !QFile::exists(QDir(space.folder).filePath(fileName)); }));

    // The trash shows it; restored, it is back in the folder and the list.
    ASSERT_TRUE(m_Program.click(QStringLiteral("trashViewButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(waitForRow(QStringLiteral("fileRow"), fileName, &fileRow)) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("trash"));
    ASSERT_TRUE(m_Program.click(fileRow)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("restoreButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(waitForNoRow(QStringLiteral("fileRow"), fileName)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitUntil([&] { return QFile::exists(QDir(space.folder).filePath(fileName)); }))
        << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("trashViewButton"))) << m_Program.error().toStdString();
    ASSERT_TRUE(waitForRow(QStringLiteral("fileRow"), fileName)) << m_Program.error().toStdString();
    m_Program.shot(QStringLiteral("restored"));

    expectNoQmlErrors();
    ASSERT_TRUE(m_Program.stop()) << m_Program.error().toStdString();

    // Started again, the program logs in by itself and shows the Space and
    // its file as they were.
    ASSERT_TRUE(m_Program.start()) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitForScreen(QStringLiteral("spaces"), 180000)) << m_Program.error().toStdString();
    if (!waitForRow(QStringLiteral("spaceRow"), space.name, &space.row)) {
        m_Program.shot(QStringLiteral("restart-no-space"));
        FAIL() << "no Space after the restart; " << m_Program.output().right(30000).toStdString();
    }
    m_Program.shot(QStringLiteral("restarted"));
    ASSERT_TRUE(m_Program.click(space.row)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("openSpaceButton"))) << m_Program.error().toStdString();
    EXPECT_TRUE(waitForRow(QStringLiteral("fileRow"), fileName)) << m_Program.error().toStdString();
    expectNoQmlErrors();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

// After a restart the activities opened at once show the Space's entries
// within moments, saying meanwhile that they load and never that nothing
// happened. Restarts: KL_GUI_RESTARTS (4 by default, so that the entry stays
// well inside its time on a loaded machine; 10 take about 130 s here); the
// time allowed from the click to the entries: KL_GUI_ACTIVITIES_WITHIN_MS
// (6000 ms by default: 2 s is asked for, and a loaded machine runs the
// program three times slower). The times are printed.
TEST_F(DesktopScreens, activitiesOpenedAtOnceAfterEachRestartShowTheEntries)
{
    CWindowSpace space;
    if (!readyWithSpaceOnDav(QStringLiteral("Garden"), space))
        return;
    for (const char* name : {"beans.txt", "peas.txt", "leeks.txt", "chard.txt"})
        ASSERT_TRUE(space.write(QLatin1String(name), "sown in rows\n")) << name;
    // The entries as the running program lists them once the four files are in.
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_activities"))) << m_Program.error().toStdString();
    QStringList entries;
    ASSERT_TRUE(m_Program.waitUntil([&] {
        entries = activityTitles();
        return entries.join(QLatin1Char('\n')).contains(QLatin1String("4 files"));
    }, 120000)) << "the activities do not show the four files: " << entries.join(QLatin1String(" | ")).toStdString();
    m_Program.shot(QStringLiteral("activities-before-restart"));
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_spaces"))) << m_Program.error().toStdString();

    const int restarts = environmentNumber("KL_GUI_RESTARTS", 4);
    const int within = environmentNumber("KL_GUI_ACTIVITIES_WITHIN_MS", 6000);
    QStringList times;
    for (int restart = 1; restart <= restarts; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.start()) << m_Program.error().toStdString();
        ASSERT_TRUE(m_Program.click(QStringLiteral("nav_activities"), 180000)) << m_Program.error().toStdString();
        QElapsedTimer clicked;
        clicked.start();
        bool emptySaid = false;
        bool loadingSaid = false;
        QStringList shown;
        // The entries were there when the look that found them began: each
        // look asks the program several times, which takes its own while.
        qint64 took = 0;
        const bool listed = m_Program.waitUntil([&] {
            const qint64 lookBegan = clicked.elapsed();
            shown = activityTitles();
            emptySaid = emptySaid || m_Program.item(QStringLiteral("noActivitiesText")).visible;
            loadingSaid = loadingSaid || m_Program.item(QStringLiteral("activitiesLoadingText")).visible;
            took = lookBegan;
            return emptySaid || shown == entries;
        }, 60000);
        times.append(QString::number(took));
        m_Program.shot(QStringLiteral("activities-restart-%1").arg(restart));
        EXPECT_FALSE(emptySaid) << "\"Nothing happened in this interval.\" while the Space has activity";
        ASSERT_TRUE(listed && !emptySaid) << "shown: " << shown.join(QLatin1String(" | ")).toStdString();
        EXPECT_LE(took, within) << "the entries came " << took << " ms after the click (loading shown: "
                                << loadingSaid << ")";
    }
    std::printf("activities listed after each restart (ms): %s\n", qPrintable(times.join(QLatin1Char(' '))));
    expectCleanLog();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

// A 32 MiB file whose upload the server refuses (its folders take no new
// file): the upload is queued and waits to be tried again. It shows among the
// transfers of the activities with the controls of an upload, stays while it
// waits, and goes once the server takes the file. The time from the file's
// writing to the row is printed (most of it the reading and encrypting
// before the upload is queued).
TEST_F(DesktopScreens, anUploadItsServerRefusesShowsAsATransferWithItsControlsUntilItEnds)
{
    CWindowSpace space;
    if (!readyWithSpaceOnDav(QStringLiteral("Orchard"), space))
        return;
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_activities"))) << m_Program.error().toStdString();
    // The Space's first message (its members) on the server first: refused,
    // it would hold back every later one, and with it the file's upload.
    ASSERT_TRUE(firstMessageOnServer()) << "the Space's first message did not reach the server";
    // The server's folders read-only for the serving user: every PUT fails.
    const auto serverFolders = [this](QFile::Permissions permissions) {
        QDirIterator it(m_Stage.dav().root(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        bool all = QFile::setPermissions(m_Stage.dav().root(), permissions);
        while (it.hasNext())
            all = QFile::setPermissions(it.next(), permissions) && all;
        return all;
    };
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(serverFolders(readOnly));
    QElapsedTimer written;
    writeLargeFile(space.folder, QStringLiteral("harvest.bin"), 31, written);
    ASSERT_FALSE(HasFatalFailure());
    QString title;
    qint64 took = 0;
    const QString row = waitForTransferRow(written, QStringLiteral("activities-no-upload"), &title, &took);
    ASSERT_FALSE(row.isEmpty()) << "no transfer row while the server refuses the upload; "
                                << m_Program.output().right(60000).toStdString();
    EXPECT_EQ(title, QStringLiteral("1 file uploading."));
    ASSERT_TRUE(m_Program.click(row)) << m_Program.error().toStdString();
    expectUploadControls();
    m_Program.shot(QStringLiteral("activities-upload-refused"));
    // Refused at least once and waiting for the next try: still shown.
    ASSERT_TRUE(m_Program.waitUntil([this] {
        for (const CApacheDav::CRequest& request : m_Stage.dav().requests()) {
            if (request.method == "PUT" && request.path.contains(QLatin1String("/data/")) && request.status >= 400)
                return true;
        }
        return false;
    }, 60000)) << "the server did not refuse the upload";
    EXPECT_FALSE(firstTransferRow().isEmpty());

    ASSERT_TRUE(serverFolders(readOnly | QFile::WriteOwner));
    EXPECT_TRUE(m_Program.waitUntil([&] { return firstTransferRow().isEmpty(); }, 180000))
        << "the upload did not end once the server took files again";
    m_Program.shot(QStringLiteral("activities-upload-done"));
    expectCleanLog();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

// A 32 MiB file written while the Space's server is stopped, the Space
// offline: its upload is queued to wait for the server and shows among the
// transfers with its progress and its Pause and Resume (no Cancel Transfer,
// which acts on downloads only). Paused, it stays when the server is back,
// while the Space is online again; resumed, it goes. The time from the
// file's writing to the row is printed. Before any upload is queued, the
// watcher waits 2 s for the folder to settle and the message builder until
// the file's event is 3 s old, looking every 2 s: about 8 s in this build, as
// for a server that answers. The time allowed is KL_GUI_UPLOAD_ROW_WITHIN_MS
// (15000 ms by default, for a loaded machine).
TEST_F(DesktopScreens, anUploadHeldByAStoppedServerShowsAsATransferAndGoesWhenTheServerIsBack)
{
    CWindowSpace space;
    if (!readyWithSpaceOnDav(QStringLiteral("Orchard"), space))
        return;
    ASSERT_TRUE(firstMessageOnServer()) << "the Space's first message did not reach the server";
    // The blobs the server took since the log's mark.
    const auto blobsTaken = [this] {
        int puts = 0;
        for (const CApacheDav::CRequest& request : m_Stage.dav().requests()) {
            if (request.method == "PUT" && request.path.contains(QLatin1String("/data/")) && request.status / 100 == 2)
                ++puts;
        }
        return puts;
    };

    // The server stopped: the Space's row says it waits for it.
    m_Stage.dav().stop();
    const auto spaceState = [&] { return text(space.row, QStringLiteral("syncState")); };
    ASSERT_TRUE(m_Program.waitUntil([&] { return spaceState() == QLatin1String("pending"); }, 180000))
        << "the Space did not go offline: " << spaceState().toStdString();
    m_Program.shot(QStringLiteral("spaces-server-stopped"));
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_activities"))) << m_Program.error().toStdString();
    ASSERT_TRUE(firstTransferRow().isEmpty());
    QElapsedTimer written;
    writeLargeFile(space.folder, QStringLiteral("windfall.bin"), 17, written);
    ASSERT_FALSE(HasFatalFailure());
    QString title;
    qint64 took = 0;
    QString row = waitForTransferRow(written, QStringLiteral("activities-no-held-upload"), &title, &took);
    ASSERT_FALSE(row.isEmpty()) << "no transfer row while the server is stopped; "
                                << m_Program.output().right(60000).toStdString();
    EXPECT_LE(took, environmentNumber("KL_GUI_UPLOAD_ROW_WITHIN_MS", 15000));
    EXPECT_EQ(title, QStringLiteral("1 file uploading."));
    EXPECT_EQ(text(row, QStringLiteral("details")), space.name + QStringLiteral(" \u00B7 Offline"));
    ASSERT_TRUE(m_Program.click(row)) << m_Program.error().toStdString();
    expectUploadControls();
    m_Program.shot(QStringLiteral("activities-upload-held"));

    // Paused, then the server back where it was: the Space reads its log
    // there again, and the upload waits for its resumption.
    ASSERT_TRUE(m_Program.click(QStringLiteral("pauseTransferButton"))) << m_Program.error().toStdString();
    m_Stage.dav().markLog();
    ASSERT_TRUE(m_Stage.dav().restart()) << m_Stage.dav().error().toStdString();
    ASSERT_TRUE(m_Program.waitUntil([this] {
        for (const CApacheDav::CRequest& request : m_Stage.dav().requests()) {
            if (request.path.contains(QLatin1String("/log/")))
                return true;
        }
        return false;
    }, 180000)) << "the Space did not read its log on the server again";
    EXPECT_EQ(blobsTaken(), 0) << "the paused upload went";
    ASSERT_TRUE(m_Program.waitUntil([&] { return !(row = firstTransferRow(&title)).isEmpty(); }, 10000))
        << "the paused upload left the transfers";
    m_Program.shot(QStringLiteral("activities-upload-paused"));
    // A paused upload holds only itself: the Space is online again while
    // the upload waits, and its row says no longer that the Space is
    // offline.
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_spaces"))) << m_Program.error().toStdString();
    EXPECT_TRUE(m_Program.waitUntil([&] { return spaceState() == QLatin1String("synced"); }, 120000))
        << "the Space stays offline while its upload is paused: " << spaceState().toStdString();
    m_Program.shot(QStringLiteral("spaces-upload-paused"));
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_activities"))) << m_Program.error().toStdString();
    QString details;
    EXPECT_TRUE(m_Program.waitUntil([&] {
        row = firstTransferRow(&title);
        return !row.isEmpty() && (details = text(row, QStringLiteral("details"))) == space.name;
    }, 30000)) << "the paused upload's row: \"" << title.toStdString() << "\", \"" << details.toStdString() << '"';
    EXPECT_EQ(blobsTaken(), 0) << "the paused upload went";
    m_Program.shot(QStringLiteral("activities-upload-paused-online"));

    ASSERT_TRUE(m_Program.click(row)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("resumeTransferButton"))) << m_Program.error().toStdString();
    EXPECT_TRUE(m_Program.waitUntil([&] { return firstTransferRow().isEmpty(); }, 180000))
        << "the upload did not end once it was resumed";
    EXPECT_EQ(blobsTaken(), 1) << "the file's blob did not reach the server once";
    m_Program.shot(QStringLiteral("activities-held-upload-done"));
    // The Space is online again.
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_spaces"))) << m_Program.error().toStdString();
    EXPECT_TRUE(m_Program.waitUntil([&] { return spaceState() == QLatin1String("synced"); }, 60000))
        << "the Space stays offline: " << spaceState().toStdString();
    m_Program.shot(QStringLiteral("spaces-server-back"));
    expectCleanLog();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

// A Space deleted in the window while its activities are listed: its rows
// leave the activities at once, without a restart or another look, and the
// log shows no assertion. The time from the Space's row leaving the Spaces to
// its activities leaving the list is printed.
TEST_F(DesktopScreens, aDeletedSpacesActivitiesLeaveTheListAtOnce)
{
    CWindowSpace space;
    if (!readyWithSpaceOnDav(QStringLiteral("Meadow"), space))
        return;
    ASSERT_TRUE(space.write(QStringLiteral("clover.txt"), "three leaves\n"));
    // The activity rows that name the Space.
    const auto rowsOfSpace = [&]() {
        QStringList rows;
        for (const QString& row : m_Program.names(QStringLiteral("activityRow"))) {
            const QJsonObject values = m_Program.item(row, {QStringLiteral("details")}).values;
            if (values.value(QStringLiteral("details")).toString().startsWith(space.name))
                rows.append(row);
        }
        return rows;
    };
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_activities"))) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.waitUntil([&] { return activityTitles().join(QLatin1Char('\n')).contains(
                                                     QLatin1String("added 1 file")); }, 120000))
        << activityTitles().join(QLatin1String(" | ")).toStdString();
    ASSERT_FALSE(rowsOfSpace().isEmpty());
    m_Program.shot(QStringLiteral("activities-before-delete"));

    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_spaces"))) << m_Program.error().toStdString();
    ASSERT_TRUE(waitForRow(QStringLiteral("spaceRow"), space.name, &space.row)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(space.row)) << m_Program.error().toStdString();
    ASSERT_TRUE(m_Program.click(QStringLiteral("deleteSpaceButton"))) << m_Program.error().toStdString();
    // The question, then the one that asks again.
    for (const char* answer : {"Delete On Server", "Delete Space on Server"}) {
        QString button;
        QStringList answers;
        ASSERT_TRUE(m_Program.waitUntil([&] {
            answers.clear();
            for (const QString& shown : m_Program.names(QStringLiteral("choiceButton_"))) {
                answers.append(text(shown));
                if (answers.last() == QLatin1String(answer) && m_Program.item(shown).visible)
                    button = shown;
            }
            return !button.isEmpty();
        })) << "no \"" << answer << "\" among the answers: " << answers.join(QLatin1String(" | ")).toStdString();
        // An answer taken makes its question go at once. On a loaded X
        // server a click on a question that had just come up was seen lost
        // (the question still there two minutes later, the program having
        // heard nothing): a question still shown ten seconds after the
        // click did not get it, and is clicked again.
        bool taken = false;
        for (int attempt = 0; attempt < 3 && !taken; ++attempt) {
            ASSERT_TRUE(m_Program.click(button)) << m_Program.error().toStdString();
            taken = m_Program.waitUntil([&] { return !m_Program.item(button).visible; }, 10000);
            if (!taken)
                std::fprintf(stderr, "\"%s\" still shown 10 s after the click\n", answer);
        }
        ASSERT_TRUE(taken) << "\"" << answer << "\" did not take three clicks";
    }
    ASSERT_TRUE(waitForNoRow(QStringLiteral("spaceRow"), space.name)) << m_Program.error().toStdString();
    QElapsedTimer deleted;
    deleted.start();
    ASSERT_TRUE(m_Program.click(QStringLiteral("nav_activities"))) << m_Program.error().toStdString();
    QStringList left;
    EXPECT_TRUE(m_Program.waitUntil([&] { return (left = rowsOfSpace()).isEmpty(); }, 10000))
        << "rows of the deleted Space still shown: " << left.join(QLatin1Char(' ')).toStdString();
    std::printf("the deleted Space's activities left the list %lld ms after its row left the Spaces\n",
                static_cast<long long>(deleted.elapsed()));
    m_Program.shot(QStringLiteral("activities-after-delete"));
    expectCleanLog();
    EXPECT_TRUE(m_Program.stop()) << m_Program.error().toStdString();
}

} // namespace
