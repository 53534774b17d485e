// Standing answers to alerts and feature-upgrade questions.
#include "IniFile/CIniFileSettings.h"
#include "kernel/CDontShowAgainAlerts.h"
#include "kernel/CSettings.h"
#include "support/CLogCapture.h"
#include "support/CTestSettings.h"

#include <gtest/gtest.h>

namespace {

class Alerts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.load();
        a->clear();
    }
    QString stored() { return CSettings::instance()->getSettingAsString(CSetting::DontShowAgainAlerts); }

    CTestSettings world;
    CDontShowAgainAlerts* a = CDontShowAgainAlerts::instance();
};

} // namespace

TEST_F(Alerts, persistedFormListsSpacesAndTypesInOrder)
{
    EXPECT_EQ(a->toString(), QStringLiteral(""));
    a->setAlert(CDontShowAgainAlerts::General, 12, "abc");
    a->setFeatureUpgradeAction(CDontShowAgainAlerts::Inbox, 7, CDontShowAgainAlerts::Yes);
    a->setAlert(CDontShowAgainAlerts::AutomaticFileDownloadWarning);
    EXPECT_EQ(stored(), QStringLiteral("1,100-7:y,0-12:abc"));
    EXPECT_TRUE(a->hasAlert(CDontShowAgainAlerts::AutomaticFileDownloadWarning));
    EXPECT_FALSE(a->hasAlert(CDontShowAgainAlerts::AutomaticFileDownloadWarning, 0, "abc"));
    EXPECT_TRUE(a->hasAlert(CDontShowAgainAlerts::AutomaticFileDownloadWarning, 0, ""));
    EXPECT_TRUE(a->hasAlert(CDontShowAgainAlerts::General, 12));
    EXPECT_FALSE(a->hasAlert(CDontShowAgainAlerts::General, 12, ""));
}

TEST_F(Alerts, answersSurviveAReload)
{
    a->setFeatureUpgradeAction(CDontShowAgainAlerts::WebAccess, 3, CDontShowAgainAlerts::No);
    CSettings::instance()->saved()->sync();
    world.load();
    EXPECT_EQ(a->featureUpgradeAction(CDontShowAgainAlerts::WebAccess, 3), CDontShowAgainAlerts::No);
}

TEST_F(Alerts, readingDropsPiecesThatDoNotMatch)
{
    const auto map = a->fromString("1,1-0,1:,0-12:a b,4294967296-3:y,5-4294967296:y,100-7:y,,2-2:x_1,3-3:é");
    EXPECT_EQ(map.keys(), (QList<KLSpaceID>{0, 2, 7}));
    EXPECT_TRUE(map.value(0).value(CDontShowAgainAlerts::AutomaticFileDownloadWarning).isNull());
    EXPECT_EQ(map.value(7).value(CDontShowAgainAlerts::Inbox), QStringLiteral("y"));
    EXPECT_EQ(map.value(2).value(CDontShowAgainAlerts::AlertType(2)), QStringLiteral("x_1"));
    EXPECT_TRUE(a->fromString(QString()).isEmpty());
}

// A text that would not read back could plant other entries on reload.
TEST_F(Alerts, onlyTextsThatReadBackAreStored)
{
    CLogCapture log;
    a->setAlert(CDontShowAgainAlerts::General, 0, "x,100-7:y");
    a->setAlert(CDontShowAgainAlerts::General, 0, "with blank");
    EXPECT_EQ(stored(), QStringLiteral(""));
    EXPECT_EQ(log.count(QStringLiteral("Refusing alert text")), 2);
    world.load();
    EXPECT_NE(a->featureUpgradeAction(CDontShowAgainAlerts::Inbox, 7), CDontShowAgainAlerts::Yes);
}

TEST_F(Alerts, featureAnswersAreRecordedAndForgotten)
{
    a->setFeatureUpgradeAction(CDontShowAgainAlerts::Inbox, 7, CDontShowAgainAlerts::Yes);
    EXPECT_EQ(stored(), QStringLiteral("100-7:y"));
    EXPECT_EQ(a->featureUpgradeAction(CDontShowAgainAlerts::Inbox, 7), CDontShowAgainAlerts::Yes);
    a->setFeatureUpgradeAction(CDontShowAgainAlerts::Inbox, 7, CDontShowAgainAlerts::AskUser);
    EXPECT_EQ(stored(), QStringLiteral(""));
    // Without an answer and with no Space known, the user is asked.
    EXPECT_EQ(a->featureUpgradeAction(CDontShowAgainAlerts::Inbox, 7), CDontShowAgainAlerts::AskUser);
    EXPECT_EQ(a->featureUpgradeAction(CDontShowAgainAlerts::Inbox, 0), CDontShowAgainAlerts::AskUser);
    EXPECT_EQ(a->featureUpgradeAction(CDontShowAgainAlerts::General, 7), CDontShowAgainAlerts::AskUser);
    CLogCapture log;
    a->setFeatureUpgradeAction(CDontShowAgainAlerts::Inbox, 7, CDontShowAgainAlerts::None);
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 1);
}

TEST_F(Alerts, clearingBySpaceTypeOrAll)
{
    a->setFeatureUpgradeAction(CDontShowAgainAlerts::Inbox, 7, CDontShowAgainAlerts::Yes);
    a->setFeatureUpgradeAction(CDontShowAgainAlerts::Inbox, 8, CDontShowAgainAlerts::No);
    a->setAlert(CDontShowAgainAlerts::General, 7);
    a->clear(CDontShowAgainAlerts::Inbox);
    EXPECT_EQ(stored(), QStringLiteral("0-7"));
    a->setAlert(CDontShowAgainAlerts::General, 9);
    a->clear(KLSpaceID(7));
    EXPECT_EQ(stored(), QStringLiteral("0-9"));
    a->clear();
    EXPECT_EQ(stored(), QStringLiteral(""));
}

TEST_F(Alerts, featureTables)
{
    EXPECT_EQ(a->getFeatureVersion(CDontShowAgainAlerts::Inbox), CVersionNumber(4, 2, 2));
    EXPECT_EQ(a->getFeatureVersion(CDontShowAgainAlerts::DefaultJoinMode), CVersionNumber(4, 6, 7));
    EXPECT_TRUE(a->featureHasOldBehaviour(CDontShowAgainAlerts::PublishEncryptionShortURL));
    EXPECT_FALSE(a->featureHasOldBehaviour(CDontShowAgainAlerts::Inbox));
    EXPECT_EQ(a->featureUpgradeQuestion(CDontShowAgainAlerts::WebAccess),
              QStringLiteral("The Web Access feature requires that all Space members upgrade to version 4.5.1 or "
                             "later. Do you want to continue?"));
    CLogCapture log;
    EXPECT_TRUE(a->featureUpgradeQuestion(CDontShowAgainAlerts::General).isNull());
    EXPECT_EQ(a->getFeatureVersion(CDontShowAgainAlerts::General, CVersionNumber(1, 2, 3)), CVersionNumber(1, 2, 3));
    EXPECT_EQ(log.assertions(QStringLiteral("false")), 2);
}
