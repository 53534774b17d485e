// A day picker for QML between a lowest and a highest date: an item whose
// content, a calendar made at run time from "qrc:/qml/Controls/
// DateTimePicker.qml", is kept in step with the picker's properties. Dates
// pass to and from the calendar as whole days. Properties may be set before
// the item's component is complete; they reach the calendar when it is
// made. Main thread only.
#pragma once

#include "gui/CNativeView.h"

#include <QDateTime>
#include <QUrl>

class CNativeDateTimePickerPrivate;

class CNativeDateTimePicker : public CNativeView
{
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(QDateTime minimumDateTime READ minimumDateTime WRITE setMinimumDateTime NOTIFY minimumDateTimeChanged)
    Q_PROPERTY(QDateTime maximumDateTime READ maximumDateTime WRITE setMaximumDateTime NOTIFY maximumDateTimeChanged)
    Q_PROPERTY(
        QDateTime selectedDateTime READ selectedDateTime WRITE setSelectedDateTime NOTIFY selectedDateTimeChanged)
    Q_PROPERTY(int timeResolution READ timeResolution WRITE setTimeResolution NOTIFY timeResolutionChanged)

public:
    enum Mode
    {
        Date = 0,
        Time = 1,
        DateAndTime = 2
    };
    Q_ENUM(Mode)

    explicit CNativeDateTimePicker(QQuickItem* parent = nullptr);
    ~CNativeDateTimePicker() override;

    Mode mode() const;
    void setMode(Mode mode);
    QDateTime minimumDateTime() const;
    void setMinimumDateTime(const QDateTime& value);
    QDateTime maximumDateTime() const;
    void setMaximumDateTime(const QDateTime& value);
    QDateTime selectedDateTime() const;
    void setSelectedDateTime(const QDateTime& value);
    int timeResolution() const;
    void setTimeResolution(int value);

    // Scrolls the calendar to the month of the selected date.
    Q_INVOKABLE void showSelectedDateTime();

    // The calendar item once made; null before.
    QObject* calendarItem() const;

signals:
    void modeChanged();
    void minimumDateTimeChanged();
    void maximumDateTimeChanged();
    void selectedDateTimeChanged();
    void timeResolutionChanged();

protected:
    // Where the calendar's component lies.
    virtual QUrl componentUrl() const;

private slots:
    void update();
    void onSelectedDateChanged();

private:
    friend class CNativeDateTimePickerPrivate;
    // The base's private part, owned by the base.
    CNativeDateTimePickerPrivate* const d;
};
