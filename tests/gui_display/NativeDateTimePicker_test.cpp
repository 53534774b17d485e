// The date picker on its calendar in a real window: properties set before
// the component completes reach the calendar, equal values push nothing,
// invalid ones leave the calendar's own, a day clicked with the pointer
// becomes the picker's selection once, and a calendar without a selection
// is reported while the properties keep working.
#include "gui/CNativeDateTimePicker.h"

#include "support/CDesktopActions.h"
#include "support/CLogCapture.h"
#include "support/CScreenshot.h"
#include "support/CTestFormatsLocale.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A picker whose calendar has no selection to report.
class CPickerWithoutSelection : public CNativeDateTimePicker
{
protected:
    QUrl componentUrl() const override { return QUrl(QStringLiteral("qrc:/fixture/NoSelectionCalendar.qml")); }
};

void registerPickerTypes()
{
    static const bool registered = [] {
        qmlRegisterType<CNativeDateTimePicker>("com.keldarine.nativedatetimepicker", 1, 0, "NativeDateTimePicker");
        qmlRegisterType<CPickerWithoutSelection>("com.keldarine.pickertest", 1, 0, "PickerWithoutSelection");
        return true;
    }();
    (void)registered;
}

// The selectable day cell showing that day number, searched through the
// visual tree (the grid's delegates are no QObject children of it).
QQuickItem* findDayCell(QQuickItem* item, const QString& day)
{
    if (item->property("selectable").toBool() && item->childItems().size() == 1 &&
        item->childItems().first()->property("text").toString() == day)
        return item;
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findDayCell(child, day))
            return found;
    }
    return nullptr;
}

QDate calendarDate(QObject* calendar, const char* name)
{
    return calendar->property(name).toDateTime().date();
}

class DatePickerWindow
{
public:
    explicit DatePickerWindow(const QByteArray& pickerQml)
    {
        registerPickerTypes();
        engine.loadData("import QtQuick 2.15\n"
                        "import QtQuick.Window 2.15\n"
                        "import com.keldarine.nativedatetimepicker 1.0\n"
                        "import com.keldarine.pickertest 1.0\n"
                        "Window { title: \"Date picker test\"; width: 300; height: 280; visible: true; color: \"white\"\n" +
                        pickerQml + "\n}\n");
        window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (window)
            picker = window->findChild<CNativeDateTimePicker*>(QStringLiteral("picker"));
    }

    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    CNativeDateTimePicker* picker = nullptr;
};

} // namespace

TEST(NativeDateTimePicker, propertiesSetBeforeCompletionReachTheCalendarAndEqualOnesPushNothing)
{
    DatePickerWindow page("NativeDateTimePicker { objectName: \"picker\"; anchors.fill: parent; mode: "
                          "NativeDateTimePicker.Date\n"
                          "  minimumDateTime: new Date(2026, 10, 3, 9, 30)\n"
                          "  maximumDateTime: new Date(2026, 11, 20)\n"
                          "  selectedDateTime: new Date(2026, 11, 15, 14, 0) }");
    ASSERT_NE(page.picker, nullptr);
    QObject* calendar = page.picker->calendarItem();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendarDate(calendar, "minimumDate"), QDate(2026, 11, 3));
    EXPECT_EQ(calendarDate(calendar, "maximumDate"), QDate(2026, 12, 20));
    EXPECT_EQ(calendarDate(calendar, "selectedDate"), QDate(2026, 12, 15));
    // The calendar's day does not cut the picker's time of day.
    EXPECT_EQ(page.picker->selectedDateTime(), QDateTime(QDate(2026, 12, 15), QTime(14, 0)));
    EXPECT_EQ(page.picker->mode(), CNativeDateTimePicker::Date);

    // The calendar moved on its own; an equal value pushes nothing back.
    calendar->setProperty("minimumDate", QDateTime(QDate(2026, 11, 1), QTime(0, 0)));
    const struct
    {
        const char* name;
        const char* signal;
        QVariant value;
    } cases[] = {
        {"minimumDateTime", SIGNAL(minimumDateTimeChanged()), QDateTime(QDate(2026, 11, 3), QTime(9, 30))},
        {"maximumDateTime", SIGNAL(maximumDateTimeChanged()), QDateTime(QDate(2026, 12, 20), QTime(0, 0))},
        {"selectedDateTime", SIGNAL(selectedDateTimeChanged()), QDateTime(QDate(2026, 12, 15), QTime(14, 0))},
        {"mode", SIGNAL(modeChanged()), int(CNativeDateTimePicker::Date)},
        {"timeResolution", SIGNAL(timeResolutionChanged()), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy changed(page.picker, c.signal);
        ASSERT_TRUE(page.picker->setProperty(c.name, c.value));
        EXPECT_EQ(changed.count(), 0);
    }
    EXPECT_EQ(calendarDate(calendar, "minimumDate"), QDate(2026, 11, 1));

    // An invalid minimum leaves the calendar's own; a new one replaces it.
    QSignalSpy minimumChanged(page.picker, &CNativeDateTimePicker::minimumDateTimeChanged);
    page.picker->setMinimumDateTime(QDateTime());
    EXPECT_EQ(minimumChanged.count(), 1);
    EXPECT_EQ(calendarDate(calendar, "minimumDate"), QDate(2026, 11, 1));
    page.picker->setMinimumDateTime(QDateTime(QDate(2026, 12, 2), QTime(0, 0)));
    EXPECT_EQ(calendarDate(calendar, "minimumDate"), QDate(2026, 12, 2));
    page.picker->setTimeResolution(5);
    EXPECT_EQ(page.picker->timeResolution(), 5);
}

TEST(NativeDateTimePicker, aDayClickedInTheCalendarBecomesTheSelectionOnce)
{
    const QString missing = CDesktopActions::missingTools({QStringLiteral("xdotool"), QStringLiteral("xwininfo")});
    ASSERT_TRUE(missing.isEmpty()) << missing.toStdString();
    DatePickerWindow page("NativeDateTimePicker { objectName: \"picker\"; anchors.fill: parent; mode: "
                          "NativeDateTimePicker.Date\n"
                          "  minimumDateTime: new Date(2026, 11, 1)\n"
                          "  maximumDateTime: new Date(2026, 11, 31)\n"
                          "  selectedDateTime: new Date(2026, 11, 15) }");
    ASSERT_NE(page.picker, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.window, 10000));
    const quintptr id = CDesktopActions::waitForWindow(QStringLiteral("Date picker test"));
    ASSERT_NE(id, quintptr(0));
    const QRect onScreen = CDesktopActions::windowGeometry(id);

    // The grid's cell of 23 December 2026.
    auto* grid = page.picker->calendarItem()->findChild<QQuickItem*>(QStringLiteral("monthGrid"));
    ASSERT_NE(grid, nullptr);
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (cell = findDayCell(grid, QStringLiteral("23"))) != nullptr; }, 10000));
    const QPointF centre = cell->mapToScene(QPointF(cell->width() / 2, cell->height() / 2));

    QSignalSpy changed(page.picker, &CNativeDateTimePicker::selectedDateTimeChanged);
    ASSERT_TRUE(CDesktopActions::click(onScreen.topLeft() + centre.toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() > 0; }, 10000));
    QTest::qWait(100);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page.picker->selectedDateTime(), QDateTime(QDate(2026, 12, 23), QTime(0, 0)));
    CScreenshot::save(page.window->grabWindow(), QStringLiteral("picked"));
}

// The month's and the days' names are those of the language shown, which
// may differ from the one the program started in (Qt's default locale).
TEST(NativeDateTimePicker, namesFollowTheLanguageShown)
{
    const struct
    {
        QLocale locale;
        const char* title;
    } cases[] = {
        {QLocale(QLocale::German, QLocale::Germany), "Dezember 2026"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "December 2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const CTestFormatsLocale formats(c.locale);
        DatePickerWindow page("NativeDateTimePicker { objectName: \"picker\"; anchors.fill: parent; mode: "
                              "NativeDateTimePicker.Date\n"
                              "  selectedDateTime: new Date(2026, 11, 15) }");
        ASSERT_NE(page.picker, nullptr);
        ASSERT_NE(page.picker->calendarItem(), nullptr);
        auto* title = page.picker->calendarItem()->findChild<QQuickItem*>(QStringLiteral("monthTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("text").toString(), QString::fromUtf8(c.title));
        auto* grid = page.picker->calendarItem()->findChild<QQuickItem*>(QStringLiteral("monthGrid"));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->property("locale").value<QLocale>(), c.locale);
    }
}

TEST(NativeDateTimePicker, aCalendarWithoutSelectionIsReportedAndThePropertiesStillWork)
{
    CLogCapture log;
    DatePickerWindow page("PickerWithoutSelection { objectName: \"picker\"; anchors.fill: parent\n"
                          "  selectedDateTime: new Date(2026, 0, 2) }");
    ASSERT_NE(page.picker, nullptr);
    EXPECT_EQ(log.assertions("selectedDate.isValid()"), 1);
    EXPECT_EQ(page.picker->calendarItem(), nullptr);
    QSignalSpy changed(page.picker, &CNativeDateTimePicker::selectedDateTimeChanged);
    page.picker->setSelectedDateTime(QDateTime(QDate(2026, 1, 3), QTime(0, 0)));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page.picker->selectedDateTime().date(), QDate(2026, 1, 3));
    page.picker->showSelectedDateTime();
}
