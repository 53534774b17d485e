// The version of a host or registration server: major, minor, patch.
#pragma once

#include <QChar>
#include <QString>

#include <tuple>

using CServerVersionNumber = std::tuple<int, int, int>;

// "major.minor.patch", each field padded to fieldWidth with fill (a negative
// width pads on the right).
QString serverVersionNumberToString(const CServerVersionNumber& version, int fieldWidth = 0,
                                    const QChar& fill = QLatin1Char('0'));

// Reads up to three dot-separated numbers; missing trailing ones are 0 and
// parts after the third are ignored. On failure all three are 0.
bool splitVersionNumber(const QString& text, int& major, int& minor, int& patch);

CServerVersionNumber serverVersionNumberFromString(const QString& text, bool* ok = nullptr);
