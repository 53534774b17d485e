// The world of the file export's tests: a real database file with Space 3
// ("Docs", its folder in a temporary directory, alice as this installation's
// member), the file "a b.txt" whose current version 50 lies in that folder,
// the temporary export folder and the data folder in the same temporary
// directory, FETCH serving, the recording dialog presenter, and an export
// object of the test's own (the program's one lives for the whole process).
#pragma once

#include "gui/CFileExportInfo.h"
#include "gui/CNativeFileExport.h"

#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "sync/CArchiveManager.h"
#include "sync/CGuiEventManager.h"

#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class CTestNativeFileExport : public CNativeFileExport
{
public:
    CTestNativeFileExport() = default;
    ~CTestNativeFileExport() override = default;
    using CNativeFileExport::cleanup;
    using CNativeFileExport::onImportBackConfirmationDone;
    using CNativeFileExport::onShareURLChoiceDone;
};

class NativeFileExportWorld : public ::testing::Test
{
protected:
    static constexpr quint32 kSpace = 3;
    static constexpr quint32 kFile = 5;
    static constexpr quint32 kVersion = 50;

    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_NE(m_Settings.load(), nullptr);
        CSettings* settings = CSettings::instance();
        settings->setSetting(CSetting::DataPath, path(QStringLiteral("data/")));
        settings->setSetting(CSetting::TemporaryExportPath, path(QStringLiteral("Temp")));
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("data"))));
        CArchiveManager::instance()->forgetFolders();
        CArchiveManager::instance()->onSettingsReset();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(QDir().mkpath(spaceRoot()));
        ASSERT_TRUE(m_World->addSpace(kSpace, {{QStringLiteral("OriginalName"), QStringLiteral("Docs")},
                                               {QStringLiteral("GlobalID"), QByteArray("SPACE3") + QByteArray(26, 'Q')},
                                               {QStringLiteral("SpaceRoot"), spaceRoot()}}));
        ASSERT_TRUE(m_World->addLocalMember(kSpace, 10, QStringLiteral("alice"), 0x7FF));
        ASSERT_TRUE(addFile(1, 5, QStringLiteral(""), QStringLiteral("/"), 0));
        ASSERT_TRUE(addFile(kFile, 4, QStringLiteral("/"), QStringLiteral("a b.txt"), kVersion));
        ASSERT_TRUE(writeFile(spaceRoot() + QStringLiteral("/a b.txt"), content()));
        m_World->reload();
        ASSERT_TRUE(m_World->space(kSpace));
        CGuiItemCache::instance()->invalidateSpace(kSpace);
        // The data models' start, which cleans the export up, is delivered
        // before the export object of the test listens.
        QCoreApplication::sendPostedEvents();
        m_Export = std::make_unique<CTestNativeFileExport>();
    }
    void TearDown() override
    {
        m_Export.reset();
        drainFetch(10000);
        // Entries dropped with deleteLater go now, before their world.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        closeOpenQuestions();
        if (m_World && m_World->space(kSpace))
            m_World->space(kSpace)->getGuiEventManager()->removeAll();
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    void closeOpenQuestions()
    {
        for (int i = m_AnsweredChoices; i < m_Presenter->choices().size(); ++i)
            m_Presenter->choices()[i].answer(CChoiceResponse(QVariant(), 0));
        for (int i = m_AnsweredAlerts; i < m_Presenter->alerts().size(); ++i)
            m_Presenter->alerts()[i].answer(CAlertResponse(CNativeButtonDialog::Ok));
        m_AnsweredChoices = m_Presenter->choices().size();
        m_AnsweredAlerts = m_Presenter->alerts().size();
        QCoreApplication::processEvents();
    }
    void answerChoice(int buttonID)
    {
        m_Presenter->answerChoice(buttonID);
        m_AnsweredChoices = m_Presenter->choices().size();
    }

    QString path(const QString& relative) const { return m_Dir.filePath(relative); }
    QString spaceRoot() const { return path(QStringLiteral("docs")); }
    QString externFolder() const { return path(QStringLiteral("Temp/extern")); }
    static QByteArray content() { return QByteArrayLiteral("the report as alice wrote it\n"); }
    static QByteArray sha256(const QByteArray& bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    }
    static QByteArray fileSha256(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? sha256(file.readAll()) : QByteArray();
    }
    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static QByteArray fileGlobalID(quint32 id) { return QByteArray::number(id).rightJustified(32, 'F'); }
    static QByteArray versionGlobalID(quint32 id) { return QByteArray::number(id).rightJustified(32, 'V'); }
    // A tbl_file row of the Space with its current version in the folder.
    static bool addFile(quint32 id, quint32 flags, const QString& path, const QString& name, quint32 version)
    {
        const bool file = CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, Name, "
                           "CurrentVersionID, CurrentVersionIDInFS) VALUES (?, ?, 5010, ?, 1.0e12, ?, ?, ?, ?, ?)"),
            {id, kSpace, flags, fileGlobalID(id), path, name, version, version});
        return file && (version == 0 || CTestSpaces::exec(
            QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, VersionNo, "
                           "Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 5010, 1000.0, ?, 1, 0, ?, ?, ?)"),
            {version, kSpace, id, content().size(), QByteArray(16, 'f'), versionGlobalID(version),
             QByteArray("RES") + QByteArray::number(version).rightJustified(29, '0')}));
    }

    // The entry of version 50 for the target, once its file is ready.
    CFileExportInfo* availableEntry(CNativeFileExport::ExportTarget target)
    {
        CFileExportInfo* info = m_Export->addExport(kSpace, kFile, kVersion, target);
        if (!info || !modelsWaitUntil([info] { return info->available(); }, 10000))
            return nullptr;
        return info;
    }

    // What the Space's GUI event manager holds, once count events are there.
    QList<CEvent> queuedEvents(int count)
    {
        CGuiEventManager* gui = m_World->space(kSpace)->getGuiEventManager();
        modelsWaitUntil([&] { return gui->getOpenEvents().size() >= count; }, 10000);
        return gui->getOpenEvents().values();
    }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    std::unique_ptr<CTestNativeFileExport> m_Export;
    int m_AnsweredChoices = 0;
    int m_AnsweredAlerts = 0;
};
