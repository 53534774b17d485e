// The language code of the program's current language as the operator's
// services want it ("en", "de"): the language part of the "language"
// setting, else of the system locale.
#pragma once

#include <QString>

namespace CAppLanguage
{
QString currentCode();
}
