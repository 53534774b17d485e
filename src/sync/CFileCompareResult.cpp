#include "sync/CFileCompareResult.h"

#include <algorithm>

namespace {

// Path first, then Name, in code-unit order.
bool lessByPathAndName(const CFileRecord& a, const CFileRecord& b)
{
    const QString& pathA = a.getPath();
    const QString& pathB = b.getPath();
    if (pathA != pathB)
        return pathA < pathB;
    return a.getName() < b.getName();
}

} // namespace

qint64 CFileCompareResult::count() const
{
    return m_Equals + m_SinglesLeft.size() + m_SinglesRight.size() + m_Diffs.size() + m_Moves.size() +
           m_MoveDiffs.size() + m_Transforms.size();
}

qint64 CFileCompareResult::totalCount() const
{
    return 2 * m_Equals + m_SinglesLeft.size() + m_SinglesRight.size() +
           2 * (static_cast<qint64>(m_Diffs.size()) + m_Moves.size() + m_MoveDiffs.size() + m_Transforms.size());
}

qint64 CFileCompareResult::totalLeftCount() const
{
    return m_Equals + m_SinglesLeft.size() + m_Diffs.size() + m_Moves.size() + m_MoveDiffs.size() +
           m_Transforms.size();
}

qint64 CFileCompareResult::totalRightCount() const
{
    return m_Equals + m_SinglesRight.size() + m_Diffs.size() + m_Moves.size() + m_MoveDiffs.size() +
           m_Transforms.size();
}

qint64 CFileCompareResult::totalMoveCount() const
{
    return static_cast<qint64>(m_Moves.size()) + m_MoveDiffs.size();
}

void CFileCompareResult::clear()
{
    m_SinglesLeft.clear();
    m_SinglesRight.clear();
    m_Diffs.clear();
    m_Moves.clear();
    m_MoveDiffs.clear();
    m_Transforms.clear();
}

void CFileCompareResult::sort()
{
    std::sort(m_SinglesLeft.begin(), m_SinglesLeft.end(), lessByPathAndName);
    std::sort(m_SinglesRight.begin(), m_SinglesRight.end(),
              [](const CFileRecord& a, const CFileRecord& b) { return lessByPathAndName(b, a); });
    const auto byDiskFirst = [](const Pair& a, const Pair& b) { return lessByPathAndName(a.first, b.first); };
    std::sort(m_Moves.begin(), m_Moves.end(), byDiskFirst);
    std::sort(m_MoveDiffs.begin(), m_MoveDiffs.end(), byDiskFirst);
    // A transform holds the disk record second.
    std::sort(m_Transforms.begin(), m_Transforms.end(),
              [](const Pair& a, const Pair& b) { return lessByPathAndName(a.second, b.second); });
}

QString CFileCompareResult::toString() const
{
    QString text;
    const qint64 left = totalLeftCount();
    const qint64 right = totalRightCount();
    if (left != right || left != m_Equals || right != m_Equals) {
        if (left != 0)
            text += QStringLiteral("\nTotal    [Left] : %1").arg(left);
        if (right != 0)
            text += QStringLiteral("\nTotal   [Right] : %1").arg(right);
        if (m_Equals != 0)
            text += QStringLiteral("\nEquals          : %1").arg(m_Equals);
    } else if (left != 0) {
        text += QStringLiteral("\nEquals[L and R] : %1").arg(left);
    }
    if (!m_Diffs.isEmpty())
        text += QStringLiteral("\nDiffs           : %1").arg(m_Diffs.size());
    if (!m_Moves.isEmpty())
        text += QStringLiteral("\nMoves           : %1").arg(m_Moves.size());
    if (!m_MoveDiffs.isEmpty())
        text += QStringLiteral("\nMoveDiffs       : %1").arg(m_MoveDiffs.size());
    if (!m_SinglesLeft.isEmpty())
        text += QStringLiteral("\nSingles  [Left] : %1").arg(m_SinglesLeft.size());
    if (!m_SinglesRight.isEmpty())
        text += QStringLiteral("\nSingles [Right] : %1").arg(m_SinglesRight.size());
    return text;
}

QString CFileCompareResult::report(const QString& kind, const QString& leftName, const QString& rightName) const
{
    return QStringLiteral("Comparison Result (%1):\n%2 [Left] <-> [Right] %3%4")
        .arg(kind, leftName, rightName, toString());
}
