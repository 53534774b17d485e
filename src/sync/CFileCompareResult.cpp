#include "sync/CFileCompareResult.h"

#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

// Path first, then Name, in code-unit order.
bool lessByPathAndName(const CFileRecord& a, const CFileRecord& b)
{
    // One pass over the paths: a large result is sorted by them, and most
    // neighbours share theirs.
    const int byPath = a.getPath().compare(b.getPath(), Qt::CaseSensitive);
    if (byPath != 0)
        return byPath < 0;
    return a.getName() < b.getName();
}

// Below this many records a list is sorted on the calling thread alone.
const int kSortInPartsFrom = 20000;

// Sorts a list; a long one (the first scan of a large folder yields one
// record per entry) in parts on several threads, merged afterwards: most of
// the sorting time goes to fetching the records' paths from memory.
template <typename T, typename Less>
void sortList(QList<T>& list, Less less)
{
    const int size = list.size();
    const int parts = size < kSortInPartsFrom ? 1 : qBound(1, QThread::idealThreadCount(), 4);
    // begin() of a list shared with another copy would detach it; it must
    // not do so on the sorting threads.
    const typename QList<T>::iterator begin = list.begin();
    if (parts == 1) {
        std::sort(begin, list.end(), less);
        return;
    }
    std::vector<int> bounds;
    for (int i = 0; i <= parts; ++i)
        bounds.push_back(static_cast<int>(static_cast<qint64>(size) * i / parts));
    std::vector<std::thread> sorters;
    for (int i = 1; i < parts; ++i)
        sorters.emplace_back([begin, &bounds, less, i] { std::sort(begin + bounds[i], begin + bounds[i + 1], less); });
    std::sort(begin, begin + bounds[1], less);
    for (std::thread& sorter : sorters)
        sorter.join();
    for (int width = 1; width < parts; width *= 2) {
        for (int i = 0; i + width < parts; i += 2 * width)
            std::inplace_merge(begin + bounds[i], begin + bounds[i + width], begin + bounds[qMin(i + 2 * width, parts)],
                               less);
    }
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
    sortList(m_SinglesLeft, lessByPathAndName);
    sortList(m_SinglesRight, [](const CFileRecord& a, const CFileRecord& b) { return lessByPathAndName(b, a); });
    const auto byDiskFirst = [](const Pair& a, const Pair& b) { return lessByPathAndName(a.first, b.first); };
    sortList(m_Moves, byDiskFirst);
    sortList(m_MoveDiffs, byDiskFirst);
    // A transform holds the disk record second.
    sortList(m_Transforms, [](const Pair& a, const Pair& b) { return lessByPathAndName(a.second, b.second); });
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
