#include "misc/CFormatsLocale.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// QLocale shares its data by an atomic count: a copy taken under the lock
// stays valid whatever is set after it.
struct SFormatsLocaleState
{
    QMutex mutex;
    QLocale locale = QLocale::c();
    bool set = false;
};

Q_GLOBAL_STATIC(SFormatsLocaleState, formatsLocaleState)

} // namespace

QLocale CFormatsLocale::locale()
{
    SFormatsLocaleState* state = formatsLocaleState();
    QMutexLocker lock(&state->mutex);
    return state->set ? state->locale : QLocale();
}

void CFormatsLocale::setLocale(const QLocale& locale)
{
    SFormatsLocaleState* state = formatsLocaleState();
    QMutexLocker lock(&state->mutex);
    state->locale = locale;
    state->set = true;
}

bool CFormatsLocale::isSet()
{
    SFormatsLocaleState* state = formatsLocaleState();
    QMutexLocker lock(&state->mutex);
    return state->set;
}

void CFormatsLocale::clear()
{
    SFormatsLocaleState* state = formatsLocaleState();
    QMutexLocker lock(&state->mutex);
    state->locale = QLocale::c();
    state->set = false;
}
