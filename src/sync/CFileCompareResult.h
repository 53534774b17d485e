// What the comparison of a Space folder (left, disk) with the database
// (right) found: entries only on one side, entries changed in place, moved,
// moved and changed, changed between file and folder, and how many stayed
// equal. The scanner fills one result for folders and one for files, sorts
// them and turns them into local file-system events.
//
// Every pair holds the disk record first and the database record second,
// except a transform, which holds the database record first.
#pragma once

#include "sync/CFileRecord.h"

#include <QList>
#include <QPair>
#include <QString>

class CFileCompareResult
{
public:
    typedef QPair<CFileRecord, CFileRecord> Pair;

    CFileCompareResult() = default;
    CFileCompareResult(const CFileCompareResult& other) = default;
    CFileCompareResult& operator=(const CFileCompareResult& other) = default;

    // Every entry once, pairs counted once.
    qint64 count() const;
    // Every record of both sides.
    qint64 totalCount() const;
    qint64 totalLeftCount() const;
    qint64 totalRightCount() const;
    qint64 totalMoveCount() const;

    // Empties the lists; the number of equals stays.
    void clear();
    // New entries parents first, gone entries children first, moves and
    // transforms by their disk side; the diffs keep their order.
    void sort();
    // The counts as lines, each beginning with "\n".
    QString toString() const;
    QString report(const QString& kind, const QString& leftName, const QString& rightName) const;

    QList<CFileRecord> m_SinglesLeft;
    QList<CFileRecord> m_SinglesRight;
    QList<Pair> m_Diffs;
    QList<Pair> m_Moves;
    QList<Pair> m_MoveDiffs;
    QList<Pair> m_Transforms;
    qint64 m_Equals = 0;
};
