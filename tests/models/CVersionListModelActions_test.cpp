// The actions on one version: making it current or settling a conflict
// with it (through the question, the event group and the synchroniser back
// to the list), opening it in place or as an exported copy through the
// recording launcher, and switching its offline availability.
#include "CVersionWorld.h"

#include "events/CEventWrapper.h"
#include "gui/CFileVersionOpen.h"
#include "gui/CGuiEventsFinishedTriggerManager.h"
#include "kernel/CSettings.h"
#include "kernel/CSwitchBoard.h"

#include "support/CLogCapture.h"
#include "support/CLauncherRecorder.h"

#include <QFile>
#include <QSignalSpy>
#include <QUrl>

namespace {

using VR = CVersionListModel;

// The arguments of each start of a launcher so far; launchers run detached,
// so this waits (with the event loop) for count of them when asked.
QList<QStringList> versionLaunches(const CLauncherRecorder& launcher, int count = 0)
{
    QList<QStringList> arguments;
    for (const CLauncherCall& call : count ? launcher.waitForCalls(count) : launcher.calls())
        arguments << call.arguments;
    return arguments;
}

class VersionActions : public VersionWorld
{
protected:
    void SetUp() override
    {
        VersionWorld::SetUp();
        m_Screens = CRecordingScreenCalls::install();
        ASSERT_TRUE(m_Launcher.isValid());
        ASSERT_TRUE(m_Export.isValid());
        CSettings::instance()->setSetting(CSetting::TemporaryExportPath, m_Export.path());
        // Version 51 is current and in the folder; 52 is in conflict with it.
        ASSERT_TRUE(addVersionedFile(5, QStringLiteral("a b.txt"), 51, 51));
        ASSERT_TRUE(addVersionRow({50, 5, 1}));
        ASSERT_TRUE(addVersionRow({51, 5, 2, kConflicted}));
        ASSERT_TRUE(addVersionRow({52, 5, 3, kConflicted}));
        QFile local(spaceRoot() + QStringLiteral("/a b.txt"));
        ASSERT_TRUE(local.open(QIODevice::WriteOnly) && local.write("x") == 1);
        local.close();
        forgetCaches();
        ASSERT_TRUE(showVersionsOf(5, 3));
    }
    void TearDown() override
    {
        CScreenCallsService::install(nullptr);
        VersionWorld::TearDown();
    }
    void setReadConfirmation(bool on, int mode)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Flags = ?, ReadConfirmationMode = ? "
                                                     "WHERE ID = ?"),
                                      {on ? 0x40 : 0, mode, kSpace}));
        m_World->reload();
    }
    static double openTime(quint32 version)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = ?"), {version})
            .toDouble();
    }
    static quint32 versionFlags(quint32 version)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = ?"), {version}).toUInt();
    }
    static QString url(const QString& path) { return QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded()); }

    std::shared_ptr<CRecordingScreenCalls> m_Screens;
    // The versions of the "Confirm read" questions put since the count
    // before, once count of them came; they are then closed.
    QList<unsigned int> confirmReadQuestions(int before, int count)
    {
        if (count > 0)
            EXPECT_TRUE(m_Presenter->waitForAlerts(before + count));
        else
            EXPECT_TRUE(drainFetch());
        QList<unsigned int> versions;
        for (int i = before; i < m_Presenter->alerts().size(); ++i) {
            EXPECT_EQ(m_Presenter->alerts().at(i).request.title(), QStringLiteral("Confirm read"));
            versions << m_Presenter->alerts().at(i).request.key().toUInt();
        }
        closeOpenQuestions();
        return versions;
    }

    CLauncherRecorder m_Launcher;
    QTemporaryDir m_Export;
};

} // namespace

// Making version 3 current: the question, one event, and once the
// synchroniser has applied it the list shows version 3 at the top.
TEST_F(VersionActions, makingAVersionCurrentGoesThroughTheEngineBackToTheList)
{
    {
        CLogCapture log;
        m_Versions->setCurrentVersion(shownRow(51));
        EXPECT_EQ(log.assertions(QStringLiteral("!item[Current].toBool()")), 1);
        ASSERT_TRUE(drainFetch());
        EXPECT_TRUE(m_Presenter->choices().isEmpty());
    }
    m_Versions->setCurrentVersion(shownRow(52));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(lastChoice().title(), QStringLiteral("Make version: 3 current?"));
    EXPECT_EQ(lastChoice().member(), QByteArray("1onSetCurrentVersionConfirmationDone(CChoiceResponse)"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()).last(),
              (QPair<int, QString>{VR::ChoiceSetCurrentVersionConfirmed, QStringLiteral("Make Current")}));
    answerChoice(VR::ChoiceSetCurrentVersionConfirmed);
    const QList<CEvent> events = queuedEvents(1);
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().getEventType(), CEventType::ET_SetCurrentFileVersion);
    EXPECT_EQ(events.first().m_SetCurrentFileVersionEvent.getVersionGlobalID(), versionGlobalID(52));
    EXPECT_TRUE(events.first().m_SetCurrentFileVersionEvent.getConflictedVersionGlobalIDs().isEmpty());

    synchronise();
    ASSERT_TRUE(modelsWaitUntil([&] { return shownRow(52).value(VR::Current).toBool(); }));
    EXPECT_EQ(shownVersionIDs().first(), 52u);
}

TEST_F(VersionActions, resolvingAConflictNamesTheVersionUnlessItIsCurrent)
{
    const struct
    {
        quint32 version;
        QString title;
    } cases[] = {{51, QStringLiteral("Resolve conflict?")},
                 {52, QStringLiteral("Resolve conflict and make version: 3 current?")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        m_Versions->resolveConflict(shownRow(c.version));
        ASSERT_TRUE(m_Presenter->waitForChoices(m_AnsweredChoices + 1));
        EXPECT_EQ(lastChoice().title(), c.title);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()).last(),
                  (QPair<int, QString>{VR::ChoiceResolveConflictConfirmed, QStringLiteral("Resolve conflict")}));
        answerChoice(VR::ChoiceResolveConflictConfirmed);
        const QList<CEvent> events = queuedEvents(1);
        ASSERT_EQ(events.size(), 1);
        EXPECT_EQ(events.first().m_SetCurrentFileVersionEvent.getVersionGlobalID(), versionGlobalID(c.version));
        QList<QByteArray> conflicted = events.first().m_SetCurrentFileVersionEvent.getConflictedVersionGlobalIDs();
        std::sort(conflicted.begin(), conflicted.end());
        EXPECT_EQ(conflicted, (QList<QByteArray>{versionGlobalID(51), versionGlobalID(52)}));
        gui()->removeAll();
    }
}

TEST_F(VersionActions, unexpectedAnswersChangeNothing)
{
    const struct
    {
        const char* member;
        int button;
        QVariant key;
        QString condition;
    } cases[] = {
        {"onSetCurrentVersionConfirmationDone", VR::ChoiceResolveConflictConfirmed,
         QVariant::fromValue(CModelData{{VR::VersionID, 52u}}),
         QStringLiteral("response.buttonID() == ChoiceSetCurrentVersionConfirmed")},
        {"onResolveConflictConfirmationDone", VR::ChoiceResolveConflictConfirmed, QVariant(QStringLiteral("52")),
         QStringLiteral("!response.key().isNull() && response.key().isValid() && "
                        "response.key().canConvert<CModelData>()")},
        {"onChangeOfflineAvailableConfirmationDone", VR::ChoiceSetCurrentVersionConfirmed,
         QVariant::fromValue(CModelData{{VR::VersionID, 52u}}),
         QStringLiteral("(response.buttonID() == ChoiceOfflineAvailable) || (response.buttonID() == "
                        "ChoiceNonOfflineAvailable)")},
        {"onChangeOfflineAvailableConfirmationDone", VR::ChoiceOfflineAvailable, QVariant::fromValue(CModelData()),
         QStringLiteral("checkItem(item)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition.toStdString());
        CLogCapture log;
        ASSERT_TRUE(QMetaObject::invokeMethod(m_Versions.get(), c.member, Qt::DirectConnection,
                                              Q_ARG(CChoiceResponse, CChoiceResponse(c.key, c.button))));
        EXPECT_EQ(log.assertions(c.condition), 1);
        ASSERT_TRUE(drainFetch());
        EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
        EXPECT_EQ(versionFlags(52) & kVersionOffline, 0u);
    }
}

// The version in the folder opens there, writable and without an event;
// the Space's read confirmation decides what follows.
TEST_F(VersionActions, theVersionInTheFolderOpensInPlace)
{
    const QString path = spaceRoot() + QStringLiteral("/a b.txt");
    const struct
    {
        bool confirm;
        int mode;
        bool openWith;
        bool marked;
        QList<unsigned int> asked;
    } cases[] = {{true, 1, false, false, {51}}, {true, 0, true, true, {}}};
    int launches = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        setReadConfirmation(c.confirm, c.mode);
        const int askedBefore = m_Presenter->alerts().size();
        m_Versions->exportFileVersion(shownRow(51), c.openWith);
        ++launches;
        EXPECT_EQ(versionLaunches(m_Launcher, launches).last(), QStringList{url(path)});
        ASSERT_TRUE(drainFetch());
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(openTime(51) > 0.0, c.marked);
        EXPECT_EQ(confirmReadQuestions(askedBefore, c.asked.size()), c.asked);
        EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
    }
    EXPECT_NE(QFile::permissions(path) & QFile::WriteOwner, QFile::Permissions());
}

// The caches still know the file, yet its Space is gone: there is no folder
// to open it in, and nothing opens.
TEST_F(VersionActions, theVersionInTheFolderOfASpaceThatIsGoneOpensNothing)
{
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DELETE FROM tbl_space WHERE ID = ?"), {kSpace}));
    m_World->reload();
    ASSERT_FALSE(space());
    CLogCapture log;
    m_Versions->exportFileVersion(shownRow(51), false);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.assertions(QStringLiteral("!space.isNull()")), 1);
    EXPECT_TRUE(versionLaunches(m_Launcher).isEmpty());
}

// Any other version is exported as one group and its copy opens read-only
// once the group is processed.
TEST_F(VersionActions, anyOtherVersionOpensAsAReadOnlyCopyAfterItsExport)
{
    m_Versions->exportFileVersion(50u, false);
    const QList<CEvent> events = queuedEvents(1);
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(events.first().getEventType(), CEventType::ET_ExportFileVersion);
    const QString copy = events.first().m_ExportFileVersionEvent.getExportPathAndName();
    EXPECT_TRUE(CPath(copy).isSubPath(CPath(m_Export.path())));
    const QByteArray group = events.first().m_Header.getEventGroupGlobalID();
    ASSERT_TRUE(CGuiEventsFinishedTriggerManager::instance()->hasTriggers(group));
    EXPECT_TRUE(versionLaunches(m_Launcher).isEmpty());

    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old");
    file.close();
    emit CSwitchBoard::instance()->doGuiEventGroupProcessingFinished(group, true);
    EXPECT_EQ(versionLaunches(m_Launcher, 1), (QList<QStringList>{{url(copy)}}));
    const QFile::Permissions writeBits = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(copy) & writeBits, QFile::Permissions());

    CLogCapture log;
    m_Versions->exportFileVersion(0u, true);
    m_Versions->exportFileVersion(999u, true);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(log.assertions(QStringLiteral("versionID")), 1);
    EXPECT_EQ(log.assertions(QStringLiteral("version.isValid()")), 1);
    EXPECT_EQ(versionLaunches(m_Launcher).size(), 1);
}

// Without asking the row changes as soon as the offline archive took it,
// before any fetch; only enabling warns about automatic downloads.
TEST_F(VersionActions, offlineAvailabilityShowsInTheRowAtOnceAndWarnsOnlyWhenEnabled)
{
    QSignalSpy requests(m_Versions.get(), &CDataListModel::fetchNewData);
    m_Versions->setOfflineAvailable(shownRow(50), true, false);
    ASSERT_TRUE(modelsWaitUntil([&] { return shownRow(50).value(VR::OfflineAvailable).toBool(); }));
    EXPECT_NE(versionFlags(50) & kVersionOffline, 0u);
    // The warning is put on FETCH as the row's change goes to the list.
    EXPECT_TRUE(modelsWaitUntil([&] { return !m_Screens->warnings().isEmpty(); }));
    EXPECT_EQ(m_Screens->warnings(), QList<KLSpaceID>{kSpace});

    m_Versions->setOfflineAvailable(shownRow(50), false, true);
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(lastChoice().title(), QStringLiteral("Change Offline Availability?"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()).last(),
              (QPair<int, QString>{VR::ChoiceNonOfflineAvailable, QStringLiteral("Disable")}));
    answerChoice(VR::ChoiceNonOfflineAvailable);
    ASSERT_TRUE(modelsWaitUntil([&] { return !shownRow(50).value(VR::OfflineAvailable).toBool(); }));
    EXPECT_EQ(versionFlags(50) & kVersionOffline, 0u);
    EXPECT_EQ(m_Screens->warnings().size(), 1);
    EXPECT_TRUE(requests.isEmpty());
}
