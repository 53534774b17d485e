#include "DisplayView.h"

#include "misc/CStringHelper.h"
#include "models/CSpaceListModel.h"

#include "support/CLogCapture.h"
#include "support/CTestDataModels.h"
#include "support/CTestSettings.h"
#include "support/CTestSpaces.h"

#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace {

// Hands the QML test cases the models of a small world.
class CQuickScreensSetup : public QObject
{
    Q_OBJECT
public:
    explicit CQuickScreensSetup(CSpaceListModel* spaces) : m_Spaces(spaces) {}

public slots:
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("_testSpaceModel"), m_Spaces);
        engine->rootContext()->setContextProperty(QStringLiteral("_stringhelper"), &m_Strings);
    }

private:
    CSpaceListModel* m_Spaces;
    CStringHelper m_Strings;
};

} // namespace

// The screens' own QML test cases (quick/tst_*.qml), run by Qt Quick Test
// against the real models of a test database.
TEST(QuickScreens, screenCasesPassOnTheRealModels)
{
    CDisplaySpaces world;
    ASSERT_TRUE(world.isValid());

    CSpaceListModel spaces(CSpaceListModel::SpaceFilters(CSpaceListModel::ActiveSpaces | CSpaceListModel::InactiveSpaces),
                           false, CAbstractListModel::SSID_None, QStringLiteral("space"));
    spaces.refresh();
    ASSERT_TRUE(modelsWaitUntil([&]() { return spaces.getCount() == 2; }, 10000));

    CQuickScreensSetup setup(&spaces);
    QByteArray program("screens");
    char* argv[] = {program.data(), nullptr};
    CLogCapture log;
    EXPECT_EQ(quick_test_main_with_setup(1, argv, "screens", KL_QUICK_SCREENS_DIR, &setup), 0)
        << log.messages().join("\n").toStdString();
    // No screen may read what is not there.
    EXPECT_EQ(log.qmlErrors(), 0) << log.messages().join("\n").toStdString();
}

#include "QuickScreens_test.moc"
