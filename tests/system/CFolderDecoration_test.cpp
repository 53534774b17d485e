#include "kernel/CSettings.h"
#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"
#include "support/EventWait.h"
#include "support/CTestSettings.h"
#include "system/CFolderDecoration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class CFolderDecorationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Tools.isValid());
        m_OldPath = qgetenv("PATH");
        ASSERT_TRUE(m_Settings.writeProgramFile(QStringLiteral("folderLinux.png"), "png"));
        ASSERT_TRUE(QDir().mkpath(folder()));
        CFolderDecoration::setToolTimeout(5000);
        // Each test as a process of its own.
        CFolderDecoration::forgetMissingToolNotice();
    }
    void TearDown() override
    {
        qputenv("PATH", m_OldPath);
        CFolderDecoration::setToolTimeout(30000);
        CSettings::instance()->removeSetting(CSetting::EnableFolderDecoration);
    }

    QString toolFile(const QString& name) const { return m_Tools.folder() + QLatin1Char('/') + name; }
    QString folder() { return m_Settings.home().filePath(QStringLiteral("Space")); }
    QString directoryFile() { return folder() + QStringLiteral("/.directory"); }
    QString icon() const { return m_Settings.programFolder() + QStringLiteral("/folderLinux.png"); }
    QString iconUrl() const { return QUrl::fromLocalFile(icon()).toString(); }

    // Each call of the gvfs tools as "tool [argument] [argument]...".
    static QStringList lines(const QList<CLauncherCall>& calls)
    {
        QStringList lines;
        for (const CLauncherCall& call : calls) {
            QString line = call.tool;
            for (const QString& argument : call.arguments)
                line += QStringLiteral(" [%1]").arg(argument);
            lines << line;
        }
        return lines;
    }
    QStringList calls(const QString& tool = QString()) const { return lines(m_Tools.calls(tool)); }
    // The setter runs detached: wait for its calls to arrive.
    QStringList waitForCalls(const QString& tool, int count) const { return lines(m_Tools.waitForCalls(count, tool)); }

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Dates the file back to 2020, so that a rewrite shows.
    static bool backdate(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadWrite) &&
               f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime);
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    CTestSettings m_Settings;
    // Stand-ins for the gvfs tools, first on the executable path.
    CLauncherRecorder m_Tools;
    QByteArray m_OldPath;
};

TEST_F(CFolderDecorationTest, decoratesANewFolderForBothDesktops)
{
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
    EXPECT_EQ(read(directoryFile()), QByteArray("[Desktop Entry]\nIcon=") + icon().toUtf8() + "\n");

    // Two checks waited for, and the detached clear and set (which come in
    // whenever their process gets to it).
    const QStringList gio = waitForCalls(QStringLiteral("gio"), 4);
    const QString check = QStringLiteral("gio [info] [-a] [metadata::custom-icon] [%1]").arg(folder());
    EXPECT_EQ(gio.filter(QStringLiteral("gio [info]")), QStringList({check, check}));
    const QString cleared = QStringLiteral("gio [set] [-t] [unset] [%1] [metadata::custom-icon]").arg(folder());
    const QString decorated = QStringLiteral("gio [set] [%1] [metadata::custom-icon] [%2]").arg(folder(), iconUrl());
    const QStringList setter = gio.filter(QStringLiteral("gio [set]"));
    EXPECT_EQ(QSet<QString>(setter.begin(), setter.end()), QSet<QString>({cleared, decorated}));
    EXPECT_TRUE(calls(QStringLiteral("gvfs-info")).isEmpty());
    EXPECT_TRUE(calls(QStringLiteral("gvfs-set-attribute")).isEmpty());
    // The clear first, waited for as the first set of the process (to learn
    // whether gio can keep metadata here); then the set, detached.
    EXPECT_EQ(log.containing(QStringLiteral("starting gio (set, -t, unset")).size(), 1);
    const QList<CCapturedRecord> starts = log.containing(QStringLiteral("starting detached"));
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(starts.at(0).message.contains(iconUrl()));

    // Decorated for both, the next start leaves the folder alone.
    write(toolFile(QStringLiteral("gio.out")), "attributes:\n  metadata::custom-icon: " + iconUrl().toUtf8() + "\n");
    const int before = calls(QStringLiteral("gio")).size();
    ASSERT_TRUE(backdate(directoryFile()));
    CFolderDecoration::forgetMissingToolNotice();
    ASSERT_TRUE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
    EXPECT_EQ(QFileInfo(directoryFile()).lastModified().toUTC().date().year(), 2020);
    EXPECT_EQ(calls(QStringLiteral("gio")).mid(before),
              QStringList({QStringLiteral("gio [info] [-a] [metadata::custom-icon] [%1]").arg(folder())}));
}

// Where gio cannot keep metadata (no gvfs metadata daemon) it fails every
// set with a line on its standard error: the first set of the process is
// waited for and its failure said once in the log; after it the GNOME part
// is left out, and a folder whose ".directory" holds the icon is not
// written again.
TEST_F(CFolderDecorationTest, whereGioCannotKeepMetadataItIsTriedOnceAndDotDirectoryIsNotRewritten)
{
    // As gio answers there: no such attribute, and every set fails.
    write(toolFile(QStringLiteral("gio.out")), "attributes:\n");
    write(toolFile(QStringLiteral("gio.exit")), "1");
    write(toolFile(QStringLiteral("gio.err")), "gio: Setting attribute metadata::custom-icon not supported\n");
    write(directoryFile(), QByteArray("[Desktop Entry]\nIcon=") + icon().toUtf8() + "\n");
    ASSERT_TRUE(backdate(directoryFile()));
    const QString second = m_Settings.home().filePath(QStringLiteral("Second"));
    ASSERT_TRUE(QDir().mkpath(second));
    CLogCapture log(CLog::LL_Debug);
    for (const QString& space : {folder(), second, folder()})
        EXPECT_TRUE(CFolderDecoration().setDecoration(CPath(space), CFolderDecoration::DT_Space));
    EXPECT_EQ(log.containing(QStringLiteral("gio cannot keep folder icons here")).size(), 1);
    EXPECT_EQ(calls(QStringLiteral("gio")).filter(QStringLiteral("gio [set]")).size(), 1);
    EXPECT_TRUE(log.containing(QStringLiteral("starting detached")).isEmpty());
    EXPECT_EQ(QFileInfo(directoryFile()).lastModified().toUTC().date().year(), 2020);
    EXPECT_EQ(read(second + QStringLiteral("/.directory")), QByteArray("[Desktop Entry]\nIcon=") + icon().toUtf8() + "\n");
}

// Where gio is missing the older gvfs tools still do the GNOME part, with
// their own arguments.
TEST_F(CFolderDecorationTest, theOlderGvfsToolsServeWhereGioIsMissing)
{
    ASSERT_TRUE(m_Tools.remove(QStringLiteral("gio")));
    qputenv("PATH", QFile::encodeName(m_Tools.folder()));
    ASSERT_TRUE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
    const QStringList setter = waitForCalls(QStringLiteral("gvfs-set-attribute"), 2);
    const QString cleared = QStringLiteral("gvfs-set-attribute [%1] [metadata::custom-icon] []").arg(folder());
    const QString decorated =
        QStringLiteral("gvfs-set-attribute [%1] [metadata::custom-icon] [%2]").arg(folder(), iconUrl());
    EXPECT_EQ(QSet<QString>(setter.begin(), setter.end()), QSet<QString>({cleared, decorated}));
    EXPECT_EQ(calls(QStringLiteral("gvfs-info")),
              QStringList({QStringLiteral("gvfs-info [-a] [metadata::custom-icon] [%1]").arg(folder()),
                           QStringLiteral("gvfs-info [-a] [metadata::custom-icon] [%1]").arg(folder())}));
}

TEST_F(CFolderDecorationTest, typesWithoutAnIconAreRefusedSilently)
{
    CLogCapture log(CLog::LL_Debug);
    for (int type : {0, 6}) {
        EXPECT_FALSE(CFolderDecoration().setDecoration(CPath(folder()),
                                                       static_cast<CFolderDecoration::_DecorationType_>(type)));
    }
    EXPECT_TRUE(log.records().isEmpty());
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(CFolderDecorationTest, resettingAMissingPathStartsNothing)
{
    CLogCapture log(CLog::LL_Debug);
    EXPECT_TRUE(CFolderDecoration().resetDecoration(CPath(folder() + QStringLiteral("/missing"))));
    EXPECT_TRUE(log.containing(QStringLiteral("starting")).isEmpty());
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(CFolderDecorationTest, disabledDecorationTouchesNothingButResetStillWorks)
{
    CSettings::instance()->setSetting(CSetting::EnableFolderDecoration, false);
    EXPECT_TRUE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
    EXPECT_FALSE(QFile::exists(directoryFile()));
    EXPECT_TRUE(calls().isEmpty());

    write(directoryFile(), "[Desktop Entry]\nIcon=/x.png\n");
    EXPECT_TRUE(CFolderDecoration().resetDecoration(CPath(folder())));
    EXPECT_FALSE(QFile::exists(directoryFile()));
}

// A missing icon is one fault of the installation: told once however many
// Spaces ask for it at however many phase tasks, told anew when it goes
// missing again after it was back.
TEST_F(CFolderDecorationTest, aMissingIconIsReportedOnce)
{
    const QString other = m_Settings.home().filePath(QStringLiteral("Other Space"));
    ASSERT_TRUE(QDir().mkpath(other));
    const QString text = QStringLiteral("Space Icon does not exist -> cannot decorate");
    QFile::remove(icon());
    CLogCapture log(CLog::LL_Debug);
    for (int run = 0; run < 2; ++run) {
        EXPECT_FALSE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
        EXPECT_FALSE(CFolderDecoration().setDecoration(CPath(other), CFolderDecoration::DT_Space));
    }
    ASSERT_EQ(log.containing(text).size(), 1);
    EXPECT_TRUE(log.containing(text).first().line.contains(QStringLiteral("[Warning]")));
    EXPECT_TRUE(log.withTag(QStringLiteral("[Critical]")).isEmpty());
    EXPECT_FALSE(QFile::exists(directoryFile()));
    EXPECT_FALSE(QFile::exists(other + QStringLiteral("/.directory")));

    ASSERT_TRUE(m_Settings.writeProgramFile(QStringLiteral("folderLinux.png"), "png"));
    EXPECT_TRUE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
    EXPECT_EQ(read(directoryFile()), QByteArray("[Desktop Entry]\nIcon=") + icon().toUtf8() + "\n");
    QFile::remove(icon());
    EXPECT_FALSE(CFolderDecoration().setDecoration(CPath(other), CFolderDecoration::DT_Space));
    EXPECT_FALSE(CFolderDecoration().setDecoration(CPath(other), CFolderDecoration::DT_Space));
    EXPECT_EQ(log.containing(text).size(), 2);
}

TEST_F(CFolderDecorationTest, theUsersOwnSettingsInDotDirectoryStay)
{
    const QByteArray own = "[Desktop Entry]\nIcon=/old/own.png\n\n[Settings]\nHiddenFilesShown=true\n";
    write(directoryFile(), own);
    ASSERT_TRUE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
    EXPECT_EQ(read(directoryFile()),
              QByteArray("[Desktop Entry]\nIcon=") + icon().toUtf8() + "\n\n[Settings]\nHiddenFilesShown=true\n");
    EXPECT_TRUE(CFolderDecoration().isDecorated(CPath(folder()), CFolderDecoration::DT_Space));

    ASSERT_TRUE(CFolderDecoration().resetDecoration(CPath(folder())));
    EXPECT_EQ(read(directoryFile()), QByteArray("[Settings]\nHiddenFilesShown=true\n"));
    EXPECT_FALSE(CFolderDecoration().isDecorated(CPath(folder()), CFolderDecoration::DT_Space));

    // View settings without an icon get ours added, and nothing else changes.
    write(directoryFile(), "[Settings]\nSortRole=date\n");
    ASSERT_TRUE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
    EXPECT_EQ(read(directoryFile()),
              QByteArray("[Desktop Entry]\nIcon=") + icon().toUtf8() + "\n[Settings]\nSortRole=date\n");
}

TEST_F(CFolderDecorationTest, resetTakesOurGroupAlongWhenNothingElseIsInIt)
{
    const struct {
        const char* before;
        const char* after;  // nullptr: the file is removed
    } cases[] = {
        {"[Desktop Entry]\nIcon=/x.png\n", nullptr},
        {"[Desktop Entry]\nIcon=/x.png\n\n", nullptr},
        {"\n[Desktop Entry]\nIcon=/x.png\n[Empty]\n", nullptr},  // only empty groups were left
        {"[Desktop Entry]\nIcon=/x.png\n\n[Settings]\nHiddenFilesShown=true\n", "[Settings]\nHiddenFilesShown=true\n"},
        {"[Settings]\nSortRole=date\n\n[Desktop Entry]\nIcon=/x.png\n", "[Settings]\nSortRole=date\n"},
        {"[A]\nk=1\n[Desktop Entry]\nIcon=/x.png\n\n[B]\nk=2\n", "[A]\nk=1\n[B]\nk=2\n"},
        // Other keys of the group keep it.
        {"[Desktop Entry]\nIcon=/x.png\nComment=mine\n", "[Desktop Entry]\nComment=mine\n"},
        {"[Desktop Entry]\nComment=mine\nIcon = /x.png\n[Settings]\nSortRole=date\n",
         "[Desktop Entry]\nComment=mine\n[Settings]\nSortRole=date\n"},
        // An Icon key of another group is not ours.
        {"[Desktop Entry]\nIcon=/x.png\n[Other]\nIcon=/y.png\n", "[Other]\nIcon=/y.png\n"},
    };
    for (const auto& c : cases) {
        write(directoryFile(), c.before);
        ASSERT_TRUE(CFolderDecoration().resetDecoration(CPath(folder()))) << c.before;
        if (c.after)
            EXPECT_EQ(read(directoryFile()), QByteArray(c.after)) << c.before;
        else
            EXPECT_FALSE(QFile::exists(directoryFile())) << c.before;
    }
}

TEST_F(CFolderDecorationTest, theGnomeAnswerDecidesTogetherWithDotDirectory)
{
    CFolderDecoration decoration;
    write(directoryFile(), "[Desktop Entry]\nIcon=/x.png\n");
    const struct {
        const char* output;
        bool hang;
        bool decorated;
    } cases[] = {
        {"", false, true},  // the tool printed nothing: ".directory" decides
        {"attributes:\n  metadata::custom-icon: file:///x.png\n", false, true},
        {"attributes:\n", false, false},
        {"", true, false},  // no answer in time
    };
    for (const auto& c : cases) {
        // Only the hanging tool gets a short time-out; the others must answer
        // however busy the machine is.
        CFolderDecoration::setToolTimeout(c.hang ? 300 : 30000);
        write(toolFile(QStringLiteral("gio.out")), c.output);
        if (c.hang)
            write(toolFile(QStringLiteral("gio.hang")), "");
        EXPECT_EQ(decoration.isDecorated(CPath(folder()), CFolderDecoration::DT_Space), c.decorated) << c.output;
        QFile::remove(toolFile(QStringLiteral("gio.hang")));
    }
    CFolderDecoration::setToolTimeout(30000);
    // Reported by GNOME but without ".directory": only the attribute is cleared.
    QFile::remove(directoryFile());
    write(toolFile(QStringLiteral("gio.out")), "metadata::custom-icon: file:///x.png");
    EXPECT_FALSE(decoration.isDecorated(CPath(folder()), CFolderDecoration::DT_Space));
    const int before = calls(QStringLiteral("gio")).size();
    EXPECT_TRUE(decoration.resetDecoration(CPath(folder())));
    // The check, then the detached clear.
    const QStringList after = waitForCalls(QStringLiteral("gio"), before + 2);
    EXPECT_EQ(after.value(before + 1),
              QStringLiteral("gio [set] [-t] [unset] [%1] [metadata::custom-icon]").arg(folder()));
}

// Without any GNOME tool KDE is still decorated, and the lack is said once
// for the process, not once per Space folder.
TEST_F(CFolderDecorationTest, withoutAnyGnomeToolKdeIsStillDecoratedAndTheLackIsSaidOnce)
{
    for (const char* tool : {"gio", "gvfs-info", "gvfs-set-attribute"})
        ASSERT_TRUE(m_Tools.remove(QString::fromLatin1(tool)));
    qputenv("PATH", QFile::encodeName(m_Tools.folder()));
    CFolderDecoration::forgetMissingToolNotice();
    CLogCapture log(CLog::LL_Debug);
    const QString second = m_Settings.home().filePath(QStringLiteral("Second"));
    ASSERT_TRUE(QDir().mkpath(second));
    for (const QString& space : {folder(), second, folder()})
        EXPECT_TRUE(CFolderDecoration().setDecoration(CPath(space), CFolderDecoration::DT_Space));
    EXPECT_EQ(read(directoryFile()), QByteArray("[Desktop Entry]\nIcon=") + icon().toUtf8() + "\n");
    EXPECT_EQ(log.containing(QStringLiteral("neither gio nor gvfs-set-attribute found")).size(), 1);
    EXPECT_TRUE(log.containing(QStringLiteral("cannot start")).isEmpty());
    EXPECT_TRUE(log.containing(QStringLiteral("starting")).isEmpty());
}

// The real gio of the machine (package libglib2.0-bin): the program starts
// it with "set" and nothing fails to start; where gio can keep metadata
// (gvfs with its metadata daemon), the icon is read back with "gio info".
TEST_F(CFolderDecorationTest, theRealGioSetsTheIconWhereItCanKeepMetadata)
{
    ASSERT_TRUE(m_Tools.remove(QStringLiteral("gio")));
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed (package libglib2.0-bin)";
    CLogCapture log(CLog::LL_Debug);
    ASSERT_TRUE(CFolderDecoration().setDecoration(CPath(folder()), CFolderDecoration::DT_Space));
    EXPECT_TRUE(log.containing(QStringLiteral("cannot start")).isEmpty());
    // Whatever gio can do here, the KDE part is there and gio's complaints
    // come at most once, in the log.
    EXPECT_EQ(read(directoryFile()), QByteArray("[Desktop Entry]\nIcon=") + icon().toUtf8() + "\n");
    EXPECT_LE(log.containing(QStringLiteral("gio cannot keep folder icons here")).size(), 1);
    EXPECT_TRUE(calls(QStringLiteral("gvfs-set-attribute")).isEmpty());

    // What gio makes of a set here, on a folder of its own.
    const QString probe = m_Settings.home().filePath(QStringLiteral("Probe"));
    ASSERT_TRUE(QDir().mkpath(probe));
    QProcess set;
    set.start(gio, {QStringLiteral("set"), probe, QStringLiteral("metadata::custom-icon"), iconUrl()});
    ASSERT_TRUE(set.waitForFinished(30000));
    if (set.exitCode() != 0)
        GTEST_SKIP() << "gio cannot keep metadata on this machine (no gvfs metadata daemon): "
                     << QString::fromLocal8Bit(set.readAllStandardError()).trimmed().toStdString();
    const auto iconOf = [&gio](const QString& path) {
        QProcess info;
        info.start(gio, {QStringLiteral("info"), QStringLiteral("-a"), QStringLiteral("metadata::custom-icon"), path});
        info.waitForFinished(30000);
        return QString::fromLocal8Bit(info.readAllStandardOutput());
    };
    ASSERT_TRUE(iconOf(probe).contains(iconUrl()));
    // The program's own detached set lands as well.
    EXPECT_TRUE(serveEventsUntil([&] { return iconOf(folder()).contains(iconUrl()); }, 20000, 200));
}

TEST_F(CFolderDecorationTest, folderNamesReachTheToolsAsOneArgument)
{
    const QString odd = m_Settings.home().filePath(QStringLiteral("a b;$(touch pwned) 'q\""));
    ASSERT_TRUE(QDir().mkpath(odd));
    ASSERT_TRUE(CFolderDecoration().setDecoration(CPath(odd), CFolderDecoration::DT_Space));
    EXPECT_EQ(calls(QStringLiteral("gio")).first(),
              QStringLiteral("gio [info] [-a] [metadata::custom-icon] [%1]").arg(odd));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
    EXPECT_FALSE(QFile::exists(m_Settings.home().filePath(QStringLiteral("pwned"))));
}

} // namespace
