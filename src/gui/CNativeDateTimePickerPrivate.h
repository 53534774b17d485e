// The state of a CNativeDateTimePicker and its calendar.
#pragma once

#include "gui/CNativeDateTimePicker.h"

#include <QPointer>

class CNativeDateTimePickerPrivate
{
public:
    explicit CNativeDateTimePickerPrivate(CNativeDateTimePicker* picker) : q(picker) {}
    virtual ~CNativeDateTimePickerPrivate();

    // Makes the calendar from the component and drives it.
    virtual void initialize();
    virtual void finalize() {}
    void update();
    void onSelectedDateChanged();

    CNativeDateTimePicker* q;
    CNativeDateTimePicker::Mode m_Mode = CNativeDateTimePicker::DateAndTime;
    QDateTime m_MinimumDateTime;
    QDateTime m_MaximumDateTime;
    QDateTime m_SelectedDateTime;
    int m_TimeResolution = 1;
    QPointer<QObject> m_CalendarItem;
    bool m_Initialized = false;
};
