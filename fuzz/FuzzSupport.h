// What every fuzz target here needs: a message handler that drops the log
// lines refused input causes (nobody reads them), and a check that stops the
// run where libFuzzer records the input.
#pragma once

#include <QtGlobal>

#include <cstdlib>

inline void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

inline void check(bool condition)
{
    if (!condition)
        abort();
}
