#include "models/CSpaceListModel.h"

#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "kernel/CSettings.h"
#include "models/CModelDataFetcherController.h"

#include "support/CHostStandIn.h"
#include "support/CLogCapture.h"
#include "support/CRecordingPresenter.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QDeadlineTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using L = CSpaceListModel;
using Buttons = QList<QPair<int, QString>>;

// Spaces of alice (administrator) on a KL2 host of a chosen version, a list
// of them and a presenter that answers the dialogs.
class SpaceChoiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerSpaceFilterData();
        CNetworkState::instance();
        m_World = std::make_unique<CTestSpaces>();
        ASSERT_TRUE(m_World->isValid());
        m_Presenter = CRecordingPresenter::install();
    }
    void TearDown() override
    {
        m_List.reset();
        EXPECT_TRUE(drain());
        CNativeDialogPresenterService::install(nullptr);
        m_World.reset();
    }

    bool addSpace(quint32 id, QVariantHash columns = QVariantHash(), const QString& url = QString())
    {
        columns.insert(QStringLiteral("OriginalName"), QStringLiteral("space %1").arg(id));
        columns.insert(QStringLiteral("LocalUser"), 10 + id * 100);
        columns.insert(QStringLiteral("SpaceOwner"), 10 + id * 100);
        columns.insert(QStringLiteral("LocalDevice"), 20 + id * 100);
        columns.insert(QStringLiteral("URL"),
                       url.isEmpty() ? QStringLiteral("kl2://4%1:key@127.0.0.1:9/base").arg(id) : url);
        return m_World->addSpace(id, columns) &&
               m_World->addMember(id, 10 + id * 100, QStringLiteral("alice"), 0x7FF, 20 + id * 100,
                                  QStringLiteral("DEVALICE%1").arg(id));
    }
    bool showList(const QString& hostVersion = QStringLiteral("3.7.5"), quint16 hostPort = 9)
    {
        if (!m_World->addHost(1, QStringLiteral("kl2://127.0.0.1:%1").arg(hostPort), hostVersion))
            return false;
        m_World->reload();
        m_List = std::make_unique<CSpaceListModel>(L::ActiveSpaces, false, CAbstractListModel::SSID_None,
                                                   QStringLiteral("space"));
        QSignalSpy fetched(m_List.get(), &CAbstractListModel::dataFetched);
        m_List->refresh();
        return fetched.wait(30000);
    }
    CModelData row(quint32 id) const { return m_List->getModelDataByIDRole(QVariant(id)); }
    QVariant shown(quint32 id, int role) const { return row(id).value(role); }
    static bool drain() { return drainFetch(); }
    // Answers the dialog on screen and waits until FETCH stored the answer
    // and the row got it.
    bool answer(int buttonID)
    {
        m_Presenter->answerChoice(buttonID);
        // The answer reaches the model through the manager's queue.
        QCoreApplication::processEvents();
        return drain() && drain();
    }
    const CChoiceRequest& lastChoice() const { return m_Presenter->choices().last().request; }
    static QVariant stored(const char* column, quint32 id)
    {
        return CTestSpaces::scalar(QStringLiteral("SELECT %1 FROM tbl_space WHERE ID = ?").arg(QLatin1String(column)),
                                   {id});
    }

    CTestSettings m_Settings;
    std::unique_ptr<CTestSpaces> m_World;
    CTestDataModels m_Started;
    std::shared_ptr<CRecordingPresenter> m_Presenter;
    std::unique_ptr<CSpaceListModel> m_List;
};

}  // namespace

// Each dialog: its title, Cancel first with its ID, then the values (the
// duration texts untranslated, as this test program loads no translation).
TEST_F(SpaceChoiceTest, dialogsOfferTheirValuesAfterCancel)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(showList());
    const QString cancel = QStringLiteral("0x10000000");
    struct SCase {
        std::function<void(L&, const CModelData&)> show;
        const char* title;
        Buttons buttons;
    } const cases[] = {
        {[](L& m, const CModelData& r) { m.chooseScanType(r); },
         "Scanning and Monitoring",
         {{0, cancel}, {19, "Automatic"}, {20, "Periodic"}}},
        {[](L& m, const CModelData& r) { m.chooseScanInterval(r); },
         "Scan Interval",
         {{-1, cancel}, {10, "10 minute(s)"}, {30, "30 minute(s)"}, {60, "1 hour(s)"}, {360, "6 hour(s)"},
          {720, "12 hour(s)"}, {1440, "1 day(s)"}}},
        {[](L& m, const CModelData& r) { m.chooseTrashExpiry(r); },
         "Delete Files in Trash After",
         {{-1, cancel}, {0, "Never"}, {180, "180 day(s)"}, {90, "90 day(s)"}, {30, "30 day(s)"},
          {14, "14 day(s)"}, {7, "7 day(s)"}, {3, "3 day(s)"}, {1, "1 day(s)"}}},
        {[](L& m, const CModelData& r) { m.chooseServerVersionCount(r); },
         "Max Versions Stored on Server",
         {{-1, cancel}, {0, "Unlimited"}, {10, "10"}, {5, "5"}, {3, "3"}, {1, "1"}}},
        {[](L& m, const CModelData& r) { m.chooseWebAccess(r); },
         "Web Access",
         {{0, cancel}, {23, "Enabled"}, {24, "Disabled"}, {25, "Provider Default"}}},
        {[](L& m, const CModelData& r) { m.chooseDefaultJoinMode(r); },
         "Default Join Mode",
         {{0, cancel}, {28, "Available offline"}, {29, "Not available offline"}, {30, "Virtual"},
          {31, "Platform Default"}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.title);
        const int before = m_Presenter->choices().size();
        c.show(*m_List, row(1));
        ASSERT_TRUE(m_Presenter->waitForChoices(before + 1));
        EXPECT_EQ(lastChoice().title(), QString::fromLatin1(c.title));
        EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()), c.buttons);
        // Cancel changes nothing and leaves the next dialog free to show.
        CLogCapture log;
        ASSERT_TRUE(answer(c.buttons.first().first));
        EXPECT_EQ(log.assertions(), 0);
    }

    // The configured count joins the list in its place.
    const struct {
        int setting;
        QList<int> counts;
    } settings[] = {{5, {0, 10, 5, 3, 1}}, {20, {0, 20, 10, 5, 3, 1}}, {4, {0, 10, 5, 4, 3, 1}}};
    for (const auto& s : settings) {
        SCOPED_TRACE(s.setting);
        ASSERT_TRUE(CSettings::instance()->setSetting(CSetting::DefaultServerVersionCount, QString::number(s.setting)));
        const int before = m_Presenter->choices().size();
        m_List->chooseServerVersionCount(row(1));
        ASSERT_TRUE(m_Presenter->waitForChoices(before + 1));
        QList<int> ids;
        for (const auto& button : CRecordingPresenter::buttonsOf(lastChoice()).mid(1))
            ids << button.first;
        EXPECT_EQ(ids, s.counts);
        ASSERT_TRUE(answer(-1));
    }

    CLogCapture log;
    m_List->chooseWebAccess(CModelData());
    EXPECT_EQ(log.assertions(QStringLiteral("checkItem(item)")), 1);
}

// The answers stored, and what the row shows: only what the Space took.
TEST_F(SpaceChoiceTest, answersReachTheSpaceAndTheRowOnlyWhenTaken)
{
    ASSERT_TRUE(addSpace(1, {{QStringLiteral("ScanInterval"), 21600000}}));
    ASSERT_TRUE(addSpace(2, {{QStringLiteral("DataRetentionPeriod"), 12}}));
    ASSERT_TRUE(showList());

    // "Periodic" always starts at one hour.
    m_List->chooseScanType(row(1));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    ASSERT_TRUE(answer(L::ChoicePeriodicScan));
    EXPECT_EQ(m_World->space(1)->getScanMode(), CSpace::SM_Periodic);
    EXPECT_EQ(m_World->space(1)->getScanInterval(), 3600000u);
    EXPECT_EQ(shown(1, L::ScanInterval).toULongLong(), 3600000u);
    EXPECT_EQ(shown(1, L::ScanMode).toInt(), int(CSpace::SM_Periodic));

    // A scan mode the database refuses is not shown as chosen.
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("CREATE TRIGGER refuse_scan BEFORE UPDATE OF ScanMode ON tbl_space "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    m_List->chooseScanType(row(1));
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    ASSERT_TRUE(answer(L::ChoiceAutomaticScan));
    EXPECT_EQ(m_World->space(1)->getScanMode(), CSpace::SM_Periodic);
    EXPECT_EQ(shown(1, L::ScanMode).toInt(), int(CSpace::SM_Periodic));
    ASSERT_TRUE(CTestSpaces::exec(QStringLiteral("DROP TRIGGER refuse_scan")));

    // "Unlimited" is stored as the largest count and shown as 0.
    m_List->chooseServerVersionCount(row(1));
    ASSERT_TRUE(m_Presenter->waitForChoices(3));
    ASSERT_TRUE(answer(0));
    EXPECT_EQ(stored("ServerVersionCount", 1).toULongLong(), 0xFFFFFFFFull);
    EXPECT_EQ(shown(1, L::ServerVersionCount).toInt(), 0);

    // Under data retention the Space keeps every version.
    const QVariant countBefore = shown(2, L::ServerVersionCount);
    CLogCapture log;
    m_List->chooseServerVersionCount(row(2));
    ASSERT_TRUE(m_Presenter->waitForChoices(4));
    ASSERT_TRUE(answer(3));
    EXPECT_EQ(log.count(QStringLiteral("space->setServerVersionCount() failed")), 1);
    EXPECT_EQ(shown(2, L::ServerVersionCount), countBefore);

    // "Provider Default" stores the default web access.
    m_List->chooseWebAccess(row(1));
    ASSERT_TRUE(m_Presenter->waitForChoices(5));
    ASSERT_TRUE(answer(L::ChoiceWebAccessProviderDefault));
    EXPECT_EQ(shown(1, L::WebAccess).toInt(), int(CSpace::WA_Default));
}

// Where the trash expiry lives decides whether the feature question comes
// first.
TEST_F(SpaceChoiceTest, trashExpiryAsksForTheNewFeatureOnlyWhereItGoesSpaceWide)
{
    ASSERT_TRUE(addSpace(1));
    ASSERT_TRUE(showList(QStringLiteral("3.7.4")));
    m_List->chooseTrashExpiry(row(1));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    ASSERT_TRUE(answer(30));
    // No question: stored for this device.
    EXPECT_EQ(m_Presenter->choices().size(), 1);
    bool global = true;
    EXPECT_EQ(m_World->space(1)->getTrashExpiry(&global), 30u);
    EXPECT_FALSE(global);
    EXPECT_EQ(shown(1, L::TrashExpiry).toULongLong(), 30ull * 86400000ull);
}

TEST_F(SpaceChoiceTest, trashExpiryOnANewHostPassesTheFeatureQuestion)
{
    // A Space-wide setting reaches the host server first.
    CHostStandIn host;
    ASSERT_TRUE(host.start()) << host.errorString().toStdString();
    ASSERT_TRUE(host.createSpace(QStringLiteral("42"), QStringLiteral("s3cr3tkey")));
    ASSERT_TRUE(addSpace(1, {}, QStringLiteral("kl2://42:s3cr3tkey@127.0.0.1:%1/base").arg(host.port())));
    ASSERT_TRUE(showList(QStringLiteral("3.7.5"), host.port()));
    ASSERT_TRUE(shown(1, L::IsServer375orLater).toBool());
    ASSERT_FALSE(shown(1, L::TrashExpiryGlobal).toBool());
    m_List->chooseTrashExpiry(row(1));
    ASSERT_TRUE(m_Presenter->waitForChoices(1));
    m_Presenter->answerChoice(30);
    // The feature question comes before anything is stored.
    ASSERT_TRUE(m_Presenter->waitForChoices(2));
    // Trash expiry has no old behaviour to keep: Ok or Cancel.
    EXPECT_EQ(CRecordingPresenter::buttonsOf(lastChoice()),
              (Buttons{{1, QStringLiteral("0x%1").arg(int(CNativeButtonDialog::Ok), 0, 16)},
                       {0, QStringLiteral("0x%1").arg(int(CNativeButtonDialog::Cancel), 0, 16)}}));
    ASSERT_TRUE(drain());
    EXPECT_EQ(m_World->space(1)->getTrashExpiry(), 0u);
    m_Presenter->answerChoice(1);
    ASSERT_TRUE(modelsWaitUntil([&]() { return shown(1, L::TrashExpiry).toULongLong() != 0; }, 20000));
    bool global = false;
    EXPECT_EQ(m_World->space(1)->getTrashExpiry(&global), 30u);
    EXPECT_TRUE(global);
    EXPECT_EQ(shown(1, L::TrashExpiry).toULongLong(), 30ull * 86400000ull);
}
