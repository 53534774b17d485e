// The triggers that wait for GUI event groups: run in the order added when
// their group succeeded, dropped when it failed, and run only once.
#include "gui/CGuiEventsFinishedTriggerManager.h"

#include "kernel/CSwitchBoard.h"

#include "support/CLogCapture.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class CRecordingTrigger : public CGuiEventsFinishedTrigger
{
public:
    CRecordingTrigger(QStringList* runs, const QString& name) : m_Runs(runs), m_Name(name) {}
    void execute() override { m_Runs->append(m_Name); }

private:
    QStringList* m_Runs;
    QString m_Name;
};

QSharedPointer<CGuiEventsFinishedTrigger> recording(QStringList* runs, const QString& name)
{
    return QSharedPointer<CGuiEventsFinishedTrigger>(new CRecordingTrigger(runs, name));
}

} // namespace

TEST(GuiEventsFinishedTriggers, aSucceededGroupRunsItsTriggersInOrderOnceAndAFailedOneDropsThem)
{
    CGuiEventsFinishedTriggerManager* manager = CGuiEventsFinishedTriggerManager::instance();
    QStringList runs;
    manager->addTrigger("GROUP-A", recording(&runs, "a1"));
    manager->addTrigger("GROUP-B", recording(&runs, "b1"));
    manager->addTrigger("GROUP-A", recording(&runs, "a2"));

    // The switchboard's report is what runs them, from the event loop.
    emit CSwitchBoard::instance()->doGuiEventGroupProcessingFinished("GROUP-A", true);
    EXPECT_TRUE(runs.isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs.size() == 2; }, 10000));
    EXPECT_EQ(runs, (QStringList{"a1", "a2"}));
    emit CSwitchBoard::instance()->doGuiEventGroupProcessingFinished("GROUP-A", true);
    QCoreApplication::processEvents();
    EXPECT_EQ(runs.size(), 2);

    manager->onGuiEventGroupProcessingFinished("GROUP-B", false);
    EXPECT_FALSE(manager->hasTriggers("GROUP-B"));
    manager->onGuiEventGroupProcessingFinished("GROUP-B", true);
    EXPECT_EQ(runs.size(), 2);
    manager->onGuiEventGroupProcessingFinished("GROUP-UNKNOWN", true);

    CLogCapture log;
    manager->addTrigger(QByteArray(), recording(&runs, "empty"));
    manager->addFileOpenTrigger(QByteArray(), CGuiEventsFinishedTriggerManager::FileOpenDefault);
    manager->onGuiEventGroupProcessingFinished(QByteArray(), true);
    EXPECT_EQ(log.assertions(QStringLiteral("!eventGroupGlobalID.isEmpty()")), 2);
    EXPECT_EQ(log.assertions(QStringLiteral("!fileGlobalID.isEmpty()")), 1);
    EXPECT_EQ(runs.last(), QStringLiteral("empty"));
    manager->removeFileOpenTrigger(QByteArray());
}

TEST(GuiEventsFinishedTriggers, aFileWithoutAWaitingOpeningIsLeftAlone)
{
    CGuiEventsFinishedTriggerManager* manager = CGuiEventsFinishedTriggerManager::instance();
    manager->addFileOpenTrigger("FILE-1", CGuiEventsFinishedTriggerManager::FileOpenDefault);
    manager->addFileOpenTrigger("FILE-1", CGuiEventsFinishedTriggerManager::FileOpenWithApplication);
    EXPECT_TRUE(manager->hasFileOpenTrigger("FILE-1"));

    CLogCapture log;
    manager->onFileUnpurged(CDBFile(), CPath());
    EXPECT_EQ(log.assertions(QStringLiteral("file.isValid()")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("!fileSystemPathAndName.isEmpty()")), 1);
    EXPECT_TRUE(manager->hasFileOpenTrigger("FILE-1"));
    manager->removeFileOpenTrigger("FILE-1");
    EXPECT_FALSE(manager->hasFileOpenTrigger("FILE-1"));
}
