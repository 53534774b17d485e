// The report of who confirmed reading which file version of a Space, as a
// CSV file: one line per version that is not deleted, one column per active
// member holding the time of that member's confirmation. The user
// interface's confirmation list asks for it, and the phase task's periodic
// export writes it.
//
// Cells are kept by user id, never by display name: two members may well
// bear the same name, and each keeps a column of his own. The header lists
// the members sorted by name (then by id, so equal names keep a fixed
// order). The rows are read in pages and written page by page to a file
// that replaces the target only when the report is complete.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class CReadConfirmations
{
public:
    static constexpr int s_PageSize = 4000;

    // True while the program is not stopping.
    static bool isRunnable();
    // Every active member of the Space: user id to display name. Empty for
    // an unknown Space.
    static void refreshUserDisplayNameLookup(QHash<quint32, QString>& lookup, quint32 spaceID);
    // The member columns of the report: user ids ordered by display name
    // (case-sensitive), then by id.
    static QList<quint32> columnOrder(const QHash<quint32, QString>& lookup);
    // The fields of one line: the file as a native path, the version number,
    // then one cell per column (an empty one where the member has not
    // confirmed).
    static QStringList createCSVRow(const QString& path, const QString& name, quint32 versionNo,
                                    const QMap<quint32, QDateTime>& confirmations, const QList<quint32>& columns);
    // Writes the report of the Space to filePath, replacing what is there
    // only when the whole report was written. False for an unknown Space, a
    // local user who is no administrator (no file is written then), a
    // stopping program or a failed write.
    static bool exportReadConfirmations(quint32 spaceID, const QString& filePath);
};
