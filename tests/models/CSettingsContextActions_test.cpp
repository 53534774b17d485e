// The settings actions over a throw-away home: the working-set limits, the
// move of the Spaces folder with its question, the backup folder, imports and
// the key-repository switch, answered through the recording presenter.
#include "models/CSettingsContext.h"

#include "core/ABackupWriter.h"
#include "kernel/CSettings.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestFormatsLocale.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QLocale>
#include <QSignalSpy>

#include <QAtomicInt>

#include <gtest/gtest.h>

namespace {

// A dialog left open would keep the managers from showing the next test's:
// every one is answered (answers to closed ones are ignored).
void answerSettingsDialogsLeftOpen(CRecordingPresenter& presenter)
{
    for (const CRecordingPresenter::Alert& alert : presenter.alerts())
        alert.answer(CAlertResponse(CNativeButtonDialog::Ok));
    for (const CRecordingPresenter::Choice& choice : presenter.choices())
        choice.answer(CChoiceResponse(QVariant(), 0));
}

// Counts the backup files the Space manager asks for.
class CCountingBackupWriter : public ABackupWriter
{
public:
    void backupSpacesAndServers() override { m_Written.fetchAndAddOrdered(1); }
    int written() const { return m_Written.loadAcquire(); }

private:
    QAtomicInt m_Written;
};

class SettingsActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Settings = m_World.load();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        drainFetch();
        QCoreApplication::processEvents();
        answerSettingsDialogsLeftOpen(*m_Presenter);
        CNativeDialogPresenterService::install(nullptr);
    }

    CTestSettings m_World;
    CSettings* m_Settings = nullptr;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
};

} // namespace

TEST_F(SettingsActionsTest, theWorkingSetLimitsAreLabelledWithTheirSizes)
{
    CSettingsContext context;
    QVariantList limits;
    {
        CTestFormatsLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
        limits = context.getDefaultWorkingSetSizeLimits();
    }
    const QStringList labels = {QStringLiteral("500 MB"), QStringLiteral("1 GB"), QStringLiteral("2 GB"),
                                QStringLiteral("5 GB"),   QStringLiteral("10 GB"), QStringLiteral("20 GB"),
                                QStringLiteral("Unlimited")};
    ASSERT_EQ(limits.size(), labels.size());
    for (int i = 0; i < limits.size(); ++i)
        EXPECT_EQ(limits.at(i).toMap().value(QStringLiteral("limitStr")).toString(), labels.at(i)) << i;
    EXPECT_EQ(limits.first().toMap().value(QStringLiteral("limit")).toLongLong(), 524288000);
    EXPECT_EQ(limits.last().toMap().value(QStringLiteral("limit")).toLongLong(), -1);
}

TEST_F(SettingsActionsTest, choosingTheCurrentWorkingSetSizeDoesNothing)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::workingSetSizeChanged);
    context.setWorkingSetSize(context.workingSetSize());
    ASSERT_TRUE(drainFetch());
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SettingsActionsTest, aNewDataFolderIsStoredForTheNextStartOnlyWhenItExists)
{
    // The check weighs the version cache, which lives in the database.
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::newDataPathChanged);
    const QString before = m_Settings->getSettingAsString(CSetting::NewDataPath);
    context.setNewDataPath(m_World.home().filePath(QStringLiteral("not-there")));
    ASSERT_TRUE(drainFetch());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::NewDataPath), before);
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());

    ASSERT_TRUE(m_World.home().mkdir(QStringLiteral("NewData")));
    context.setNewDataPath(m_World.home().filePath(QStringLiteral("NewData")));
    ASSERT_TRUE(modelsWaitUntil([&] { return !changed.isEmpty() || !m_Presenter->alerts().isEmpty(); }));
    ASSERT_TRUE(m_Presenter->alerts().isEmpty()) << m_Presenter->alerts().last().request.text().toStdString();
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::NewDataPath),
              QDir(m_World.home().filePath(QStringLiteral("NewData"))).canonicalPath() + QLatin1Char('/'));
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());

    CLogCapture log;
    context.setNewDataPath(QString());
    EXPECT_EQ(log.assertions(QStringLiteral("!newDataPath.isEmpty()")), 1);
}

TEST_F(SettingsActionsTest, cancellingTheMoveQuestionKeepsTheNewSpacesFolderAndMovesNothing)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::spacesPathChanged);
    const QString oldSpaces = m_Settings->getSettingAsCPath(CSetting::SpacesPath).absolutePathAndName();
    const QString newSpaces = m_World.home().filePath(QStringLiteral("Elsewhere/Spaces"));
    context.setSpacesPath(newSpaces);
    ASSERT_TRUE(m_Presenter->waitForChoices(1)) << (m_Presenter->alerts().isEmpty()
                                                        ? std::string()
                                                        : m_Presenter->alerts().last().request.text().toStdString());
    const CChoiceRequest question = m_Presenter->choices().last().request;
    EXPECT_EQ(question.title(), QStringLiteral("Move all active Spaces?\nPending uploads will be canceled."));
    const QList<QPair<int, QString>> buttons = CRecordingPresenter::buttonsOf(question);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons.at(0).first, 0);
    EXPECT_EQ(buttons.at(1), qMakePair(3, QStringLiteral("Move")));
    ASSERT_TRUE(question.key().canConvert<CPathPair>());
    EXPECT_EQ(question.key().value<CPathPair>().first.absolutePathAndName(), oldSpaces);

    // Written at once, with '/' separators and the trailing one.
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::SpacesPath), newSpaces + QLatin1Char('/'));
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(changed.first().at(0).toString(), newSpaces + QLatin1Char('/'));
    EXPECT_TRUE(QDir(m_World.home().filePath(QStringLiteral("Elsewhere"))).exists());

    CLogCapture log;
    m_Presenter->choices().last().answer(CChoiceResponse(question.key(), 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.assertions(), 0);
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::SpacesPath), newSpaces + QLatin1Char('/'));

    // Answers that make no sense are reported and change nothing.
    const struct
    {
        int button;
        QVariant key;
        const char* assertion;
    } answers[] = {
        {7, question.key(), "(response.buttonID() == ChoiceMoveActiveSpacesConfirmed)"},
        {3, QVariant(), "!response.key().isNull() && response.key().canConvert<CPathPair>()"},
        {3, QVariant::fromValue(CPathPair(CPath(), CPath(oldSpaces))), "!oldPath.isEmpty()"},
        {3, QVariant::fromValue(CPathPair(CPath(oldSpaces), CPath())), "!oldBackupPath.isEmpty()"},
    };
    for (const auto& answer : answers) {
        QMetaObject::invokeMethod(&context, "onAcceptMoveActiveSpaces",
                                  Q_ARG(CChoiceResponse, CChoiceResponse(answer.key, answer.button)));
        EXPECT_EQ(log.assertions(QString::fromLatin1(answer.assertion)), 1) << answer.assertion;
    }
}

TEST_F(SettingsActionsTest, aSpacesFolderThatCannotBeMadeIsReportedAndNotStored)
{
    CSettingsContext context;
    const QString before = m_Settings->getSettingAsString(CSetting::SpacesPath);
    ASSERT_TRUE(m_World.home().writeFile(QStringLiteral("a-file"), "x"));
    context.setSpacesPath(m_World.home().filePath(QStringLiteral("a-file")));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Error"));
    EXPECT_FALSE(m_Presenter->alerts().last().request.text().isEmpty());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::SpacesPath), before);
}

TEST_F(SettingsActionsTest, aNewBackupFolderSwitchesBackupsOnAndMakesTheNextBackupDue)
{
    ASSERT_TRUE(m_Settings->setSetting(CSetting::PerformBackup, false));
    CSettingsContext context;
    const QString folder = m_World.home().filePath(QStringLiteral("MyBackups"));
    context.setBackupPath(folder + QLatin1Char('/'));
    EXPECT_EQ(m_Settings->getSettingAsString(CSetting::BackupPath), folder);
    EXPECT_TRUE(m_Settings->getSettingAsBool(CSetting::PerformBackup));
    EXPECT_TRUE(context.isBackupRequired());

    // The same folder again is no change.
    QSignalSpy changed(&context, &CSettingsContext::backupPathChanged);
    context.setBackupPath(folder);
    EXPECT_EQ(changed.count(), 0);

    context.writeLocalBackupFileIfRequired(false);
    ASSERT_TRUE(modelsWaitUntil([&] { return !context.isBackupRequired(); }));
}

TEST_F(SettingsActionsTest, aDueBackupIsWrittenOnceAndAForcedOneAlways)
{
    CTestSpaces world;
    ASSERT_TRUE(world.isValid());
    auto writer = std::make_shared<CCountingBackupWriter>();
    CBackupWriterService::install(writer);
    CSettingsContext context;

    context.writeLocalBackupFileIfRequired(false);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(writer->written(), 0);

    context.setBackupPath(m_World.home().filePath(QStringLiteral("NewBackups")));
    context.writeLocalBackupFileIfRequired(false);
    ASSERT_TRUE(drainFetch());
    QCoreApplication::processEvents();
    EXPECT_EQ(writer->written(), 1);
    EXPECT_FALSE(context.isBackupRequired());

    context.writeLocalBackupFileIfRequired(false);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(writer->written(), 1);
    context.writeLocalBackupFileIfRequired(true);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(writer->written(), 2);
    CBackupWriterService::install(nullptr);
}

TEST_F(SettingsActionsTest, anImportRefusesASecondOneAndReportsItsErrors)
{
    CSettingsContext context;
    QSignalSpy running(&context, &CSettingsContext::importRunningChanged);
    EXPECT_TRUE(context.importFromBackupFiles({}));
    EXPECT_EQ(running.count(), 0);

    const QString missing = m_World.home().filePath(QStringLiteral("nowhere.klbk"));
    EXPECT_TRUE(context.importFromBackupFiles({missing}));
    EXPECT_TRUE(context.importRunning());
    ASSERT_EQ(running.count(), 1);

    CLogCapture log;
    // Nothing was started by this call: it must not say it was.
    EXPECT_FALSE(context.importFromBackupFiles({missing}));
    EXPECT_EQ(log.assertions(QStringLiteral("!m_ImportRunning")), 1);
    context.importFromKeyRepository();
    EXPECT_EQ(log.assertions(QStringLiteral("!m_ImportRunning")), 2);

    ASSERT_TRUE(modelsWaitUntil([&] { return !context.importRunning(); }));
    EXPECT_EQ(running.count(), 2);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().last().request.title(), QStringLiteral("Import error"));
    EXPECT_FALSE(m_Presenter->alerts().last().request.text().isEmpty());
    EXPECT_FALSE(context.isBackupRequired());
}

TEST_F(SettingsActionsTest, cancellingTheKeyRepositorySwitchOffReportsTheUnchangedState)
{
    CSettingsContext context;
    QSignalSpy changed(&context, &CSettingsContext::regRepoEnabledChanged);
    const bool before = context.regRepoEnabled();
    context.setRegRepoEnabled(false);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    const CAlertRequest question = m_Presenter->alerts().last().request;
    EXPECT_EQ(question.title(), QStringLiteral("Key Repository"));
    EXPECT_EQ(question.buttons(), CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    EXPECT_EQ(changed.count(), 0);
    m_Presenter->answerAlert(CNativeButtonDialog::Cancel);
    ASSERT_TRUE(modelsWaitUntil([&] { return changed.count() == 1; }));
    EXPECT_EQ(changed.last().at(0).toBool(), before);
    EXPECT_EQ(context.regRepoEnabled(), before);
}
