// The locale numbers, sizes, dates and times are written in: the one of the
// language the program shows ("1,2 MB" beside German texts).
//
// Qt's default locale would carry it, but Qt allows setting the default only
// before other threads run: QLocale() copies the default without a lock, and
// setDefault drops the one it replaces, so a change of language during a sync
// could free the locale a worker is copying. The language changes at run
// time (the window's choice, a browser's login in the web GUI and daemon
// modes), so it is kept here, behind a lock, and the helpers that write
// numbers and dates ask for it and pass it explicitly. The process entry sets
// Qt's default once, before the engine's threads, for Qt's own uses.
#pragma once

#include <QLocale>

class CFormatsLocale
{
public:
    // The locale last set; Qt's default locale while none is.
    static QLocale locale();
    static void setLocale(const QLocale& locale);

    // Whether a locale was set; clear() goes back to Qt's default. For
    // tests that pin the formats and put them back.
    static bool isSet();
    static void clear();
};
