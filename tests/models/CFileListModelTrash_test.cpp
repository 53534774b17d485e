// Moving files into the trash, restoring them and deleting them for good
// from a file list: the questions asked, with names as they are, and the one
// event group each confirmed action queues in the Space; final deletion in
// Spaces under data retention waits for the account password of each row.
#include "CFileActionWorld.h"

#include "RegServerCom/CRegServer.h"

#include "support/CLogCapture.h"

#include <QTest>

namespace {

using FL = CFileListModel;
using Buttons = QList<QPair<int, QString>>;

class FileListTrash : public FileActionWorld
{
protected:
    void SetUp() override
    {
        FileActionWorld::SetUp();
        ASSERT_TRUE(addFile(10, kVisible, QStringLiteral("/"), QStringLiteral("<b>x</b>"), 100));
        ASSERT_TRUE(addFile(11, kVisible, QStringLiteral("/"), QStringLiteral("a %2 b.txt"), 110));
        ASSERT_TRUE(addFile(12, kVisible, QStringLiteral("/"), QStringLiteral("c.txt"), 120));
        ASSERT_TRUE(addFile(13, kVisible, QStringLiteral("/"), QStringLiteral("d.txt"), 130));
        ASSERT_TRUE(addFile(20, kVisible | kTrashed, QStringLiteral("/"), QStringLiteral("old1.txt"), 200));
        ASSERT_TRUE(addFile(21, kVisible | kTrashed, QStringLiteral("/"), QStringLiteral("old2.txt"), 210));
        ASSERT_TRUE(addFile(22, kVisible | kTrashed, QStringLiteral("/"), QStringLiteral("old3.txt"), 220));
        ASSERT_TRUE(addFile(23, kVisible | kTrashed, QStringLiteral("/"), QStringLiteral("old4.txt"), 230));
        ASSERT_TRUE(addFile(30, kVisible | kTrashed | kDirectory, QStringLiteral("/"), QStringLiteral("olddir")));
        CGuiItemCache::instance()->invalidateSpace(kSpace);
    }
    void TearDown() override
    {
        CRegServer::instance()->setLocalUserPasswordMD5(QString());
        FileActionWorld::TearDown();
    }

    static CModelData trashed(quint32 id, const QString& name, bool retention = false, bool folder = false)
    {
        CModelData item = row(id, name, folder);
        item.insert(FL::IsTrashed, true);
        item.insert(FL::CanRestoreFromTrash, true);
        item.insert(FL::CanDeleteFinally, true);
        item.insert(FL::SpaceDataRetentionEnabled, retention);
        return item;
    }
    // The file global IDs of moves, or the version global IDs of deletions,
    // of the events, after checking that they form one group.
    static QList<QByteArray> subjects(const QList<CEvent>& events)
    {
        QList<QByteArray> result;
        for (const CEvent& ev : events) {
            EXPECT_EQ(ev.m_Header.getEventGroupGlobalID(), events.first().m_Header.getEventGroupGlobalID());
            if (ev.getEventType() == CEventType::ET_MoveFile)
                result.append(ev.m_MoveFileEvent.getFileGlobalID());
            else if (ev.getEventType() == CEventType::ET_DeleteFileVersion)
                result.append(ev.m_DeleteFileVersionEvent.getVersionGlobalID());
            else
                result.append("type " + QByteArray::number(int(ev.getEventType())));
        }
        return result;
    }
    // Deleted, or on its way, or no longer stored.
    static bool versionGone(quint32 id)
    {
        const QVariant flags = CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_version WHERE ID = ?"), {id});
        return !flags.isValid() || flags.isNull() || (flags.toUInt() & 129) != 0;
    }
    void setAccountPassword(const QString& password)
    {
        CRegServer::instance()->setLocalUserPasswordMD5(CRegServer::instance()->getMD6Hash(password).toUpper());
    }
};

} // namespace

// Names from other members go in as they are: no markup read, nothing
// escaped, no marker inside a name filled.
TEST_F(FileListTrash, theTrashQuestionNamesOneRowAsItIsOrCountsTheRowsAndTrashesThemInOneGroup)
{
    // A name with a "/" cannot be stored on disk: the synchroniser is not
    // asked to apply that one.
    struct Case
    {
        CModelDataList rows;
        QString title;
        QList<QByteArray> moved;
        bool applied;
    };
    const Case cases[] = {
        {{row(10, QStringLiteral("<b>x</b>"))}, QStringLiteral("Would you really like to move <b>x</b> to trash?"),
         {fileGlobalID(10)}, false},
        {{row(11, QStringLiteral("a %2 b.txt"))}, QStringLiteral("Would you really like to move a %2 b.txt to trash?"),
         {fileGlobalID(11)}, true},
        {{row(12, QStringLiteral("c.txt")), row(13, QStringLiteral("d.txt")), row(11, QStringLiteral("a"))},
         QStringLiteral("Would you really like to move 3 item(s) to trash?"),
         {fileGlobalID(12), fileGlobalID(13), fileGlobalID(11)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        const int shown = m_Presenter->choices().size();
        if (c.rows.size() == 1)
            m_Model->trashItem(c.rows.first());
        else
            m_Model->trashItems(c.rows);
        ASSERT_TRUE(m_Presenter->waitForChoices(shown + 1));
        EXPECT_EQ(lastChoice().title(), c.title);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (Buttons{{0, "0x10000000"}, {9, "Move to Trash"}}));
        EXPECT_EQ(CRecordingPresenter::buttonRecords(lastChoice()).last().role, CNativeButtonDialog::DestructiveRole);
        EXPECT_EQ(lastChoice().member(), QByteArray("1onTrashConfirmationDone(CChoiceResponse)"));
        EXPECT_EQ(lastChoice().receiver().data(), m_Model.get());
        EXPECT_EQ(lastChoice().key().value<CModelDataList>(), c.rows);
        answerChoice(FL::ChoiceTrashConfirmed);
        const QList<CEvent> events = queuedEvents(c.moved.size());
        EXPECT_EQ(subjects(events), c.moved);
        for (const CEvent& ev : events)
            EXPECT_TRUE(ev.m_MoveFileEvent.isTargetTrashed());
        if (!c.applied) {
            gui()->removeAll();
            continue;
        }
        // The Space's synchroniser applies the group.
        synchronise();
        EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
        for (const CModelData& item : c.rows)
            EXPECT_EQ(fileFlags(item.value(FL::FileID).toUInt()) & kTrashed, kTrashed);
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_file SET Flags = 4 WHERE ID IN (11, 12, 13)")));
        CGuiItemCache::instance()->invalidateSpace(kSpace);
    }
}

TEST_F(FileListTrash, oneFileIsRestoredAtOnceWhileAFolderOrSeveralRowsAskFirst)
{
    m_Model->restoreFromTrash(trashed(20, QStringLiteral("old1.txt")));
    const QList<CEvent> single = queuedEvents(1);
    EXPECT_EQ(subjects(single), QList<QByteArray>{fileGlobalID(20)});
    EXPECT_TRUE(single.first().m_MoveFileEvent.isSourceTrashed());
    EXPECT_FALSE(single.first().m_MoveFileEvent.isTargetTrashed());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    synchronise();
    EXPECT_EQ(fileFlags(20) & kTrashed, 0u);

    // A folder asks by its name, two files by their count; the trash view's
    // restore leads to the same question.
    struct Case
    {
        CModelDataList rows;
        bool fromTrashView;
        QString title;
    };
    const Case cases[] = {
        {{trashed(30, QStringLiteral("olddir"), false, true)}, false,
         QStringLiteral("Would you really like to restore olddir from trash?")},
        {{trashed(21, QStringLiteral("old2.txt")), trashed(22, QStringLiteral("old3.txt"))}, true,
         QStringLiteral("Would you really like to restore 2 item(s) from trash?")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        if (c.fromTrashView) {
            m_Model->trashedFilesSelectionDone(c.rows);
            ASSERT_TRUE(m_Presenter->waitForChoices(m_AnsweredChoices + 1));
            answerChoice(FL::ChoiceRestoreFromTrash);
        } else {
            m_Model->restoreFromTrash(c.rows.first());
        }
        ASSERT_TRUE(m_Presenter->waitForChoices(m_AnsweredChoices + 1));
        EXPECT_EQ(lastChoice().title(), c.title);
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (Buttons{{0, "0x10000000"}, {2, "Restore from Trash"}}));
        EXPECT_EQ(CRecordingPresenter::buttonRecords(lastChoice()).last().role, CNativeButtonDialog::DestructiveRole);
        EXPECT_EQ(lastChoice().member(), QByteArray("1onRestoreFromTrashConfirmationDone(CChoiceResponse)"));
        ASSERT_TRUE(drainFetch());
        EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
        answerChoice(FL::ChoiceRestoreFromTrashConfirmed);
        ASSERT_TRUE(modelsWaitUntil([&] { return !gui()->getOpenEvents().isEmpty(); }, 10000));
        ASSERT_TRUE(drainFetch());
        // One group; the folder's entries go with it.
        const QList<CEvent> events = gui()->getOpenEvents().values();
        for (const CEvent& ev : events)
            EXPECT_EQ(ev.m_Header.getEventGroupGlobalID(), events.first().m_Header.getEventGroupGlobalID());
        if (!c.fromTrashView)
            EXPECT_EQ(events.first().getEventType(), CEventType::ET_MoveDirectory);
        else
            EXPECT_EQ(subjects(events), (QList<QByteArray>{fileGlobalID(21), fileGlobalID(22)}));
        gui()->removeAll();
    }
}

// The trash view offers only what every row of the selection allows.
TEST_F(FileListTrash, theTrashViewsChoiceOffersWhatEveryRowAllows)
{
    const CModelData both = trashed(20, QStringLiteral("old1.txt"));
    struct Case
    {
        CModelDataList rows;
        Buttons buttons;
    };
    const Case cases[] = {
        {{both, trashed(21, QStringLiteral("old2.txt"))},
         {{0, "0x10000000"}, {1, "Restore from Trash"}, {3, "Delete on Server"}}},
        {{both, with(trashed(21, QStringLiteral("old2.txt")), FL::CanDeleteFinally, false)},
         {{0, "0x10000000"}, {1, "Restore from Trash"}}},
        // A missing role counts as not allowed.
        {{both, [] {
              CModelData item = trashed(21, QStringLiteral("old2.txt"));
              item.remove(FL::CanRestoreFromTrash);
              return item;
          }()},
         {{0, "0x10000000"}, {3, "Delete on Server"}}},
        {{with(with(both, FL::CanDeleteFinally, false), FL::CanRestoreFromTrash, false)}, {{0, "0x10000000"}}},
    };
    for (const Case& c : cases) {
        m_Model->trashedFilesSelectionDone(c.rows);
        ASSERT_TRUE(m_Presenter->waitForChoices(m_AnsweredChoices + 1));
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), c.buttons);
        EXPECT_TRUE(lastChoice().title().isEmpty());
        EXPECT_EQ(lastChoice().member(), QByteArray("1onTrashedFilesSelectionChoiceDone(CChoiceResponse)"));
        answerChoice(0);
    }

    // "Delete on Server" leads to the confirmation of the deletion.
    m_Model->trashedFilesSelectionDone({both});
    ASSERT_TRUE(m_Presenter->waitForChoices(m_AnsweredChoices + 1));
    answerChoice(FL::ChoiceDeleteFinally);
    ASSERT_TRUE(m_Presenter->waitForChoices(m_AnsweredChoices + 1));
    EXPECT_EQ(lastChoice().title(), QStringLiteral("Would you really like to permanently delete old1.txt?"));
    EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), (Buttons{{0, "0x10000000"}, {4, "Delete on Server"}}));
    EXPECT_EQ(lastChoice().member(), QByteArray("1onDeleteFinallyConfirmationDone(CChoiceResponse)"));
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
}

// Four rows, two under data retention: the other two go at once in one
// group; each retained row waits for its own prompt and the right password.
TEST_F(FileListTrash, finalDeletionUnderRetentionAsksThePasswordForEachRowUntilItIsRight)
{
    setAccountPassword(QStringLiteral("right horse"));
    const CModelDataList rows{trashed(20, QStringLiteral("old1.txt"), true),
                              trashed(21, QStringLiteral("old2.txt")),
                              trashed(22, QStringLiteral("<b>x</b>"), true),
                              trashed(23, QStringLiteral("old4.txt"))};
    m_Model->deleteFinally(rows);
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(lastChoice().title(), QStringLiteral("Would you really like to permanently delete 4 item(s)?"));
    answerChoice(FL::ChoiceDeleteFinallyConfirmed);

    EXPECT_EQ(subjects(queuedEvents(2)), (QList<QByteArray>{versionGlobalID(210), versionGlobalID(230)}));
    synchronise();
    for (quint32 version : {200u, 210u, 220u, 230u})
        EXPECT_EQ(versionGone(version), version == 210 || version == 230) << version;

    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    const CAlertRequest first = m_Presenter->alerts().first().request;
    EXPECT_EQ(first.title(), QStringLiteral("Account Password required for file: old1.txt"));
    EXPECT_EQ(first.text(), QStringLiteral("Enter Password:"));
    EXPECT_EQ(first.style(), CNativeAlertDialog::PasswordInput);
    EXPECT_EQ(first.buttons(), CNativeButtonDialog::Ok | CNativeButtonDialog::Cancel);
    ASSERT_TRUE(drainFetch());
    EXPECT_EQ(m_Presenter->alerts().size(), 1);

    // Wrong: the same prompt again, after the one already waiting.
    CLogCapture log;
    answerAlert(CNativeButtonDialog::Ok, QStringLiteral("wrong horse"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(m_Presenter->alerts()[1].request.title(), QStringLiteral("Account Password required for file: <b>x</b>"));
    answerAlert(CNativeButtonDialog::Ok, QStringLiteral("right horse"));
    EXPECT_EQ(subjects(queuedEvents(1)), QList<QByteArray>{versionGlobalID(220)});
    synchronise();
    EXPECT_TRUE(versionGone(220));
    EXPECT_FALSE(versionGone(200));

    ASSERT_TRUE(m_Presenter->waitForAlerts(3));
    EXPECT_EQ(m_Presenter->alerts()[2].request.title(), QStringLiteral("Account Password required for file: old1.txt"));
    answerAlert(CNativeButtonDialog::Ok, QStringLiteral("right horse"));
    EXPECT_EQ(subjects(queuedEvents(1)), QList<QByteArray>{versionGlobalID(200)});
    // Neither the typed text nor its hash reaches the log.
    for (const QString& message : log.messages()) {
        EXPECT_FALSE(message.contains(QStringLiteral("horse")));
        EXPECT_FALSE(message.contains(CRegServer::instance()->getMD6Hash(QStringLiteral("wrong horse")),
                                      Qt::CaseInsensitive));
    }
}

TEST_F(FileListTrash, cancellingAPromptDropsItsRowOnly)
{
    setAccountPassword(QStringLiteral("right horse"));
    m_Model->deleteFinally(trashed(20, QStringLiteral("old1.txt"), true));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    EXPECT_EQ(lastChoice().title(), QStringLiteral("Would you really like to permanently delete old1.txt?"));
    answerChoice(FL::ChoiceDeleteFinallyConfirmed);
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    answerAlert(CNativeButtonDialog::Cancel, QStringLiteral("right horse"));
    ASSERT_TRUE(drainFetch());
    QTest::qWait(50);
    EXPECT_EQ(m_Presenter->alerts().size(), 1);
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
}

// Cancel ends quietly; an answer the slot does not expect, a key without rows
// or a selection with an empty row is reported and changes nothing.
TEST_F(FileListTrash, cancelChangesNothingAndUnexpectedAnswersAreReported)
{
    const CModelDataList rows{trashed(20, QStringLiteral("old1.txt"))};
    const char* const slotNames[] = {"onTrashConfirmationDone", "onRestoreFromTrashConfirmationDone",
                                 "onTrashedFilesSelectionChoiceDone", "onDeleteFinallyConfirmationDone"};
    const int expected[] = {FL::ChoiceTrashConfirmed, FL::ChoiceRestoreFromTrashConfirmed, FL::ChoiceRestoreFromTrash,
                            FL::ChoiceDeleteFinallyConfirmed};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(slotNames[i]);
        auto deliver = [&](const QVariant& key, int id) {
            QMetaObject::invokeMethod(m_Model.get(), slotNames[i], Qt::DirectConnection,
                                      Q_ARG(CChoiceResponse, CChoiceResponse(key, id)));
        };
        CLogCapture log;
        deliver(QVariant::fromValue(rows), 0);
        EXPECT_EQ(log.assertions(), 0);
        deliver(QVariant::fromValue(rows), 7);
        deliver(QVariant(), expected[i]);
        deliver(QVariant(5), expected[i]);
        deliver(QVariant::fromValue(CModelDataList{CModelData()}), expected[i]);
        EXPECT_EQ(log.assertions(), 4);
    }
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());

    CLogCapture log;
    m_Model->trashItem(CModelData());
    m_Model->trashItems({});
    m_Model->restoreFromTrash(CModelData());
    m_Model->deleteFinally(CModelData());
    m_Model->trashedFilesSelectionDone({row(10, QStringLiteral("a")), CModelData()});
    EXPECT_EQ(log.assertions(QStringLiteral("checkItem(item)")), 3);
    EXPECT_EQ(log.assertions(QStringLiteral("checkItems(selection)")), 2);
    EXPECT_TRUE(m_Presenter->choices().isEmpty());
}

// A model gone before the answer comes gets none, and its work on FETCH is
// dropped.
TEST_F(FileListTrash, aModelGoneBeforeTheAnswerTrashesNothing)
{
    m_Model->trashItem(row(12, QStringLiteral("c.txt")));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    m_Model.reset();
    answerChoice(FL::ChoiceTrashConfirmed);
    ASSERT_TRUE(drainFetch());
    EXPECT_TRUE(gui()->getOpenEvents().isEmpty());
}
