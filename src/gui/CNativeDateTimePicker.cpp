#include "gui/CNativeDateTimePicker.h"

#include "gui/CNativeDateTimePickerPrivate.h"
#include "gui/CQmlManager.h"
#include "kernel/CGlobal.h"
#include "misc/CFormatsLocale.h"
#include "misc/CMetaObjectHelper.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

namespace {

// A calendar date as the picker's date-time: the day at local midnight.
QDateTime pickerDateFromCalendar(const QVariant& value)
{
    const QDateTime dateTime = value.toDateTime();
    return dateTime.isValid() ? QDateTime(dateTime.date(), QTime(0, 0)) : QDateTime();
}

// Whether the picker's value would change the calendar's day.
bool pickerDayDiffers(const QDateTime& picker, const QVariant& calendar)
{
    const QDateTime current = calendar.toDateTime();
    return !current.isValid() || picker.date() != current.date();
}

} // namespace

// The calendar's component rides in the native controls' resources of
// this static library, which nothing else may have pulled in.
static void initNativeControlResources()
{
    Q_INIT_RESOURCE(NativeControls);
}

CNativeDateTimePickerPrivate::~CNativeDateTimePickerPrivate() = default;

void CNativeDateTimePickerPrivate::initialize()
{
    QQmlEngine* ownEngine = qmlEngine(q);
    QQmlEngine* engine = qobject_cast<QQmlApplicationEngine*>(ownEngine);
    if (!engine && CQmlManager::exists())
        engine = CQmlManager::instance()->getEngine();
    if (!engine) {
        klPrintAssert("engine", __FILE__, __LINE__);
        return;
    }
    initNativeControlResources();
    QQmlComponent component(engine, q->componentUrl());
    QQmlContext* context = qmlContext(q);
    QObject* object = component.beginCreate(context ? context : engine->rootContext());
    if (object) {
        // Month and day names in the language shown, from the first frame.
        object->setProperty("localeName", CFormatsLocale::locale().name());
        component.completeCreate();
    }
    if (!object) {
        KL_WARNING << "The calendar could not be made:" << component.errorString();
        return;
    }
    object->setParent(q);
    if (auto* item = qobject_cast<QQuickItem*>(object))
        item->setParentItem(q);

    const QMetaObject* meta = object->metaObject();
    const int selected = meta->indexOfProperty("selectedDate");
    if (selected < 0) {
        klPrintAssert("selectedDate.isValid()", __FILE__, __LINE__);
        return;
    }
    const QMetaMethod slot = q->metaObject()->method(q->metaObject()->indexOfSlot("onSelectedDateChanged()"));
    if (!QObject::connect(object, meta->property(selected).notifySignal(), q, slot))
        klPrintAssert("ok", __FILE__, __LINE__);
    m_CalendarItem = object;
    m_Initialized = true;
    update();
}

void CNativeDateTimePickerPrivate::update()
{
    QObject* calendar = m_CalendarItem.data();
    if (!calendar)
        return;
    const QVariant minimum = calendar->property("minimumDate");
    if (!minimum.isValid())
        klPrintAssert("minimumDate.isValid()", __FILE__, __LINE__);
    const QVariant maximum = calendar->property("maximumDate");
    if (!maximum.isValid()) {
        klPrintAssert("maximumDate.isValid()", __FILE__, __LINE__);
        return;
    }
    const QVariant selected = calendar->property("selectedDate");
    if (!selected.isValid()) {
        klPrintAssert("selectedDate.isValid()", __FILE__, __LINE__);
        return;
    }
    // An invalid value leaves the calendar's own.
    if (m_MinimumDateTime.isValid() && pickerDayDiffers(m_MinimumDateTime, minimum))
        calendar->setProperty("minimumDate", QDateTime(m_MinimumDateTime.date(), QTime(0, 0)));
    if (m_MaximumDateTime.isValid() && pickerDayDiffers(m_MaximumDateTime, maximum))
        calendar->setProperty("maximumDate", QDateTime(m_MaximumDateTime.date(), QTime(0, 0)));
    if (m_SelectedDateTime.isValid() && pickerDayDiffers(m_SelectedDateTime, selected))
        calendar->setProperty("selectedDate", QDateTime(m_SelectedDateTime.date(), QTime(0, 0)));
}

void CNativeDateTimePickerPrivate::onSelectedDateChanged()
{
    QObject* calendar = m_CalendarItem.data();
    if (!calendar)
        return;
    const QVariant selected = calendar->property("selectedDate");
    if (!selected.isValid()) {
        klPrintAssert("selectedDate.isValid()", __FILE__, __LINE__);
        return;
    }
    const QDateTime picked = pickerDateFromCalendar(selected);
    // The same day keeps the picker's own time of day.
    if (picked.isValid() && (!m_SelectedDateTime.isValid() || picked.date() != m_SelectedDateTime.date()))
        q->setSelectedDateTime(picked);
}

CNativeDateTimePicker::CNativeDateTimePicker(QQuickItem* parent)
    : CNativeView(*new CNativeDateTimePickerPrivate(this), parent),
      d(static_cast<CNativeDateTimePickerPrivate*>(d_ptr))
{
    CMetaObjectHelper::connectNotifiersToSlot(this, "update()");
}

CNativeDateTimePicker::~CNativeDateTimePicker() = default;

QUrl CNativeDateTimePicker::componentUrl() const
{
    return QUrl(QStringLiteral("qrc:/qml/Controls/DateTimePicker.qml"));
}

QObject* CNativeDateTimePicker::calendarItem() const
{
    return d->m_CalendarItem.data();
}

CNativeDateTimePicker::Mode CNativeDateTimePicker::mode() const
{
    return d->m_Mode;
}

void CNativeDateTimePicker::setMode(Mode mode)
{
    if (d->m_Mode == mode)
        return;
    d->m_Mode = mode;
    CMetaObjectHelper::updatePropertyEmitNotifier(this, "mode", QVariant::fromValue(mode));
}

QDateTime CNativeDateTimePicker::minimumDateTime() const
{
    return d->m_MinimumDateTime;
}

void CNativeDateTimePicker::setMinimumDateTime(const QDateTime& value)
{
    if (d->m_MinimumDateTime == value)
        return;
    d->m_MinimumDateTime = value;
    CMetaObjectHelper::updatePropertyEmitNotifier(this, "minimumDateTime", value);
}

QDateTime CNativeDateTimePicker::maximumDateTime() const
{
    return d->m_MaximumDateTime;
}

void CNativeDateTimePicker::setMaximumDateTime(const QDateTime& value)
{
    if (d->m_MaximumDateTime == value)
        return;
    d->m_MaximumDateTime = value;
    CMetaObjectHelper::updatePropertyEmitNotifier(this, "maximumDateTime", value);
}

QDateTime CNativeDateTimePicker::selectedDateTime() const
{
    return d->m_SelectedDateTime;
}

void CNativeDateTimePicker::setSelectedDateTime(const QDateTime& value)
{
    if (d->m_SelectedDateTime == value)
        return;
    d->m_SelectedDateTime = value;
    CMetaObjectHelper::updatePropertyEmitNotifier(this, "selectedDateTime", value);
}

int CNativeDateTimePicker::timeResolution() const
{
    return d->m_TimeResolution;
}

void CNativeDateTimePicker::setTimeResolution(int value)
{
    if (d->m_TimeResolution == value)
        return;
    d->m_TimeResolution = value;
    CMetaObjectHelper::updatePropertyEmitNotifier(this, "timeResolution", value);
}

void CNativeDateTimePicker::showSelectedDateTime()
{
    if (QObject* calendar = d->m_CalendarItem.data())
        QMetaObject::invokeMethod(calendar, "showSelectedDateTime");
}

void CNativeDateTimePicker::update()
{
    d->update();
}

void CNativeDateTimePicker::onSelectedDateChanged()
{
    d->onSelectedDateChanged();
}
