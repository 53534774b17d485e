// The CSV export of a Space's read confirmations from the list: the file
// name proposed (with a Space name that another member chose made safe), the
// save dialog, the report written on FETCH and the alert that tells how it
// went.
#include "models/CReadConfirmationListModel.h"

#include "misc/CPath.h"

#include "support/CRecordingPresenter.h"

#include "CReadConfirmationWorld.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using RcList = CReadConfirmationListModel;
using namespace rcworld;

class ReadConfirmationExportTest : public ReadConfirmationWorldTest
{
protected:
    void TearDown() override
    {
        CNativeDialogPresenterService::install(nullptr);
        ReadConfirmationWorldTest::TearDown();
    }
    std::shared_ptr<CRecordingPresenter> m_Presenter = CRecordingPresenter::install();
};

} // namespace

TEST(ReadConfirmationExportName, theProposedFileLiesInTheHomeFolderUnderOneSafeName)
{
    const QDateTime at(QDate(2024, 1, 31), QTime(15, 45, 1));
    struct Case
    {
        QString spaceName;
        QString fileName;
    };
    const Case cases[] = {
        {QStringLiteral("Projects"), QStringLiteral("Read_Confirmations_Projects_20240131_154501.csv")},
        {QStringLiteral("My Space"), QStringLiteral("Read_Confirmations_My Space_20240131_154501.csv")},
        {QStringLiteral("../../.ssh/x"), QStringLiteral("Read_Confirmations____.._.ssh_x_20240131_154501.csv")},
        {QStringLiteral("a\\b\nc\td"), QStringLiteral("Read_Confirmations_a_b_c_d_20240131_154501.csv")},
        {QStringLiteral(".hidden"), QStringLiteral("Read_Confirmations__hidden_20240131_154501.csv")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spaceName.toStdString());
        EXPECT_EQ(RcList::proposedExportFileName(c.spaceName, at), QDir::homePath() + QLatin1Char('/') + c.fileName);
    }
}

TEST_F(ReadConfirmationExportTest, theReportIsWrittenWhereTheUserChoseAndTheAlertTellsHowItWent)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString target = folder.filePath(QStringLiteral("report.csv"));
    const QString shown = CPath(target).absolutePathAndName(false, true);
    RcList model(CAbstractListModel::SSID_None, QStringLiteral("readconfirmation"));

    // Cancelled: nothing written, nothing said.
    {
        CRecordingSaveDialog dialog;
        model.exportReadConfirmations(kRcSpace, QStringLiteral("Projects"));
        ASSERT_EQ(dialog.m_Questions.size(), 1);
        EXPECT_EQ(dialog.m_Questions[0].caption, QStringLiteral("Save File"));
        EXPECT_EQ(dialog.m_Questions[0].filter, QStringLiteral("CSV files (*.csv)"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1/Read_Confirmations_Projects_\\d{8}_\\d{6}\\.csv$")
                                           .arg(QRegularExpression::escape(QDir::homePath())))
                        .match(dialog.m_Questions[0].proposedFile)
                        .hasMatch())
            << dialog.m_Questions[0].proposedFile.toStdString();
        ASSERT_TRUE(drainFetch());
        EXPECT_TRUE(m_Presenter->alerts().isEmpty());
    }

    // alice administers no Space of hers yet: refused, no file.
    CRecordingSaveDialog dialog(target);
    model.exportReadConfirmations(kRcSpace, QStringLiteral("Projects"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(1));
    EXPECT_EQ(m_Presenter->alerts()[0].request.title(), QStringLiteral("Error"));
    EXPECT_EQ(m_Presenter->alerts()[0].request.text(), QStringLiteral("Error exporting Read Confirmations to ") + shown);
    EXPECT_EQ(m_Presenter->alerts()[0].request.buttons(), CNativeButtonDialog::StandardButtons(CNativeButtonDialog::Ok));
    EXPECT_FALSE(QFile::exists(target));
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);

    // As the Space's owner she may.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("UPDATE tbl_space SET SpaceOwner = ? WHERE ID = ?"), {kRcAlice, kRcSpace}));
    m_World->reload();
    model.exportReadConfirmations(kRcSpace, QStringLiteral("Projects"));
    ASSERT_TRUE(m_Presenter->waitForAlerts(2));
    EXPECT_EQ(m_Presenter->alerts()[1].request.title(), QStringLiteral("Info"));
    EXPECT_EQ(m_Presenter->alerts()[1].request.text(),
              QStringLiteral("Read Confirmations successfully exported to ") + shown);
    // Alerts are shown one at a time: close it for those that follow.
    m_Presenter->answerAlert(CNativeButtonDialog::Ok);
    QFile report(target);
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    EXPECT_TRUE(report.readAll().contains("b.txt"));
}
