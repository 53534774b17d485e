// Pins the locale numbers, sizes and dates are written in for a scope, and
// puts back the one before (or Qt's default, if none was set) when it goes.
#pragma once

#include "misc/CFormatsLocale.h"

#include <QLocale>

class CTestFormatsLocale
{
public:
    explicit CTestFormatsLocale(const QLocale& locale)
        : m_WasSet(CFormatsLocale::isSet()),
          m_Previous(CFormatsLocale::locale())
    {
        CFormatsLocale::setLocale(locale);
    }
    ~CTestFormatsLocale()
    {
        if (m_WasSet)
            CFormatsLocale::setLocale(m_Previous);
        else
            CFormatsLocale::clear();
    }
    CTestFormatsLocale(const CTestFormatsLocale&) = delete;
    CTestFormatsLocale& operator=(const CTestFormatsLocale&) = delete;

private:
    const bool m_WasSet;
    const QLocale m_Previous;
};
