// The activity indicator hands its state to its drawn component: the signal
// counts of start and stop, setters that say nothing when nothing changes,
// white for an invalid colour, and a stop on the way out.
#include "DialogScene.h"

#include "gui/CNativeActivityIndicator.h"
#include "support/CLogCapture.h"
#include "support/CScreenshot.h"

#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

class NativeActivityIndicator : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scene.ready()); }

    // An indicator made in code over the application window's content.
    std::unique_ptr<CNativeActivityIndicator> make()
    {
        auto indicator = std::make_unique<CNativeActivityIndicator>(scene.window()->contentItem());
        indicator->setSize(scene.window()->contentItem()->size());
        return indicator;
    }

    CDialogScene scene;
};

struct CIndicatorSpies
{
    explicit CIndicatorSpies(CNativeActivityIndicator* indicator)
        : runningChanged(indicator, &CNativeActivityIndicator::runningChanged),
          started(indicator, &CNativeActivityIndicator::started),
          stopped(indicator, &CNativeActivityIndicator::stopped)
    {
    }
    QList<int> counts() const { return {runningChanged.count(), started.count(), stopped.count()}; }
    void clear()
    {
        runningChanged.clear();
        started.clear();
        stopped.clear();
    }
    QSignalSpy runningChanged;
    QSignalSpy started;
    QSignalSpy stopped;
};

} // namespace

TEST_F(NativeActivityIndicator, startAndStopSendTheirSignalsOnceTheComponentExists)
{
    std::unique_ptr<CNativeActivityIndicator> indicator = make();
    CIndicatorSpies spies(indicator.get());

    // Before the component exists only the state changes.
    indicator->start();
    EXPECT_EQ(spies.counts(), QList<int>({1, 0, 0}));
    indicator->initialize();
    ASSERT_NE(indicator->component(), nullptr);
    EXPECT_EQ(spies.counts(), QList<int>({1, 1, 0}));
    EXPECT_TRUE(QQmlProperty::read(indicator->component(), QStringLiteral("running")).toBool());

    struct Step
    {
        bool start;
        QList<int> counts;  // runningChanged, started, stopped
    };
    const QList<Step> steps = {
        {false, {1, 0, 2}},
        {false, {0, 0, 0}},
        {true, {1, 3, 0}},
        {true, {0, 0, 0}},
    };
    for (const Step& step : steps) {
        spies.clear();
        indicator->setRunning(step.start);
        EXPECT_EQ(spies.counts(), step.counts) << step.start;
        EXPECT_EQ(QQmlProperty::read(indicator->component(), QStringLiteral("running")).toBool(), step.start);
    }

    // The spinner turns in the colour asked for.
    indicator->setColor(Qt::red);
    QImage picture;
    EXPECT_TRUE(desktopWaitUntil([&] {
        picture = scene.window()->grabWindow();
        const QPoint centre = picture.rect().center();
        for (int y = centre.y() - 16; y <= centre.y() + 16; ++y) {
            for (int x = centre.x() - 16; x <= centre.x() + 16; ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80)
                    return true;
            }
        }
        return false;
    }));
    EXPECT_FALSE(CScreenshot::save(picture, QStringLiteral("indicator-running")).isEmpty());

    // Going while running stops first, with what stop() sends.
    spies.clear();
    QList<int> atDestruction;
    QObject::connect(indicator.get(), &QObject::destroyed, [&] { atDestruction = spies.counts(); });
    indicator.reset();
    EXPECT_EQ(atDestruction, QList<int>({1, 0, 2}));
}

TEST_F(NativeActivityIndicator, settersSayNothingWithoutChangeAndAnInvalidColourPaintsWhite)
{
    std::unique_ptr<CNativeActivityIndicator> indicator = make();
    indicator->initialize();
    ASSERT_NE(indicator->component(), nullptr);
    QSignalSpy styleChanged(indicator.get(), &CNativeActivityIndicator::styleChanged);
    QSignalSpy colorChanged(indicator.get(), &CNativeActivityIndicator::colorChanged);

    indicator->setStyle(CNativeActivityIndicator::Normal);
    indicator->setColor(Qt::white);
    EXPECT_EQ(styleChanged.count() + colorChanged.count(), 0);

    indicator->setStyle(CNativeActivityIndicator::Large);
    indicator->setColor(QColor("#3060c0"));
    EXPECT_EQ(styleChanged.count(), 1);
    EXPECT_EQ(colorChanged.count(), 1);
    EXPECT_EQ(QQmlProperty::read(indicator->component(), QStringLiteral("style")).toInt(), 1);
    EXPECT_EQ(QQmlProperty::read(indicator->component(), QStringLiteral("color")).value<QColor>(), QColor("#3060c0"));

    indicator->setColor(QColor());
    EXPECT_EQ(QQmlProperty::read(indicator->component(), QStringLiteral("color")).value<QColor>(), QColor(Qt::white));
}

TEST(NativeActivityIndicatorWithoutEngine, makesNoComponentAndStillKeepsItsState)
{
    CLogCapture log;
    CNativeActivityIndicator indicator;
    indicator.initialize();
    EXPECT_EQ(log.assertions(QStringLiteral("engine")), 1);
    EXPECT_EQ(indicator.component(), nullptr);
    QSignalSpy started(&indicator, &CNativeActivityIndicator::started);
    indicator.start();
    EXPECT_TRUE(indicator.running());
    EXPECT_EQ(started.count(), 0);
}
