// Locks, offline availability, conflicts, document dates, delete blockers
// and attributes from the file list: the Space's locks and the file records
// as the actions leave them, the rows the list shows and asks for again,
// and the events queued in the Space.
#include "CFileRowWorld.h"

#include "core/CSoftLocks.h"
#include "events/CEventWrapper.h"
#include "models/CModelDataFetcherController.h"

#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CRoleShiftProxy.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using LockList = CFileListModel;

class FileListLocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A Space of a v3 host (soft locks are kept) with data retention.
        m_World = std::make_unique<CFileRowWorld>(
            QVariantHash{{QStringLiteral("URL"), QStringLiteral("kl2s://3@zoda.example:443/spaces")},
                         {QStringLiteral("DataRetentionPeriod"), 36}});
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->spaces().addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.1")));
        m_World->spaces().reload();
        ASSERT_TRUE(m_World->space());
        m_World->space()->setEnabled(true);
        m_Presenter = CRecordingPresenter::install();
        m_Screens = CRecordingScreenCalls::install();
        m_File = m_World->addEntry(QStringLiteral("/"), QStringLiteral("report.txt"), false);
        m_Folder = m_World->addEntry(QStringLiteral("/"), QStringLiteral("docs"), true);
        ASSERT_NE(m_File, 0u);
        ASSERT_NE(m_Folder, 0u);
        m_List = m_World->rootList();
        m_Contract = std::make_unique<CModelContract>(m_List.get());
        ASSERT_TRUE(CFileRowWorld::show(*m_List, {m_World->row(m_File), m_World->row(m_Folder)}));
    }
    void TearDown() override
    {
        if (m_Contract) {
            EXPECT_TRUE(m_Contract->violations().isEmpty());
            m_Contract.reset();
        }
        m_List.reset();
        EXPECT_TRUE(drainFetch());
        CNativeDialogPresenterService::install(nullptr);
        CScreenCallsService::install(nullptr);
        m_World.reset();
    }
    CModelData shown(unsigned int id) const { return m_List->getModelDataByIDRole(QVariant(id)); }
    // Held: set and not marked for deletion (an unlocked file keeps its
    // marked lock until the server has it).
    bool locked(unsigned int id) const
    {
        const CSoftLock lock = m_World->space()->getFileLock(CDBFile::getEntryByID(id, nullptr).getGlobalID());
        return !lock.isEmpty() && !lock.isDeleted();
    }
    static bool offlineFlag(unsigned int id)
    {
        return CDBFile::getEntryByID(id, nullptr).getFlags().testFlag(CDBFileFlag::OfflineAvailable);
    }
    // A row with a retention period of its own, as the Space would give.
    CModelData retentionRow(unsigned int period) const
    {
        CModelData row = m_World->row(m_File);
        row.insert(LockList::SpaceDataRetentionPeriod, period);
        return row;
    }
    // The queued lifecycle events (their views point into the events, so
    // the events are handed out whole).
    QList<CEvent> lifeCycleEvents() const
    {
        QList<CEvent> found;
        for (const CEvent& ev : m_World->queuedEvents()) {
            if (ev.getEventType() == CEventType::ET_SetFileLifeCycleData)
                found.append(ev);
        }
        return found;
    }

    CTestSettings m_Settings;
    CTestDataModels m_Started;
    std::unique_ptr<CFileRowWorld> m_World;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
    std::shared_ptr<CRecordingScreenCalls> m_Screens;
    std::unique_ptr<CFileListModel> m_List;
    std::unique_ptr<CModelContract> m_Contract;
    unsigned int m_File = 0;
    unsigned int m_Folder = 0;
};

QDateTime documentDateUtc(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::UTC);
}

} // namespace

TEST_F(FileListLocks, lockingWithoutAskingLocksAtOnceAndFetchesThatRowAgain)
{
    ASSERT_TRUE(m_World->space()->isZODa3Compatible());
    QSignalSpy requests(m_List.get(), &CDataListModel::fetchNewData);
    // The lock's own refresh of its row, or the whole folder's when the
    // folder's live updates asked for that meanwhile (it takes the row's in).
    const auto refreshedTheRow = [&]() {
        for (const QList<QVariant>& signal : qAsConst(requests)) {
            const CFetchRequest request = signal.first().value<CFetchRequest>();
            if (request.fetchType() == CFetchInfo::FullFetch ||
                (request.fetchType() == CFetchInfo::PartialFetch &&
                 request.partialFetchIDs().contains(QVariant(m_File))))
                return true;
        }
        return false;
    };
    m_List->setFileLock(shown(m_File), true, false);
    ASSERT_TRUE(modelsWaitUntil(refreshedTheRow));
    EXPECT_TRUE(locked(m_File));
    EXPECT_TRUE(m_Presenter->choices().isEmpty());

    requests.clear();
    m_List->setFileLock(shown(m_File), false, false);
    ASSERT_TRUE(modelsWaitUntil(refreshedTheRow));
    EXPECT_FALSE(locked(m_File));
}

TEST_F(FileListLocks, askingFirstChangesTheLockOnlyForTheChosenButton)
{
    const struct
    {
        const char* name;
        bool lock;
        int buttonID;
        QString caption;
        int answer;
        bool lockedAfter;
    } cases[] = {
        {"cancel locking", true, LockList::ChoiceLock, QStringLiteral("Lock File"), 0, false},
        {"lock", true, LockList::ChoiceLock, QStringLiteral("Lock File"), LockList::ChoiceLock, true},
        {"unlock", false, LockList::ChoiceUnlock, QStringLiteral("Unlock File"), LockList::ChoiceUnlock, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int choicesBefore = m_Presenter->choices().size();
        const bool lockedBefore = locked(m_File);
        m_List->setFileLock(shown(m_File), c.lock, true);
        ASSERT_TRUE(m_Presenter->waitForChoices(choicesBefore + 1));
        const CChoiceRequest& request = m_Presenter->choices().last().request;
        EXPECT_EQ(request.title(), QStringLiteral("Change Locking Status?"));
        EXPECT_EQ(CRecordingPresenter::buttonsOf(request),
                  (QList<QPair<int, QString>>{{0, QStringLiteral("0x10000000")}, {c.buttonID, c.caption}}));
        ASSERT_TRUE(drainFetch());
        EXPECT_EQ(locked(m_File), lockedBefore);
        m_Presenter->answerChoice(c.answer);
        ASSERT_TRUE(modelsWaitUntil([&] { return drainFetch() && locked(m_File) == c.lockedAfter; }));
        EXPECT_EQ(locked(m_File), c.lockedAfter);
    }
}

TEST_F(FileListLocks, unexpectedAnswersToTheLockAndOfflineChoicesChangeNothing)
{
    const struct
    {
        const char* name;
        const char* member;
        int buttonID;
        QVariant key;
        QString condition;
    } cases[] = {
        {"lock: offline button", "1onChangeFileLockConfirmationDone(CChoiceResponse)", LockList::ChoiceOfflineAvailable,
         QVariant::fromValue(CModelData{{LockList::FileID, 1}}),
         QStringLiteral("(response.buttonID() == ChoiceLock) || (response.buttonID() == ChoiceUnlock)")},
        {"lock: no row", "1onChangeFileLockConfirmationDone(CChoiceResponse)", LockList::ChoiceLock, QVariant(),
         QStringLiteral("!response.key().isNull() && response.key().isValid() && "
                        "response.key().canConvert<CModelData>()")},
        {"lock: empty row", "1onChangeFileLockConfirmationDone(CChoiceResponse)", LockList::ChoiceLock,
         QVariant::fromValue(CModelData()), QStringLiteral("checkItem(item)")},
        {"offline: lock button", "1onChangeOfflineAvailableConfirmationDone(CChoiceResponse)", LockList::ChoiceLock,
         QVariant::fromValue(CModelData{{LockList::FileID, 1}}),
         QStringLiteral("(response.buttonID() == ChoiceOfflineAvailable) || (response.buttonID() == "
                        "ChoiceNonOfflineAvailable)")},
        {"offline: empty row", "1onChangeOfflineAvailableConfirmationDone(CChoiceResponse)",
         LockList::ChoiceOfflineAvailable, QVariant::fromValue(CModelData()), QStringLiteral("checkItem(item)")},
    };
    QSignalSpy requests(m_List.get(), &CDataListModel::fetchNewData);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        const QByteArray member(c.member);
        ASSERT_TRUE(QMetaObject::invokeMethod(m_List.get(), member.mid(1, member.indexOf('(') - 1).constData(),
                                              Q_ARG(CChoiceResponse, CChoiceResponse(c.key, c.buttonID))));
        EXPECT_EQ(log.assertions(c.condition), 1);
    }
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_FALSE(locked(m_File));
    EXPECT_FALSE(offlineFlag(m_File));
}

TEST_F(FileListLocks, makingAFileOfflineShowsItInTheRowBeforeAnyFetch)
{
    QSignalSpy requests(m_List.get(), &CDataListModel::fetchNewData);
    QSignalSpy changed(m_List.get(), &QAbstractItemModel::dataChanged);
    m_List->setFileOfflineAvailable(shown(m_File), true, false);
    ASSERT_TRUE(modelsWaitUntil([&] { return shown(m_File).value(LockList::OfflineAvailable).toBool(); }));
    EXPECT_TRUE(offlineFlag(m_File));
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(m_Screens->warnings(), QList<KLSpaceID>{CFileRowWorld::kSpaceID});

    // Already offline: nothing changes, nothing is shown again.
    const int changes = changed.size();
    m_List->setFileOfflineAvailable(m_File, true);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(changed.size(), changes);
    EXPECT_EQ(m_Screens->warnings().size(), 1);

    // Making it unavailable warns of nothing.
    m_List->setFileOfflineAvailable(shown(m_File), false, false);
    ASSERT_TRUE(modelsWaitUntil([&] { return !shown(m_File).value(LockList::OfflineAvailable).toBool(); }));
    EXPECT_FALSE(offlineFlag(m_File));
    EXPECT_EQ(m_Screens->warnings().size(), 1);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(FileListLocks, askingBeforeMakingOfflineOffersEnableOrDisable)
{
    m_List->setFileOfflineAvailable(shown(m_File), true, true);
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    const CChoiceRequest& request = m_Presenter->choices().last().request;
    EXPECT_EQ(request.title(), QStringLiteral("Change Offline Availability?"));
    EXPECT_EQ(request.member(), QByteArray("1onChangeOfflineAvailableConfirmationDone(CChoiceResponse)"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(request),
              (QList<QPair<int, QString>>{{0, QStringLiteral("0x10000000")},
                                          {LockList::ChoiceOfflineAvailable, QStringLiteral("Enable")}}));
    ASSERT_TRUE(drainFetch());
    EXPECT_FALSE(offlineFlag(m_File));
    m_Presenter->answerChoice(LockList::ChoiceOfflineAvailable);
    ASSERT_TRUE(modelsWaitUntil([&] { return shown(m_File).value(LockList::OfflineAvailable).toBool(); }));
    EXPECT_TRUE(offlineFlag(m_File));

    m_List->setFileOfflineAvailable(shown(m_File), false, true);
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(m_Presenter->choices().last().request).last(),
              (QPair<int, QString>{LockList::ChoiceNonOfflineAvailable, QStringLiteral("Disable")}));
    m_Presenter->answerChoice(0);
}

TEST_F(FileListLocks, theDocumentDateOffersYearsOrMonthsBackOverTheRetentionPeriod)
{
    const struct
    {
        const char* name;
        unsigned int period;
        QDateTime now;
        QList<QPair<int, QString>> offered; // after Cancel
    } cases[] = {
        {"36 months", 36, documentDateUtc(2026, 6, 15),
         {{2026, QStringLiteral("2026")},
          {2025, QStringLiteral("2025")},
          {2024, QStringLiteral("2024")},
          {2023, QStringLiteral("2023")}}},
        {"12 months", 12, documentDateUtc(2026, 6, 15), {{2026, QStringLiteral("2026")}, {2025, QStringLiteral("2025")}}},
        {"3 months in February", 3, documentDateUtc(2026, 2, 10),
         {{2, QStringLiteral("February 2026")},
          {1, QStringLiteral("January 2026")},
          {12, QStringLiteral("December 2025")},
          {11, QStringLiteral("November 2025")}}},
        {"11 months in January", 11, documentDateUtc(2026, 1, 1),
         {{1, QStringLiteral("January 2026")},   {12, QStringLiteral("December 2025")},
          {11, QStringLiteral("November 2025")}, {10, QStringLiteral("October 2025")},
          {9, QStringLiteral("September 2025")}, {8, QStringLiteral("August 2025")},
          {7, QStringLiteral("July 2025")},      {6, QStringLiteral("June 2025")},
          {5, QStringLiteral("May 2025")},       {4, QStringLiteral("April 2025")},
          {3, QStringLiteral("March 2025")},     {2, QStringLiteral("February 2025")}}},
        {"none", 0, documentDateUtc(2026, 6, 15), {{6, QStringLiteral("June 2026")}}},
        // The day in UTC, not the local one.
        {"last minute of the year", 0, QDateTime(QDate(2025, 12, 31), QTime(23, 59), Qt::UTC),
         {{12, QStringLiteral("December 2025")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime now = c.now;
        m_List->setDocumentDateClock([now] { return now; });
        const int before = m_Presenter->choices().size();
        m_List->setDocumentDate(retentionRow(c.period));
        ASSERT_TRUE(m_Presenter->waitForChoices(before + 1));
        const CChoiceRequest& request = m_Presenter->choices().last().request;
        EXPECT_EQ(request.title(), QStringLiteral("Choose archive start time"));
        EXPECT_EQ(request.member(), QByteArray("1onDocumentDateChoiceDone(CChoiceResponse)"));
        QList<QPair<int, QString>> expected{{0, QStringLiteral("0x10000000")}};
        expected.append(c.offered);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(request), expected);
        for (const CRecordingPresenter::Button& button : CRecordingPresenter::buttonRecords(request).mid(1))
            EXPECT_EQ(button.role, CNativeButtonDialog::NonDestructiveRole);
        // One choice is shown at a time: close it for the next case.
        m_Presenter->answerChoice(0);
    }
}

TEST_F(FileListLocks, theChosenDocumentDateIsQueuedForTheFile)
{
    const struct
    {
        const char* name;
        unsigned int period;
        QDateTime now;
        int answer;
        int month; // 0: none
        int year;  // 0: nothing queued
    } cases[] = {
        {"December in February", 3, documentDateUtc(2026, 2, 10), 12, 12, 2025},
        {"this month", 3, documentDateUtc(2026, 2, 10), 2, 2, 2026},
        {"a year", 36, documentDateUtc(2026, 6, 15), 2024, 0, 2024},
        {"the oldest year", 36, documentDateUtc(2026, 6, 15), 2023, 0, 2023},
        {"a year too old", 36, documentDateUtc(2026, 6, 15), 2022, 0, 0},
        {"a year to come", 36, documentDateUtc(2026, 6, 15), 2027, 0, 0},
        {"closed", 3, documentDateUtc(2026, 2, 10), -1, 0, 0},
        {"cancel", 3, documentDateUtc(2026, 2, 10), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime now = c.now;
        m_List->setDocumentDateClock([now] { return now; });
        const int before = m_Presenter->choices().size();
        const int queuedBefore = lifeCycleEvents().size();
        m_List->setDocumentDate(retentionRow(c.period));
        ASSERT_TRUE(m_Presenter->waitForChoices(before + 1));
        CLogCapture log;
        m_Presenter->answerChoice(c.answer);
        ASSERT_TRUE(modelsWaitUntil([&] { return drainFetch() && (c.year == 0 || lifeCycleEvents().size() > queuedBefore); }));
        const QList<CEvent> events = lifeCycleEvents();
        if (c.year == 0) {
            EXPECT_EQ(events.size(), queuedBefore);
            EXPECT_EQ(log.assertions(QStringLiteral("(response.buttonID() >= firstYear) && (response.buttonID() <= currentYear)")),
                      c.answer > 1000 ? 1 : 0);
            continue;
        }
        ASSERT_EQ(events.size(), queuedBefore + 1);
        const CSetFileLifeCycleDataEvent& e = events.last().m_SetFileLifeCycleDataEvent;
        EXPECT_EQ(e.getFileGlobalID(), QByteArray("G-report.txt"));
        EXPECT_EQ(int(e.getDocumentYear()), c.year);
        EXPECT_EQ(int(e.getDocumentMonth()), c.month);
        // The group holds the file until the Space applied it: let it go
        // for the next case.
        m_World->space()->getGuiEventManager()->removeAll();
    }
}

TEST_F(FileListLocks, theDeleteBlockerIsQueuedWithoutAQuestion)
{
    m_List->setDeleteBlocker(shown(m_File), true);
    ASSERT_TRUE(modelsWaitUntil([&] { return drainFetch() && !lifeCycleEvents().isEmpty(); }));
    ASSERT_EQ(lifeCycleEvents().size(), 1);
    EXPECT_TRUE(lifeCycleEvents().first().m_SetFileLifeCycleDataEvent.getDeleteBlocker());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());

    CLogCapture log;
    m_List->setDeleteBlocker(CModelData(), true);
    m_List->setDocumentDate(CModelData());
    m_List->setFileAttributes(CModelData(), 1);
    m_List->setFileLock(CModelData(), true, false);
    m_List->resolveConflict(0);
    EXPECT_EQ(log.assertions(QStringLiteral("checkItem(item)")), 4);
    EXPECT_EQ(log.assertions(QStringLiteral("currentVersionID")), 1);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(lifeCycleEvents().size(), 1);
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
}

TEST_F(FileListLocks, attributesAreQueuedForFilesAndRefusedForFolders)
{
    m_List->setFileAttributes(shown(m_Folder), 1);
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(m_World->queuedEvents().isEmpty());

    m_List->setFileAttributes(shown(m_File), 1);
    ASSERT_TRUE(modelsWaitUntil([&] { return drainFetch() && !m_World->queuedEvents().isEmpty(); }));
    const QList<CEvent> events = m_World->queuedEvents();
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().getEventType(), CEventType::ET_SetFileData);
}

TEST_F(FileListLocks, resolvingAConflictQueuesTheChosenVersionAsCurrent)
{
    const unsigned int version = CFileRowWorld::addVersion(m_File, "V-1");
    m_List->resolveConflict(version);
    ASSERT_TRUE(modelsWaitUntil([&] { return drainFetch() && !m_World->queuedEvents().isEmpty(); }));
    ASSERT_EQ(m_World->queuedEvents().size(), 1);
    EXPECT_EQ(m_World->queuedEvents().first().getEventType(), CEventType::ET_SetCurrentFileVersion);
}
