// Server snapshots, read confirmation and data retention from the Space
// list: the warning and the question before a rollback or a deletion, the
// account password under data retention, and the settings changes that
// reach the host stand-in and answer a QML function.
#include "models/CSpaceListModel.h"

#include "RegServerCom/CRegServer.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "models/CPitSnapshotListModel.h"

#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using L = CSpaceListModel;
using P = CPitSnapshotListModel;
using Buttons = QList<QPair<int, QString>>;

// A QML function that keeps the arguments of each call.
class CRecordedCallback
{
public:
    CRecordedCallback()
    {
        m_Function = m_Engine.evaluate(QStringLiteral("var calls = []; (function (ok) { calls.push(ok); })"));
    }
    QJSValue function() const { return m_Function; }
    QVariantList calls() const { return m_Engine.globalObject().property(QStringLiteral("calls")).toVariant().toList(); }

private:
    QJSEngine m_Engine;
    QJSValue m_Function;
};

// Spaces of alice on the host stand-in's ZODa3 Space "42" (3.7.5, with
// server snapshots), listed with their real rows.
class SpaceRetentionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        CNetworkState::instance();
        ASSERT_TRUE(m_Dir.isValid());
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_Host.start()) << m_Host.errorString().toStdString();
        ASSERT_TRUE(m_Host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
        ASSERT_TRUE(
            m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(m_Host.port()), QStringLiteral("3.7.5")));
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_host SET Flags = 4")));
    }
    void TearDown() override
    {
        m_List.reset();
        EXPECT_TRUE(drainFetch());
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    bool addSpace(quint32 id, quint32 rights, QVariantHash columns = QVariantHash())
    {
        const QString root = m_Dir.filePath(QStringLiteral("space%1").arg(id));
        columns.insert(QStringLiteral("OriginalName"), QStringLiteral("space %1").arg(id));
        columns.insert(QStringLiteral("SpaceRoot"), root);
        columns.insert(QStringLiteral("LocalUser"), 100 + id);
        columns.insert(QStringLiteral("LocalDevice"), 200 + id);
        columns.insert(QStringLiteral("URL"), QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(m_Host.port()));
        columns.insert(QStringLiteral("LogPosition"), QStringLiteral("5_0"));
        return QDir().mkpath(root) && m_World->addSpace(id, columns) &&
               m_World->addMember(id, 100 + id, QStringLiteral("alice"), rights, 200 + id,
                                  QStringLiteral("DEVALICE%1").arg(id));
    }
    bool showList()
    {
        m_World->reload();
        m_List = std::make_unique<CSpaceListModel>(L::ActiveSpaces | L::InactiveSpaces, false,
                                                   CAbstractListModel::SSID_None, QStringLiteral("space"));
        QSignalSpy fetched(m_List.get(), &CAbstractListModel::dataFetched);
        m_List->refresh();
        return fetched.wait(30000);
    }
    CModelData row(quint32 id) const { return m_List->getModelDataByIDRole(QVariant(id)); }
    static CModelData snapshot(quint32 spaceID, quint64 snapshotID, P::PreviewPhases phase,
                               const QString& subTitle = QStringLiteral("1 March"))
    {
        return {{P::PitSnapshotID, QVariant(qulonglong(snapshotID))},
                {P::SpaceID, spaceID},
                {P::Title, QStringLiteral("snapshot %1").arg(snapshotID)},
                {P::SubTitle, subTitle},
                {P::PreviewPhase, uint(phase)}};
    }
    // The paths of the host's requests of one ZODa3 command.
    QStringList hostPaths(const char* command) const
    {
        QStringList paths;
        for (const QJsonObject& line : m_Host.requestLog()) {
            const QString path = line.value(QStringLiteral("path")).toString();
            if (path.contains(QStringLiteral("/%1/").arg(QLatin1String(command))))
                paths.append(path);
        }
        return paths;
    }
    // Answers the warning on screen with Continue and waits for the question.
    bool continueToTheQuestion()
    {
        const int choices = m_Presenter->choices().size();
        m_Presenter->answerAlert(CNativeButtonDialog::Continue);
        return m_Presenter->waitForChoices(choices + 1);
    }
    void setAccountPassword(const QString& password)
    {
        CRegServer::instance()->setLocalUserPasswordMD5(CRegServer::instance()->getMD6Hash(password));
        // The registration client made now installs its own, empty account;
        // the Spaces keep speaking to the host as the world's user.
        ALoginAccount::install(m_World->account());
    }
    const CAlertRequest& lastAlert() const { return m_Presenter->alerts().last().request; }
    const CChoiceRequest& lastChoice() const { return m_Presenter->choices().last().request; }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CHostStandIn m_Host;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<CSpaceListModel> m_List;
};

const int kPitRecovered = int(CSpace::P_PIT_RECOVERED);

}  // namespace

TEST_F(SpaceRetentionTest, rollbackWarnsThenAsksAndOnlyRollbackMarksTheSpace)
{
    ASSERT_TRUE(addSpace(1, 0x7FF, {{"Phase", kPitRecovered}, {"PointInTimeSnapshotID", 11}}));
    ASSERT_TRUE(showList());
    ASSERT_EQ(row(1).value(L::CurrentPitSnapshotID).toULongLong(), 11u);
    const CModelData inPreview = snapshot(1, 11, P::PreviewFinished);

    // Cancel in the warning ends everything.
    m_List->startCurrentPointInTimeRecovery(row(1), inPreview);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(lastAlert().title(), QStringLiteral("Warning"));
    EXPECT_EQ(lastAlert().text(), QStringLiteral("This action will permanently roll the Space space1 back to 1 March "
                                                 "on the server.\nChanges made after this date will be immediately "
                                                 "deleted on the server."));
    EXPECT_EQ(int(lastAlert().buttons()), 0x10000100);
    m_Presenter->answerAlert(CNativeButtonDialog::Cancel);
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());

    // Continue shows the question; its Cancel ends too.
    m_List->startCurrentPointInTimeRecovery(row(1), inPreview);
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    ASSERT_TRUE(continueToTheQuestion());
    EXPECT_EQ(lastChoice().title(), QStringLiteral("Really permanently roll Space space1 back to 1 March?"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (Buttons{{0, "0x10000000"}, {26, "Rollback"}}));
    EXPECT_EQ(CRecordingPresenter::buttonRecords(lastChoice()).last().role, CNativeButtonDialog::DestructiveRole);
    m_Presenter->answerChoice(0);
    ASSERT_TRUE(drainFetch());
    EXPECT_FALSE(m_World->space(1)->isRecoverPointInTimeSnapshotRequested());

    // "Rollback" on a Space without retention marks it at once and
    // refreshes the list; no password is asked.
    QSignalSpy asks(m_List.get(), &CDataListModel::fetchNewData);
    m_List->startCurrentPointInTimeRecovery(row(1), inPreview);
    ASSERT_TRUE(m_Presenter->waitForAlerts(3));
    ASSERT_TRUE(continueToTheQuestion());
    m_Presenter->answerChoice(L::ChoiceCommitPitSnapshot);
    ASSERT_TRUE(modelsWaitUntil([&]() { return m_World->space(1)->isRecoverPointInTimeSnapshotRequested(); }));
    EXPECT_TRUE(!asks.isEmpty() || asks.wait(10000));
    EXPECT_EQ(m_Presenter->alerts().size(), 3);
}

TEST_F(SpaceRetentionTest, rollbackUnderRetentionAsksThePasswordUntilItIsRight)
{
    ASSERT_TRUE(addSpace(2, 0x7FF,
                         {{"Phase", kPitRecovered}, {"PointInTimeSnapshotID", 11}, {"DataRetentionType", 1},
                          {"DataRetentionPeriod", 12}}));
    ASSERT_TRUE(showList());
    ASSERT_TRUE(row(2).value(L::DataRetentionEnabled).toBool());
    setAccountPassword(QStringLiteral("right horse"));
    CLogCapture log;

    m_List->startCurrentPointInTimeRecovery(row(2), snapshot(2, 11, P::PreviewFinished));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    ASSERT_TRUE(continueToTheQuestion());
    m_Presenter->answerChoice(L::ChoiceCommitPitSnapshot);
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    const CAlertRequest prompt = lastAlert();
    EXPECT_EQ(prompt.style(), CNativeAlertDialog::PasswordInput);
    EXPECT_EQ(prompt.title(), QStringLiteral("Account Password required for Space: space2"));

    m_Presenter->answerAlert(CNativeButtonDialog::Ok, {{CNativeAlertDialog::Password, QStringLiteral("wrong horse")}});
    ASSERT_TRUE(m_Presenter->waitForAlerts(3));
    // The same prompt again.
    EXPECT_EQ(lastAlert().style(), prompt.style());
    EXPECT_EQ(lastAlert().title(), prompt.title());
    EXPECT_EQ(lastAlert().text(), prompt.text());
    EXPECT_EQ(lastAlert().buttons(), prompt.buttons());
    ASSERT_TRUE(drainFetch());
    EXPECT_FALSE(m_World->space(2)->isRecoverPointInTimeSnapshotRequested());

    m_Presenter->answerAlert(CNativeButtonDialog::Ok, {{CNativeAlertDialog::Password, QStringLiteral("right horse")}});
    ASSERT_TRUE(modelsWaitUntil([&]() { return m_World->space(2)->isRecoverPointInTimeSnapshotRequested(); }))
        << log.messages().join('\n').toStdString();
    EXPECT_EQ(m_Presenter->alerts().size(), 3);
    EXPECT_EQ(log.count(QStringLiteral("horse")), 0);
}

TEST_F(SpaceRetentionTest, deletingSnapshotsUpToOneAsksNoPasswordEvenUnderRetention)
{
    ASSERT_TRUE(addSpace(2, 0x7FF, {{"DataRetentionType", 1}, {"DataRetentionPeriod", 12}}));
    m_Host.control("POST", QStringLiteral("snapshots"),
                   {{QStringLiteral("spid"), QStringLiteral("42")},
                    {QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("snid"), 11},
                                                                     {QStringLiteral("ctim"), 1700000000},
                                                                     {QStringLiteral("mtim"), 1700000100},
                                                                     {QStringLiteral("logp"), "4_0"},
                                                                     {QStringLiteral("slogp"), "1_0"},
                                                                     {QStringLiteral("flag"), 1}}}}});
    ASSERT_TRUE(showList());
    ASSERT_TRUE(row(2).value(L::DataRetentionEnabled).toBool());

    // No subtitle: the title names the point in time, before the Space.
    m_List->deletePointInTimeSnapshot(row(2), snapshot(2, 11, P::NotInPreview, QString()));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(lastAlert().title(), QStringLiteral("Warning"));
    EXPECT_EQ(lastAlert().text(),
              QStringLiteral("This action will permanently delete all previous server snapshots up to snapshot 11 in "
                             "Space space2"));
    ASSERT_TRUE(continueToTheQuestion());
    EXPECT_EQ(lastChoice().title(),
              QStringLiteral("Really permanently delete server snapshots up to snapshot 11 in Space space2?"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (Buttons{{0, "0x10000000"}, {27, "0x2000000"}}));
    m_Presenter->answerChoice(L::ChoiceDeletePitSnapshot);
    ASSERT_TRUE(modelsWaitUntil([&]() { return hostPaths("delsnap").size() == 1; }));
    EXPECT_TRUE(hostPaths("delsnap").first().contains(QStringLiteral("/snid~11/")));
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
    EXPECT_TRUE(m_World->space(2)->getPITRecoverySnapshots().isEmpty());
}

// Rows that do not fit the action, and answers that do not fit the
// question: reported, nothing shown, nothing sent.
TEST_F(SpaceRetentionTest, snapshotActionsRefuseRowsAndAnswersThatDoNotFit)
{
    ASSERT_TRUE(addSpace(1, 0x7FF, {{"Phase", kPitRecovered}, {"PointInTimeSnapshotID", 11}}));
    ASSERT_TRUE(showList());
    const CModelData space = row(1);
    struct Case
    {
        std::function<void(L&)> act;
        const char* assertion;
    };
    const Case cases[] = {
        {[&](L& m) { m.startCurrentPointInTimeRecovery(space, snapshot(1, 12, P::PreviewFinished)); },
         "item[CurrentPitSnapshotID] == snapshotItem[CPitSnapshotListModel::PitSnapshotID]"},
        {[&](L& m) { m.startCurrentPointInTimeRecovery(space, snapshot(1, 11, P::PreviewInitialized)); },
         "CPitSnapshotListModel::PreviewPhases(snapshotItem[CPitSnapshotListModel::PreviewPhase].toUInt()) == "
         "CPitSnapshotListModel::PreviewFinished"},
        {[&](L& m) { m.startCurrentPointInTimeRecovery(space, CModelData()); }, "checkItem(snapshotItem)"},
        {[&](L& m) { m.deletePointInTimeSnapshot(space, snapshot(2, 11, P::NotInPreview)); },
         "item[ID] == snapshotItem[CPitSnapshotListModel::SpaceID]"},
        {[&](L& m) { m.deletePointInTimeSnapshot(space, snapshot(1, 11, P::PreviewFinished)); },
         "CPitSnapshotListModel::PreviewPhases(snapshotItem[CPitSnapshotListModel::PreviewPhase].toUInt()) == "
         "CPitSnapshotListModel::NotInPreview"},
        {[&](L& m) { m.deletePointInTimeSnapshot(CModelData(), snapshot(1, 11, P::NotInPreview)); },
         "checkItem(item)"},
        {[&](L& m) {
             QMetaObject::invokeMethod(&m, "onStartCurrentPointInTimeRecoveryChoiceDone",
                                       Q_ARG(CChoiceResponse, CChoiceResponse(QVariant::fromValue(space), 27)));
         },
         "(response.buttonID() == ChoiceCommitPitSnapshot)"},
        {[&](L& m) {
             QMetaObject::invokeMethod(&m, "onStartCurrentPointInTimeRecoveryChoiceDone",
                                       Q_ARG(CChoiceResponse, CChoiceResponse(QVariant(7), 26)));
         },
         "!response.key().isNull() && response.key().isValid() && response.key().canConvert<CModelData>()"},
        {[&](L& m) {
             QMetaObject::invokeMethod(
                 &m, "onDeletePointInTimeSnapshotChoiceDone",
                 Q_ARG(CChoiceResponse,
                       CChoiceResponse(QVariant::fromValue(SpaceAndSnapshotData{space, CModelData()}), 27)));
         },
         "checkItem(data.pitSnapshot)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.assertion);
        CLogCapture log;
        c.act(*m_List);
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(log.assertions(QString::fromLatin1(c.assertion)), 1);
        EXPECT_EQ(log.assertions(), 1);
    }
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_FALSE(m_World->space(1)->isRecoverPointInTimeSnapshotRequested());
    EXPECT_TRUE(hostPaths("delsnap").isEmpty());
}

TEST_F(SpaceRetentionTest, snapshotSettingsReachTheHostOnceAndTheCallbackHearsTheAnswer)
{
    ASSERT_TRUE(addSpace(1, 0x7FF));
    ASSERT_TRUE(addSpace(3, 0x541));
    ASSERT_TRUE(showList());
    CRecordedCallback callback;

    m_List->modifyPitRecovery(row(1), true, 3600, 604800, callback.function());
    ASSERT_TRUE(modelsWaitUntil([&]() { return callback.calls().size() == 1; }));
    EXPECT_EQ(callback.calls(), QVariantList{true});
    QStringList sent = hostPaths("modisnap");
    ASSERT_EQ(sent.size(), 1);
    for (const char* argument : {"/snq~1/", "/snfreq~3600/", "/snmage~604800/"})
        EXPECT_TRUE(sent.first().contains(QLatin1String(argument))) << argument;

    // The same values again: the Space answers at once, nothing is sent.
    m_List->modifyPitRecovery(row(1), true, 3600, 604800, callback.function());
    ASSERT_TRUE(modelsWaitUntil([&]() { return callback.calls().size() == 2; }));
    EXPECT_EQ(callback.calls().last(), QVariant(true));
    EXPECT_EQ(hostPaths("modisnap").size(), 1);

    // Refused to a member who is no administrator: the callback hears it.
    m_List->modifyPitRecovery(row(3), QVariant(), 7200, QVariant(), callback.function());
    ASSERT_TRUE(modelsWaitUntil([&]() { return callback.calls().size() == 3; }));
    EXPECT_EQ(callback.calls().last(), QVariant(false));

    // Nothing given, or a frequency that is no number: reported, the
    // callback is never called.
    CLogCapture log;
    m_List->modifyPitRecovery(row(1), QVariant(), QVariant(), QVariant(), callback.function());
    m_List->modifyPitRecovery(row(1), QVariant(), QStringLiteral("hourly"), QVariant(), callback.function());
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.assertions(QStringLiteral(
                  "pitRecoveryEnabled.isValid() || pitRecoveryFrequency.isValid() || pitRecoveryMaxAge.isValid()")),
              1);
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
    EXPECT_EQ(callback.calls().size(), 3);

    // Without a callback only the Space is told.
    m_List->modifyPitRecovery(row(1), false, QVariant(), QVariant());
    ASSERT_TRUE(modelsWaitUntil([&]() { return hostPaths("modisnap").size() == 2; }));
    sent = hostPaths("modisnap");
    EXPECT_TRUE(sent.last().contains(QStringLiteral("/snq~0/")));
    EXPECT_FALSE(sent.last().contains(QStringLiteral("/snfreq~")));
    EXPECT_EQ(callback.calls().size(), 3);
}

TEST_F(SpaceRetentionTest, readConfirmationTakesWhatIsNotGivenFromTheSpace)
{
    ASSERT_TRUE(addSpace(1, 0x7FF, {{"Flags", int(CSpace::SF_ReadConfirmation)}, {"ReadConfirmationMaxAge", 0}}));
    // The Space's own age is 0: the host's statistic stands in.
    const qint64 hostAge = 2592000;
    CSpaceStatistics::CStatisticValues values;
    values.insert(CSpaceStatistics::ReadConfirmationMaxAge, QVariant(hostAge));
    m_World->reload();
    m_World->space(1)->setStatisticValues(values, true);
    ASSERT_EQ(m_World->space(1)->getZODa3ReadConfirmationMaxAge(), hostAge);
    ASSERT_TRUE(showList());
    CRecordedCallback callback;

    m_List->modifyReadConfirmation(row(1), QVariant(), QVariant(), uint(CSpace::RM_Manual), callback.function());
    ASSERT_TRUE(modelsWaitUntil([&]() { return callback.calls().size() == 1; }));
    EXPECT_EQ(callback.calls(), QVariantList{true});
    const QSharedPointer<CSpace> space = m_World->space(1);
    EXPECT_TRUE(space->isReadConfirmationEnabled());
    EXPECT_EQ(space->getReadConfirmationMode(), CSpace::RM_Manual);
    EXPECT_EQ(space->getReadConfirmationMaxAge(), hostAge);

    CLogCapture log;
    m_List->modifyReadConfirmation(row(1), QVariant(), QVariant(), QStringLiteral("manual"), callback.function());
    m_List->modifyReadConfirmation(row(1), QVariant(), QVariant(), QVariant(), callback.function());
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("readConfirmationEnabled.isValid() || readConfirmationMaxAge.isValid() || "
                                            "readConfirmationMode.isValid()")),
              1);
    EXPECT_EQ(callback.calls().size(), 1);
}

// Retention may only grow: what would shorten it, or change nothing, is
// refused before the Space is asked; the delete guard is never touched.
TEST_F(SpaceRetentionTest, dataRetentionOnlyGrowsAndKeepsTheDeleteGuard)
{
    ASSERT_TRUE(addSpace(1, 0x7FF,
                         {{"DataRetentionType", 1},
                          {"DataRetentionPeriod", 12},
                          {"Flags", int(CSpace::SF_RetentionDeleteGuard)}}));
    ASSERT_TRUE(showList());
    const QSharedPointer<CSpace> space = m_World->space(1);
    CRecordedCallback callback;
    struct Case
    {
        QVariant period;
        QVariant autoTrash;
        bool taken;
        quint32 periodAfter;
        bool autoTrashAfter;
    };
    const Case cases[] = {
        {12, QVariant(), false, 12, false},
        {6, false, false, 12, false},
        {QStringLiteral("a year"), QVariant(), false, 12, false},
        {24, QVariant(), true, 24, false},
        {QVariant(), true, true, 24, true},
    };
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period.toString().toStdString() + " " + c.autoTrash.toString().toStdString());
        CLogCapture log;
        m_List->modifyDataRetention(row(1), c.period, c.autoTrash, callback.function());
        if (c.taken) {
            ++calls;
            ASSERT_TRUE(modelsWaitUntil([&]() { return callback.calls().size() == calls; }));
            EXPECT_EQ(callback.calls().last(), QVariant(true));
        } else {
            ASSERT_TRUE(drainFetch());
            EXPECT_EQ(log.assertions(QStringLiteral("ok && ((period > oldPeriod) || (autoTrash != oldAutoTrash))")), 1);
            EXPECT_EQ(callback.calls().size(), calls);
        }
        EXPECT_EQ(space->getDataRetentionPeriod(), c.periodAfter);
        EXPECT_EQ(space->isDataRetentionAutoTrashEnabled(), c.autoTrashAfter);
        EXPECT_EQ(space->getDataRetentionType(), CSpace::DR_Legal);
        EXPECT_TRUE(space->isDataRetentionDeleteGuardEnabled());
    }
}
