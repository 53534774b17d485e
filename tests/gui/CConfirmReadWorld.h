// The world of the read-confirmation tests: a real database file with
// Space 3 ("Docs", read confirmation on in the manual mode, runnable on a
// host that speaks the newer protocol, so that its read-confirmation task
// can be scheduled), its folder in a temporary directory, alice as this
// installation's member, files with one version each as rows of tbl_file
// and tbl_version, the recording dialog presenter, FETCH serving and a
// fixed clock for the open times.
#pragma once

#include "core/CGuiItemCache.h"
#include "core/CSpace.h"
#include "gui/CReadConfirmationDialog.h"
#include "models/CModelDataFetcherController.h"

#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class ConfirmReadWorld : public ::testing::Test
{
protected:
    static constexpr quint32 kSpace = 3;
    static constexpr quint32 kReadConfirmationFlag = 0x40;
    enum Mode { Off = -1, Automatic = 0, Manual = 1 };

    static QDateTime fixedNow() { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC); }

    void SetUp() override
    {
        CModelDataFetcherController::registerMetaTypes();
        ASSERT_TRUE(m_Dir.isValid());
        ASSERT_TRUE(QDir().mkpath(spaceRoot()));
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        ASSERT_TRUE(m_World->addHost(1, QStringLiteral("kl2s://zoda.example:443"), QStringLiteral("3.7.1")));
        ASSERT_TRUE(m_World->addSpace(
            kSpace, {{QStringLiteral("OriginalName"), QStringLiteral("Docs")},
                     {QStringLiteral("SpaceRoot"), spaceRoot()},
                     {QStringLiteral("URL"), QStringLiteral("kl2s://%1@zoda.example:443/spaces").arg(kSpace)},
                     {QStringLiteral("TransferEnabled"), 1},
                     {QStringLiteral("Flags"), kReadConfirmationFlag},
                     {QStringLiteral("ReadConfirmationMode"), int(Manual)}}));
        ASSERT_TRUE(m_World->addLocalMember(kSpace, 10, QStringLiteral("alice"), 0x7FF));
        ASSERT_TRUE(addFile(1, 0, QStringLiteral(""), QStringLiteral("/"), 5));
        reload();
        m_PreviousClock = CReadConfirmationDialog::setClock(&ConfirmReadWorld::fixedNow);
    }
    void TearDown() override
    {
        drainFetch(10000);
        closeOpenQuestions();
        CReadConfirmationDialog::setClock(m_PreviousClock);
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    // The manager waits for the questions still open; closing them leaves
    // it free for the tests after this one.
    void closeOpenQuestions()
    {
        for (int i = m_Answered; i < m_Presenter->alerts().size(); ++i)
            m_Presenter->alerts()[i].answer(CAlertResponse(CNativeButtonDialog::Cancel));
        m_Answered = m_Presenter->alerts().size();
        drainFetch(10000);
    }
    // Waits for the next question and answers it.
    bool answer(CNativeButtonDialog::StandardButton button)
    {
        if (!m_Presenter->waitForAlerts(m_Answered + 1))
            return false;
        m_Presenter->answerAlert(button);
        ++m_Answered;
        return true;
    }
    const CAlertRequest& question(int index) const { return m_Presenter->alerts().at(index).request; }

    QString spaceRoot() const { return m_Dir.filePath(QStringLiteral("docs")); }
    QSharedPointer<CSpace> space() const { return m_World->space(kSpace); }

    // The manager loads the Space again, enabled and with its statistics,
    // as a running program has it; the item cache forgets the rows.
    void reload()
    {
        m_World->reload();
        const QSharedPointer<CSpace> loaded = space();
        ASSERT_TRUE(loaded);
        loaded->setEnabled(true);
        loaded->setStatsSetTime(QDateTime::currentMSecsSinceEpoch());
        CGuiItemCache::instance()->invalidateSpace(kSpace);
    }
    void setReadConfirmation(Mode mode)
    {
        ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET Flags = ?, ReadConfirmationMode = ? "
                                                     "WHERE ID = ?"),
                                      {mode == Off ? 0u : kReadConfirmationFlag, mode == Off ? 0 : int(mode), kSpace}));
        reload();
    }

    // A file row of the Space at the path with its version (ID of the
    // file times 10 plus 1), current and in the local folder.
    static bool addFile(quint32 id, quint32 flags, const QString& path, const QString& name, quint32 visibleFlag = 4)
    {
        const quint32 version = versionOf(id);
        return CTestSpaces::exec(
                   QStringLiteral("INSERT INTO tbl_file (ID, SpaceID, CreatorID, Flags, CreateTime, GlobalID, Path, "
                                  "Name, CurrentVersionID, CurrentVersionIDInFS) VALUES (?, ?, 5010, ?, 1.0e12, ?, ?, "
                                  "?, ?, ?)"),
                   {id, kSpace, flags | visibleFlag, fileGlobalID(id), path, name, version, version}) &&
               CTestSpaces::exec(
                   QStringLiteral("INSERT INTO tbl_version (ID, SpaceID, FileID, CreatorID, CreateTime, Size, "
                                  "VersionNo, Flags, Fingerprint, GlobalID, ResourceID) VALUES (?, ?, ?, 5010, "
                                  "1000.0, 1, 1, 0, ?, ?, ?)"),
                   {version, kSpace, id, QByteArray(16, 'f'), QByteArray::number(version).rightJustified(32, 'V'),
                    QByteArray("RES") + QByteArray::number(version).rightJustified(29, '0')});
    }
    // A file at the Space's root, with its bytes in the local folder.
    bool addLocalFile(quint32 id, const QString& name)
    {
        QFile file(spaceRoot() + QLatin1Char('/') + name);
        return addFile(id, 0, QStringLiteral("/"), name) && file.open(QIODevice::WriteOnly) && file.write("x") == 1;
    }
    static quint32 versionOf(quint32 fileID) { return fileID * 10 + 1; }
    static QByteArray fileGlobalID(quint32 id) { return QByteArray::number(id).rightJustified(32, 'F'); }
    static double openTime(quint32 version)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT OpenTime FROM tbl_version WHERE ID = ?"), {version})
            .toDouble();
    }
    static double fixedNowStored() { return double(fixedNow().toMSecsSinceEpoch()); }

    CTestSettings m_Settings;
    QTemporaryDir m_Dir;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
    CReadConfirmationDialog::Clock m_PreviousClock;
    int m_Answered = 0;
};
