// The world of the file actions' tests: a real database file with Space 3
// ("Docs", its folder in a temporary directory, alice as this
// installation's member with every right), a file list model of its root folder, the
// recording dialog presenter and FETCH serving. Files are written as rows of
// tbl_file and tbl_version; what an action queued is read from the Space's
// GUI event manager, where the synchroniser would take it.
#pragma once

#include "core/CGuiItemCache.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "events/CEvent.h"
#include "models/CFileListModel.h"
#include "sync/CGuiEventManager.h"
#include "sync/CSynchronizerTask.h"

#include "support/CRecordingPresenter.h"
#include "support/CTaskRunOnce.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class FileActionWorld : public ::testing::Test
{
protected:
    static constexpr quint32 kSpace = 3;
    static constexpr quint32 kRoot = 1;
    static constexpr quint32 kDirectory = 1;
    static constexpr quint32 kTrashed = 2;
    static constexpr quint32 kVisible = 4;
    static constexpr quint32 kOffline = 128;

    void SetUp() override
    {
        CNetworkState::instance();
        ASSERT_TRUE(m_Dir.isValid());
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(QDir().mkpath(spaceRoot()));
        ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("OriginalName"), QStringLiteral("Docs")},
                                               {QStringLiteral("SpaceRoot"), spaceRoot()},
                                               {QStringLiteral("TransferEnabled"), 1}}));
        ASSERT_TRUE(m_World->addLocalMember(kSpace, 10, QStringLiteral("alice"), 0x7FF));
        // The Space reads its root folder when it is loaded.
        ASSERT_TRUE(addFile(kRoot, kVisible | kDirectory, QStringLiteral(""), QStringLiteral("/")));
        m_World->reload();
        ASSERT_TRUE(space());
        // The folder is the Space's own, as a running program has found it
        // (the rows say files are there that the folder does not hold).
        ASSERT_TRUE(space()->adoptSpaceFolder(CPath(spaceRoot())));
        m_Model = std::make_unique<CFileListModel>(kRoot, QStringLiteral("Docs"), QStringLiteral("Docs"),
                                                   QStringLiteral("Docs"), CSpaceListModel::ActiveSpace, false,
                                                   CSpaceListModel::ActiveSpaces, CAbstractListModel::SSID_None,
                                                   QStringLiteral("file"));
    }
    void TearDown() override
    {
        m_Model.reset();
        drainFetch(10000);
        closeOpenQuestions();
        if (space())
            gui()->removeAll();
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    // The managers wait for the questions still open; closing them leaves
    // the managers free for the tests after this one.
    void closeOpenQuestions()
    {
        for (int i = m_AnsweredChoices; i < m_Presenter->choices().size(); ++i)
            m_Presenter->choices()[i].answer(CChoiceResponse(QVariant(), 0));
        for (int i = m_AnsweredAlerts; i < m_Presenter->alerts().size(); ++i)
            m_Presenter->alerts()[i].answer(CAlertResponse(CNativeButtonDialog::Cancel));
        m_AnsweredChoices = m_Presenter->choices().size();
        m_AnsweredAlerts = m_Presenter->alerts().size();
        QCoreApplication::processEvents();
    }
    // Answers the choice on screen and counts it answered.
    void answerChoice(int buttonID)
    {
        m_Presenter->answerChoice(buttonID);
        m_AnsweredChoices = m_Presenter->choices().size();
    }
    void answerAlert(CNativeButtonDialog::StandardButton button, const QString& password = QString())
    {
        m_Presenter->answerAlert(button, {{CNativeAlertDialog::Password, password}});
        m_AnsweredAlerts = m_Presenter->alerts().size();
    }
    const CChoiceRequest& lastChoice() const { return m_Presenter->choices().last().request; }

    QString spaceRoot() const { return m_Dir.filePath(QStringLiteral("docs")); }
    QSharedPointer<CSpace> space() const { return m_World->space(kSpace); }
    CGuiEventManager* gui() const { return space()->getGuiEventManager(); }

    static QByteArray fileGlobalID(quint32 id) { return QByteArray::number(id).rightJustified(32, 'F'); }
    static QByteArray versionGlobalID(quint32 id) { return QByteArray::number(id).rightJustified(32, 'V'); }

    // A tbl_file row of the Space; a version ID above 0 adds that version
    // (current, and in the folder when inFS).
    static bool addFile(quint32 id, quint32 flags, const QString& path, const QString& name, quint32 version = 0,
                        bool inFS = true)
    {
        const bool trashed = flags & kTrashed;
        const bool file = CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS, TrashTime, TrasherID) "
                           "VALUES (?, ?, 5010, ?, 1.0e12, ?, ?, ?, ?, ?, ?, ?)"),
            {id, kSpace, flags, fileGlobalID(id), path, name, version, inFS ? version : 0u,
             trashed ? 1.0e12 : 0.0, trashed ? 5010 : 0});
        return file && (version == 0 || addVersion(version, id));
    }
    static bool addVersion(quint32 id, quint32 file, quint32 flags = 0, qint64 size = 5)
    {
        return CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 5010, 1000.0, ?, 1, ?, ?, ?, ?)"),
            {id, kSpace, file, size, flags, QByteArray(16, 'f'), versionGlobalID(id),
             QByteArray("RES") + QByteArray::number(id).rightJustified(29, '0')});
    }

    // A row as the fetcher fills the roles the actions read.
    static CModelData row(quint32 id, const QString& name, bool folder = false)
    {
        return {{CFileListModel::FileID, id},
                {CFileListModel::GlobalID, fileGlobalID(id)},
                {CFileListModel::SpaceID, kSpace},
                {CFileListModel::FileName, name},
                {CFileListModel::FilePath, QStringLiteral("/")},
                {CFileListModel::Directory, folder},
                {CFileListModel::Type, folder ? 1 : 0},
                {CFileListModel::SpaceType, int(CSpaceListModel::ActiveSpace)}};
    }
    static CModelData with(CModelData row, int role, const QVariant& value)
    {
        row.insert(role, value);
        return row;
    }

    // The events queued in the Space, in their order, once count of them
    // are there.
    QList<CEvent> queuedEvents(int count)
    {
        modelsWaitUntil([&] { return gui()->getOpenEvents().size() >= count; }, 10000);
        return gui()->getOpenEvents().values();
    }

    // The Space's synchroniser applies what was queued, once.
    void synchronise()
    {
        const int appState = CTask::s_AppState.load();
        const bool mayStart = CTask::getTasksMayStart();
        CTask::setApplicationState(CTask::AS_Running);
        CTask::setTasksMayStart(true);
        CRecordingTask<CSynchronizerTask>* task = CTask::create<CRecordingTask<CSynchronizerTask>>(kSpace);
        space()->setEnabled(true);
        task->run();
        space()->setEnabled(false);
        delete task;
        CTask::s_AppState.store(appState);
        CTask::setTasksMayStart(mayStart);
    }
    static quint32 fileFlags(quint32 id)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT Flags FROM tbl_file WHERE ID = ?"), {id}).toUInt();
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<CFileListModel> m_Model;
    int m_AnsweredChoices = 0;
    int m_AnsweredAlerts = 0;
};
