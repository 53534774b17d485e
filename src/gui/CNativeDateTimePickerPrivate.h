// The state of a CNativeDateTimePicker and its calendar.
#pragma once

#include "gui/CNativeDateTimePicker.h"
#include "gui/CNativeViewPrivate.h"

#include <QPointer>

class CNativeDateTimePickerPrivate : public CNativeViewPrivate
{
public:
    explicit CNativeDateTimePickerPrivate(CNativeDateTimePicker* picker) : q(picker) {}
    ~CNativeDateTimePickerPrivate() override;

    // Makes the calendar from the component and drives it.
    void initialize() override;
    void update();
    void onSelectedDateChanged();

    CNativeDateTimePicker* q;
    CNativeDateTimePicker::Mode m_Mode = CNativeDateTimePicker::DateAndTime;
    QDateTime m_MinimumDateTime;
    QDateTime m_MaximumDateTime;
    QDateTime m_SelectedDateTime;
    int m_TimeResolution = 1;
    QPointer<QObject> m_CalendarItem;
};
