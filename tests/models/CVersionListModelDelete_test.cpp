// Deleting versions on the server for good from model rows and from QML's
// own objects, with the account password for each version of a Space under
// data retention; and confirming that versions were read.
#include "CVersionWorld.h"

#include "RegServerCom/CRegServer.h"
#include "events/CEventWrapper.h"
#include "gui/CNativeFileExport.h"

#include "support/CLogCapture.h"

#include <QTest>

namespace {

using VR = CVersionListModel;

class VersionDelete : public VersionWorld
{
protected:
    void SetUp() override
    {
        VersionWorld::SetUp();
        ASSERT_TRUE(addVersionedFile(5, QStringLiteral("a.txt"), 64, 64));
        for (quint32 id = 60; id <= 64; ++id)
            ASSERT_TRUE(addVersionRow({id, 5, id - 59, 0, true, 0, kAliceDevice, id == 61 ? 1.0e12 : 0.0}));
        forgetCaches();
    }
    void TearDown() override
    {
        CRegServer::instance()->setLocalUserPasswordMD5(QString());
        VersionWorld::TearDown();
    }
    static void setAccountPassword(const QString& password)
    {
        CRegServer::instance()->setLocalUserPasswordMD5(CRegServer::instance()->getMD6Hash(password).toUpper());
    }
    // A row as the fetcher gives the roles the deletion reads.
    static CModelData versionRow(quint32 id, bool retention = false, bool opened = false)
    {
        return {{VR::VersionID, id},
                {VR::VersionDisplayNumber, QString::number(id - 59)},
                {VR::SpaceDataRetentionEnabled, retention},
                {VR::HasBeenOpened, opened}};
    }
    static QVariantMap versionMap(quint32 id, bool retention)
    {
        return {{QStringLiteral("version_versionID"), id},
                {QStringLiteral("version_versionDisplayNumber"), QString::number(id - 59)},
                {QStringLiteral("version_spaceDataRetentionEnabled"), retention}};
    }
    // The versions of the queued delete events, after checking that they
    // form one group.
    QList<QByteArray> deletedVersions(int count)
    {
        QList<QByteArray> result;
        const QList<CEvent> events = queuedEvents(count);
        for (const CEvent& ev : events) {
            EXPECT_EQ(ev.getEventType(), CEventType::ET_DeleteFileVersion);
            EXPECT_EQ(ev.m_Header.getEventGroupGlobalID(), events.first().m_Header.getEventGroupGlobalID());
            result.append(ev.m_DeleteFileVersionEvent.getVersionGlobalID());
        }
        return result;
    }
};

} // namespace

TEST_F(VersionDelete, theQuestionNamesOneVersionOrCountsThem)
{
    const struct
    {
        const char* name;
        std::function<void(CVersionListModel&)> call;
        QString title;
    } cases[] = {
        {"one row", [](CVersionListModel& m) { m.deleteFinally(versionRow(62)); },
         QStringLiteral("Would you really like to permanently delete version: 3?")},
        {"a list of one row", [](CVersionListModel& m) { m.deleteFinally(CModelDataList{versionRow(62)}); },
         QStringLiteral("Would you really like to permanently delete version: 3?")},
        {"three rows",
         [](CVersionListModel& m) { m.deleteFinally(CModelDataList{versionRow(60), versionRow(62), versionRow(63)}); },
         QStringLiteral("Would you really like to permanently delete 3 version(s)?")},
        {"a QML list of one", [](CVersionListModel& m) { m.deleteFinally(QVariantList{versionMap(63, false)}); },
         QStringLiteral("Would you really like to permanently delete version: 4?")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.call(*m_Versions);
        ASSERT_TRUE(m_Presenter->waitForChoices(m_AnsweredChoices + 1));
        EXPECT_EQ(lastChoice().title(), c.title);
        EXPECT_EQ(lastChoice().member(), QByteArray("1onDeleteFinallyConfirmationDone(CChoiceResponse)"));
        const QList<CRecordingPresenter::Button> buttons = CRecordingPresenter::buttonRecords(lastChoice());
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons.first().id, 0);
        EXPECT_EQ(buttons.last().id, int(VR::ChoiceDeleteFinallyConfirmed));
        EXPECT_EQ(buttons.last().text, QStringLiteral("Delete on Server"));
        EXPECT_EQ(buttons.last().role, CNativeButtonDialog::DestructiveRole);
        answerChoice(0);
    }
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
}

// A model row passes the map pass too (as a map of role numbers) and is
// skipped there: it is deleted once.
TEST_F(VersionDelete, oneModelRowQueuesExactlyOneDeletion)
{
    m_Versions->deleteFinally(versionRow(62));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    answerChoice(VR::ChoiceDeleteFinallyConfirmed);
    EXPECT_EQ(deletedVersions(1), QList<QByteArray>{versionGlobalID(62)});
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(gui()->getOpenEvents().size(), 1);
    synchronise();
    EXPECT_NE(CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = 62")).toUInt() & 129, 0u);
}

// Of a QML list, a version under retention waits for the password while the
// others go at once; an element without the retention key is skipped.
TEST_F(VersionDelete, aQmlListDeletesAtOnceWhatNeedsNoPasswordAndSkipsIncompleteElements)
{
    setAccountPassword(QStringLiteral("right horse"));
    QVariantMap incomplete = versionMap(60, false);
    incomplete.remove(QStringLiteral("version_spaceDataRetentionEnabled"));
    CLogCapture log;
    m_Versions->deleteFinally(QVariantList{versionMap(63, true), incomplete, versionMap(62, false)});
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(lastChoice().title(), QStringLiteral("Would you really like to permanently delete 3 version(s)?"));
    answerChoice(VR::ChoiceDeleteFinallyConfirmed);
    EXPECT_EQ(deletedVersions(1), QList<QByteArray>{versionGlobalID(62)});
    EXPECT_EQ(log.assertions(QStringLiteral("ok")), 1);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    const CAlertRequest prompt = m_Presenter->alerts().first().request;
    EXPECT_EQ(prompt.title(), QStringLiteral("Account Password required for version: 4"));
    EXPECT_EQ(prompt.text(), QStringLiteral("Enter Password:"));
    EXPECT_EQ(prompt.style(), CNativeAlertDialog::PasswordInput);
    EXPECT_EQ(prompt.buttons(), CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
    gui()->removeAll();

    // Wrong: the same prompt again; right (the stored hash is in capitals):
    // the version goes. Neither text nor hash reaches the log.
    answerAlert(CNativeButtonDialog::Ok, QStringLiteral("wrong horse"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(m_Presenter->alerts()[1].request.title(), prompt.title());
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
    answerAlert(CNativeButtonDialog::Ok, QStringLiteral("right horse"));
    EXPECT_EQ(deletedVersions(1), QList<QByteArray>{versionGlobalID(63)});
    for (const QString& message : log.messages()) {
        EXPECT_FALSE(message.contains(QStringLiteral("horse")));
        EXPECT_FALSE(message.contains(CRegServer::instance()->getMD6Hash(QStringLiteral("wrong horse")),
                                      Qt::CaseInsensitive));
        EXPECT_FALSE(message.contains(CRegServer::instance()->getMD6Hash(QStringLiteral("right horse")),
                                      Qt::CaseInsensitive));
    }
}

TEST_F(VersionDelete, cancellingThePasswordDeletesNothing)
{
    setAccountPassword(QStringLiteral("right horse"));
    m_Versions->deleteFinally(CModelDataList{versionRow(60, true), versionRow(63, true)});
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    answerChoice(VR::ChoiceDeleteFinallyConfirmed);
    // One prompt per version, in ascending version ID.
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts()[0].request.title(), QStringLiteral("Account Password required for version: 1"));
    answerAlert(CNativeButtonDialog::Cancel, QStringLiteral("right horse"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(m_Presenter->alerts()[1].request.title(), QStringLiteral("Account Password required for version: 4"));
    answerAlert(CNativeButtonDialog::Cancel, QStringLiteral("right horse"));
    ASSERT_TRUE(drainFetch());
    QTest::qWait(50);
    EXPECT_EQ(m_Presenter->alerts().size(), 2);
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
}

TEST_F(VersionDelete, badRequestsAreReportedAndAskNothing)
{
    const struct
    {
        const char* name;
        std::function<void(CVersionListModel&)> call;
        QString condition;
    } cases[] = {
        {"empty row", [](CVersionListModel& m) { m.deleteFinally(CModelData()); }, QStringLiteral("checkItem(item)")},
        {"no rows", [](CVersionListModel& m) { m.deleteFinally(CModelDataList{}); },
         QStringLiteral("checkItems(selection)")},
        {"empty map", [](CVersionListModel& m) { m.deleteFinally(QVariantMap()); }, QStringLiteral("!item.isEmpty()")},
        {"list of texts", [](CVersionListModel& m) { m.deleteFinally(QVariantList{QStringLiteral("x")}); },
         QStringLiteral("!selection.isEmpty() && selection.first().canConvert<QVariantMap>()")},
        {"password for no version",
         [](CVersionListModel& m) {
             QMetaObject::invokeMethod(&m, "onRequirePasswordForDeleteFinally", Q_ARG(uint, 0u),
                                       Q_ARG(QString, QStringLiteral("1")));
         },
         QStringLiteral("versionID && !versionDisplayNumber.isEmpty()")},
        {"unexpected button",
         [](CVersionListModel& m) {
             QMetaObject::invokeMethod(&m, "onDeleteFinallyConfirmationDone",
                                       Q_ARG(CChoiceResponse, CChoiceResponse(QVariant::fromValue(versionRow(60)), 1)));
         },
         QStringLiteral("response.buttonID() == ChoiceDeleteFinallyConfirmed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        c.call(*m_Versions);
        EXPECT_EQ(log.assertions(c.condition), 1);
    }
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
}

TEST_F(VersionDelete, readingIsConfirmedForVersionsNotOpenedYet)
{
    const double before = double(QDateTime::currentMSecsSinceEpoch());
    m_Versions->confirmRead(CModelDataList{versionRow(61, false, true), versionRow(62)});
    ASSERT_TRUE(modelsWaitUntil([] {
        return CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 62")).toDouble() != 0;
    }));
    EXPECT_GE(CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 62")).toDouble(),
              before);
    EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 61")).toDouble(), 1.0e12);

    const struct
    {
        const char* name;
        std::function<void(CVersionListModel&)> call;
        QStringList conditions;
    } refused[] = {
        {"only opened", [](CVersionListModel& m) { m.confirmRead(CModelDataList{versionRow(61, false, true)}); },
         {QStringLiteral("!versionIDs.isEmpty()")}},
        {"no number", [](CVersionListModel& m) { m.confirmRead(QVariantList{63u, QVariantMap()}); },
         {QStringLiteral("val.canConvert<T>()"), QStringLiteral("!versionIDs.isEmpty()")}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        c.call(*m_Versions);
        for (const QString& condition : c.conditions)
            EXPECT_EQ(log.assertions(condition), 1) << condition.toStdString();
        ASSERT_TRUE(drainFetch());
        EXPECT_TRUE(CNativeFileExport::instance()->versionsToBeReadConfirmed().isEmpty());
        EXPECT_EQ(CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = 63")).toDouble(), 0.0);
    }
}
