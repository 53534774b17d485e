// Saving a Space's activities as CSV: the proposed file, Cancel, and the
// alert after success or failure, with the save dialog answered by a recorder.
#include "CActivityWorld.h"

#include "core/CRightMap.h"

#include "support/CRecordingPresenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class ActivityExportTest : public CActivityWorld
{
protected:
    void SetUp() override
    {
        CActivityWorld::SetUp();
        m_Presenter = CRecordingPresenter::install();
        m_Model = std::make_unique<CActivityListModel>(CAbstractListModel::SSID_None, QStringLiteral("activity"));
    }
    void TearDown() override
    {
        m_Model.reset();
        CNativeDialogPresenterService::install(nullptr);
        CActivityWorld::TearDown();
    }

    std::shared_ptr<CRecordingPresenter> m_Presenter;
    std::unique_ptr<CActivityListModel> m_Model;
};

TEST_F(ActivityExportTest, theProposedFileStaysInTheFolderWhateverTheSpaceIsCalled)
{
    const QDateTime at(QDate(2024, 3, 3), QTime(14, 5, 9), Qt::LocalTime);
    const struct
    {
        QString spaceName;
        QString file;
    } cases[] = {
        {QStringLiteral("Plans"), QStringLiteral("Activities_Plans_20240303_140509.csv")},
        {QStringLiteral("../../x"), QStringLiteral("Activities____.._x_20240303_140509.csv")},
        {QStringLiteral("..hidden"), QStringLiteral("Activities___hidden_20240303_140509.csv")},
        {QStringLiteral("a/b"), QStringLiteral("Activities_a_b_20240303_140509.csv")},
        {QStringLiteral("a\\b"), QStringLiteral("Activities_a_b_20240303_140509.csv")},
        {QStringLiteral("c\nd\x7f"), QStringLiteral("Activities_c_d__20240303_140509.csv")},
        {QStringLiteral("v1.2"), QStringLiteral("Activities_v1.2_20240303_140509.csv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spaceName.toStdString());
        const QString proposed = CActivityListModel::proposedExportFile(QDir::homePath(), c.spaceName, at);
        EXPECT_EQ(proposed, QDir::homePath() + QLatin1Char('/') + c.file);
        EXPECT_EQ(QFileInfo(proposed).absolutePath(), QDir::homePath());
    }
}

TEST_F(ActivityExportTest, cancelShowsNothingAndAFailureNamesTheFile)
{
    {
        CRecordingSaveDialog dialog;
        m_Model->exportSpaceActivities(3, QStringLiteral("Plans"), localAt(-3, QTime(18, 0)));
        ASSERT_EQ(dialog.m_Questions.size(), 1);
        EXPECT_EQ(dialog.m_Questions.first().caption, QStringLiteral("Save File"));
        EXPECT_EQ(dialog.m_Questions.first().filter, QStringLiteral("CSV files (*.csv)"));
        EXPECT_EQ(dialog.m_Questions.first().proposedFile,
                  QDir::homePath() + QStringLiteral("/Activities_Plans_20260315_100000.csv"));
        ASSERT_TRUE(drainFetch());
        EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    }

    write(3, localAt(-1, QTime(12, 0)));
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString unwritable = folder.filePath(QStringLiteral("missing/out.csv"));
    CRecordingSaveDialog dialog(unwritable);
    m_Model->exportSpaceActivities(3, QStringLiteral("Plans"), localAt(-3, QTime(18, 0)));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().first().request.title(), QStringLiteral("Error"));
    EXPECT_EQ(m_Presenter->alerts().first().request.text(),
              QStringLiteral("Error exporting Space activities to ") + QDir::toNativeSeparators(unwritable));
    EXPECT_EQ(m_Presenter->alerts().first().request.buttons(), CNativeButtonDialog::Ok);
    EXPECT_FALSE(QFile::exists(unwritable));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
}

TEST_F(ActivityExportTest, theExportRunsFromTheCreationDateToToday)
{
    // Only an administrator of the Space may export its activities.
    ASSERT_TRUE(m_World.addLocalMember(3, 310, QStringLiteral("alice"), uint(CRightMap::s_AdministratorRights)));
    m_World.reload();
    write(3, localAt(-5, QTime(20, 0)), CDBLogType::LT_UserJoined);
    write(3, localAt(-3, QTime(20, 0)), CDBLogType::LT_FileAdded);
    write(3, localAt(0, QTime(9, 0)), CDBLogType::LT_FileRenamed);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("out.csv"));
    CRecordingSaveDialog dialog(target);
    // Created late on its day: the whole day counts.
    m_Model->exportSpaceActivities(3, QStringLiteral("Plans"), localAt(-3, QTime(23, 0)));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts().first().request.title(), QStringLiteral("Info"));
    EXPECT_EQ(m_Presenter->alerts().first().request.text(),
              QStringLiteral("Space activities successfully exported to ") + QDir::toNativeSeparators(target));
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString csv = QString::fromUtf8(file.readAll());
    EXPECT_EQ(csv.count(QStringLiteral("\n")), 3) << qPrintable(csv);
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
}

} // namespace
