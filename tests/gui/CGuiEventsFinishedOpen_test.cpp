// What the triggers do once their moment comes, through the recording
// launcher: an exported copy opens read-only with the follow-up its
// Space's read confirmation asks for (the open time once, the "Confirm
// read" question, or nothing), a file back in its folder opens once in the
// last way asked for, and the reveal trigger shows each path in turn. And
// the manager as the process holds it.
#include "CConfirmReadWorld.h"

#include "gui/CDialogManagerHolder.h"
#include "gui/CGuiEventsFinishedTriggerManager.h"
#include "kernel/CSwitchBoard.h"

#include "support/CLauncherRecorder.h"
#include "support/CLogCapture.h"

#include <QSignalSpy>
#include <QUrl>

namespace {

class GuiEventsFinishedOpen : public ConfirmReadWorld
{
protected:
    void SetUp() override
    {
        ConfirmReadWorld::SetUp();
        ASSERT_TRUE(m_Launcher.isValid());
    }
    QString pathOf(const QString& name) const { return spaceRoot() + QLatin1Char('/') + name; }
    static QString url(const QString& path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()); }
    // The arguments of the launches so far, once count of them came.
    QList<QStringList> launches(int count)
    {
        QList<QStringList> arguments;
        for (const CLauncherCall& call : m_Launcher.waitForCalls(count))
            arguments << call.arguments;
        return arguments;
    }
    static bool writable(const QString& path) { return QFile::permissions(path) & QFile::WriteOwner; }
    static void report(const QByteArray& group, bool result)
    {
        emit CSwitchBoard::instance()->doGuiEventGroupProcessingFinished(group, result);
    }

    CLauncherRecorder m_Launcher;
};

} // namespace

// Each open trigger, in each read-confirmation mode of the Space: the copy
// opens read-only; the automatic mode stores the open time once and
// schedules the task, the manual one asks, no read confirmation does
// neither.
TEST_F(GuiEventsFinishedOpen, anExportedCopyOpensReadOnlyWithWhatTheSpacesReadConfirmationWants)
{
    const struct
    {
        Mode mode;
        bool withApplication;
        bool marked;
        bool asked;
    } cases[] = {
        {Off, false, false, false}, {Off, true, false, false},     {Automatic, false, true, false},
        {Automatic, true, true, false}, {Manual, false, false, true}, {Manual, true, false, true},
    };
    CGuiEventsFinishedTriggerManager* manager = CGuiEventsFinishedTriggerManager::instance();
    quint32 file = 10;
    int launched = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1, with application %2").arg(c.mode).arg(c.withApplication).toStdString());
        setReadConfirmation(c.mode);
        ++file;
        const QString name = QStringLiteral("copy %1.txt").arg(file);
        ASSERT_TRUE(addLocalFile(file, name));
        const QByteArray group = "GROUP-" + QByteArray::number(file);
        const CPath path(pathOf(name));
        using Open = CGuiEventsFinishedOpenFileTrigger;
        using OpenWith = CGuiEventsFinishedOpenFileWithApplicationTrigger;
        manager->addTrigger(group, QSharedPointer<CGuiEventsFinishedTrigger>(
                                       c.withApplication ? new OpenWith(path, kSpace, versionOf(file), true)
                                                         : new Open(path, kSpace, versionOf(file), true)));
        const int asked = m_Presenter->alerts().size();
        CLogCapture log(CLog::LL_Debug);
        report(group, true);
        EXPECT_EQ(launches(++launched).value(launched - 1), QStringList{url(pathOf(name))});
        EXPECT_FALSE(writable(pathOf(name)));
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(openTime(versionOf(file)), c.marked ? fixedNowStored() : 0.0);
        EXPECT_EQ(log.count(QStringLiteral("scheduleReadConfirmationTaskAsap")), c.marked ? 1 : 0);
        if (c.asked) {
            ASSERT_TRUE(m_Presenter->waitForAlerts(asked + 1));
            EXPECT_EQ(m_Presenter->alerts().last().request.text(), name);
            EXPECT_EQ(m_Presenter->alerts().last().request.key(), QVariant(uint(versionOf(file))));
            closeOpenQuestions();
        } else {
            EXPECT_EQ(m_Presenter->alerts().size(), asked);
        }
        EXPECT_FALSE(manager->hasTriggers(group));
    }
}

// Only the first opening counts in the automatic mode.
TEST_F(GuiEventsFinishedOpen, aSecondOpeningChangesNoOpenTime)
{
    setReadConfirmation(Automatic);
    ASSERT_TRUE(addLocalFile(2, QStringLiteral("a.txt")));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_version SET OpenTime = 5.0e11 WHERE ID = ?"),
                                  {versionOf(2)}));
    QSignalSpy changed(CSwitchBoard::instance(), &CSwitchBoard::versionEntryChanged);
    CGuiEventsFinishedTriggerManager::instance()->addTrigger(
        "GROUP-AGAIN", QSharedPointer<CGuiEventsFinishedTrigger>(new CGuiEventsFinishedOpenFileTrigger(
                           CPath(pathOf(QStringLiteral("a.txt"))), kSpace, versionOf(2), false)));
    report("GROUP-AGAIN", true);
    ASSERT_EQ(launches(1).size(), 1);
    EXPECT_TRUE(writable(pathOf(QStringLiteral("a.txt"))));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(openTime(versionOf(2)), 5.0e11);
    EXPECT_TRUE(changed.isEmpty());
}

// Asked to open one way, then the other, before the file is back: it
// opens once, writable, with the question of the manual mode about the
// version now in the folder; a later report of the same file opens nothing.
TEST_F(GuiEventsFinishedOpen, aFileBackInItsFolderOpensOnceWhateverTheModesAsked)
{
    ASSERT_TRUE(addLocalFile(2, QStringLiteral("back.txt")));
    CGuiEventsFinishedTriggerManager* manager = CGuiEventsFinishedTriggerManager::instance();
    manager->addFileOpenTrigger(fileGlobalID(2), CGuiEventsFinishedTriggerManager::FileOpenDefault);
    manager->addFileOpenTrigger(fileGlobalID(2), CGuiEventsFinishedTriggerManager::FileOpenWithApplication);
    bool ok = false;
    const CDBFile record = CDBFile::getEntryByID(2, &ok);
    ASSERT_TRUE(ok);
    emit CSwitchBoard::instance()->fileUnpurged(record, CPath(pathOf(QStringLiteral("back.txt"))));
    EXPECT_EQ(launches(1), (QList<QStringList>{{url(pathOf(QStringLiteral("back.txt")))}}));
    EXPECT_TRUE(writable(pathOf(QStringLiteral("back.txt"))));
    EXPECT_FALSE(manager->hasFileOpenTrigger(fileGlobalID(2)));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().first().request.key(), QVariant(uint(versionOf(2))));

    emit CSwitchBoard::instance()->fileUnpurged(record, CPath(pathOf(QStringLiteral("back.txt"))));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Launcher.calls().size(), 1);
}

// Each path in turn: the folder of a file, a folder itself; a path that is
// gone is skipped and the next still shown.
TEST_F(GuiEventsFinishedOpen, theRevealTriggerShowsEachPathInTurn)
{
    ASSERT_TRUE(addLocalFile(2, QStringLiteral("shown.txt")));
    ASSERT_TRUE(QDir().mkpath(pathOf(QStringLiteral("sub folder"))));
    CGuiEventsFinishedTriggerManager::instance()->addTrigger(
        "GROUP-REVEAL", QSharedPointer<CGuiEventsFinishedTrigger>(new CGuiEventsFinishedShowInFileSystemTrigger(
                            {CPath(pathOf(QStringLiteral("shown.txt"))), CPath(pathOf(QStringLiteral("gone.txt"))),
                             CPath(pathOf(QStringLiteral("sub folder")))})));
    report("GROUP-REVEAL", true);
    // The openers started one after the other run side by side: the order
    // in which they record themselves is theirs.
    QList<QStringList> shown = launches(2);
    std::sort(shown.begin(), shown.end());
    QList<QStringList> expected{{url(spaceRoot())}, {url(pathOf(QStringLiteral("sub folder")))}};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
}

// The process's manager exists once asked for; a holder released gives
// null from then on and tells it.
TEST(GuiEventsFinishedTriggerManagerHolder, isNullOnceReleased)
{
    EXPECT_NE(CGuiEventsFinishedTriggerManager::instance(), nullptr);
    EXPECT_TRUE(CGuiEventsFinishedTriggerManager::exists());
    EXPECT_FALSE(CGuiEventsFinishedTriggerManager::isDestroyed());

    CDialogManagerHolder<CGuiEventsFinishedTriggerManager, CGuiEventsFinishedTriggerManagerSingleton> holder;
    EXPECT_FALSE(holder.exists());
    CGuiEventsFinishedTriggerManager* made = holder.instance();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(holder.instance(), made);
    holder.release();
    EXPECT_EQ(holder.instance(), nullptr);
    EXPECT_FALSE(holder.exists());
    EXPECT_TRUE(holder.isDestroyed());
}
