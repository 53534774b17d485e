// The file a CSV export of a Space proposes in the save dialog, the same for
// every list that exports: in the given folder, named for what is exported,
// the Space and the time, as in "Activities_Plans_20240303_140509.csv".
#pragma once

#include <QDateTime>
#include <QString>

class CExportFileName
{
public:
    // title is the translated name of what is exported; its spaces become
    // underscores.
    static QString proposed(const QString& folder, const QString& title, const QString& spaceName,
                            const QDateTime& now);
    // Another member may have named the Space: it must stay one file name
    // in the folder, neither a path nor a hidden file. Separators, control
    // characters and every leading dot become "_".
    static QString safeSpaceName(const QString& spaceName);
};
