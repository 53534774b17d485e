#include "db/CDBNameVariants.h"

#include "db/CDBStatement.h"

#include <QChar>
#include <QHash>

#include <algorithm>
#include <functional>

namespace CDBNameVariants {

namespace {

// The code points that fold alike, for the folds shared by more than one.
// Built once, on first use, from Qt's own folding table, so that the sets
// never disagree with QString::compare(Qt::CaseInsensitive).
class CFoldClasses
{
public:
    CFoldClasses()
    {
        for (uint cp = 0; cp <= 0x10FFFFu; ++cp) {
            if (cp >= 0xD800u && cp <= 0xDFFFu)
                continue;
            const uint folded = QChar::toCaseFolded(cp);
            if (folded != cp)
                m_Classes[folded].append(cp);
        }
        for (auto it = m_Classes.begin(); it != m_Classes.end(); ++it) {
            if (QChar::toCaseFolded(it.key()) == it.key())
                it.value().append(it.key());
            std::sort(it.value().begin(), it.value().end());
        }
    }

    // Every code point that folds as cp does, ascending.
    QVector<uint> classOf(uint cp) const
    {
        const auto it = m_Classes.constFind(QChar::toCaseFolded(cp));
        return it == m_Classes.constEnd() ? QVector<uint>{cp} : it.value();
    }

private:
    QHash<uint, QVector<uint>> m_Classes;
};

const CFoldClasses& foldClasses()
{
    static const CFoldClasses classes;
    return classes;
}

// A range of names holding at most this many rows is read whole and its
// names compared; a fuller one is split.
constexpr int kFewRows = 16;
// The look-ups of one name, at most.
constexpr int kMaxQueries = 64;

bool isAsciiCaseLetter(ushort u)
{
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

ushort asciiLower(ushort u)
{
    return u >= 'A' && u <= 'Z' ? ushort(u + 32) : u;
}

// For each code unit of the name, the units a variant may hold there,
// ascending. QString::compare folds a surrogate pair as one code point and
// leaves its high surrogate as it is, so a variant keeps that high
// surrogate and varies in the low one only.
QVector<QVector<ushort>> unitSets(const QString& name, Folding folding)
{
    QVector<QVector<ushort>> sets;
    sets.reserve(name.size());
    const int n = name.size();
    for (int i = 0; i < n; ++i) {
        const ushort u = name.at(i).unicode();
        if (folding == NF_AsciiLetters) {
            if (isAsciiCaseLetter(u))
                sets.append(QVector<ushort>{ushort(u & ~0x20u), ushort(u | 0x20u)});
            else
                sets.append(QVector<ushort>{u});
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            QVector<ushort> lows;
            for (const uint d : foldClasses().classOf(QChar::surrogateToUcs4(u, name.at(i + 1).unicode()))) {
                if (QChar::requiresSurrogates(d) && QChar::highSurrogate(d) == u)
                    lows.append(QChar::lowSurrogate(d));
            }
            sets.append(QVector<ushort>{u});
            sets.append(lows);
            ++i;
            continue;
        }
        if (QChar::isSurrogate(u)) {
            sets.append(QVector<ushort>{u});
            continue;
        }
        QVector<ushort> units;
        for (const uint d : foldClasses().classOf(u)) {
            if (!QChar::requiresSurrogates(d))
                units.append(ushort(d));
        }
        sets.append(units);
    }
    return sets;
}

} // namespace

bool sameName(const QString& a, const QString& b, Folding folding)
{
    if (a.size() != b.size())
        return false;
    if (folding == NF_Unicode)
        return a.compare(b, Qt::CaseInsensitive) == 0;
    for (int i = 0; i < a.size(); ++i) {
        const ushort x = a.at(i).unicode();
        const ushort y = b.at(i).unicode();
        if (x != y && !(x < 0x80 && y < 0x80 && asciiLower(x) == asciiLower(y)))
            return false;
    }
    return true;
}

QList<CDBFile> listEntries(unsigned int spaceID, const QString& path, const QString& name, CDBFileFlag::Filter filter,
                           const QString& entryName, Folding folding, bool* ok)
{
    // The folder as a listing names it: the root is "/", any other folder
    // its path and name with a final "/".
    QString folder = path.isEmpty() && name == QLatin1String("/") ? name : path + name;
    if (!folder.endsWith(QLatin1Char('/')))
        folder.append(QLatin1Char('/'));
    // Name carries the exact collation, so the bounds seek the index
    // (SpaceID, Path, Name, Flags) and the rows come in its order.
    // The ranges are read as IDs, names and flags only: a crowded range is
    // read and split again and again, and only the few rows found are read
    // whole. The flags are tested here: the filter's values as a list in the
    // statement were built into a table of SQLite's at every execution.
    // Whether a range is crowded counts its rows of every kind, which only
    // splits a range sooner.
    const QString statement = QStringLiteral("SELECT ID, Name, Flags FROM tbl_file WHERE SpaceID = ? AND Path = ? "
                                             "AND Name >= ? AND Name <= ? ORDER BY Name LIMIT ?");
    const CDBFileFlag flags;
    const QVector<QVector<ushort>> sets = unitSets(entryName, folding);
    // The bounds of what may follow a prefix: the smallest and the greatest
    // unit of each later position.
    QString lowRest;
    QString highRest;
    for (const QVector<ushort>& units : sets) {
        lowRest.append(QChar(units.first()));
        highRest.append(QChar(units.last()));
    }

    QList<unsigned int> found;
    bool failed = false;
    int queries = 0;
    // The names that begin with the prefix and go on from position k. A
    // range of few rows is read whole; a fuller one is split by the
    // spellings of its next position (a folder of many names that agree
    // with this one up to there). After kMaxQueries the ranges are read
    // whole, so no name costs more than a read of the folder.
    std::function<void(QString, int)> visit = [&](QString prefix, int k) {
        while (k < sets.size() && sets.at(k).size() == 1)
            prefix.append(QChar(sets.at(k++).first()));
        // The first letter is split at once: between its two cases lie most
        // names of a folder.
        if (k < sets.size() && queries == 0) {
            ++queries;
            for (const ushort unit : sets.at(k)) {
                visit(prefix + QChar(unit), k + 1);
                if (failed)
                    return;
            }
            return;
        }
        const bool last = k == sets.size() || queries >= kMaxQueries;
        ++queries;
        CDBQuery query = CDBStatement::runPrepared(
            statement, {spaceID, folder, prefix + lowRest.mid(k), prefix + highRest.mid(k), last ? -1 : kFewRows + 1});
        if (!query.isActive()) {
            failed = true;
            return;
        }
        QList<QPair<unsigned int, QString>> rows;
        int read = 0;
        while (query.next()) {
            ++read;
            if (flags.matchesFilter(filter, query.valueAsUInt(2, nullptr, true), true))
                rows.append(qMakePair(query.valueAsUInt(0, nullptr, true), query.value(1).toString()));
        }
        if (last || read <= kFewRows) {
            for (const QPair<unsigned int, QString>& row : qAsConst(rows)) {
                if (sameName(row.second, entryName, folding))
                    found.append(row.first);
            }
            return;
        }
        for (const ushort unit : sets.at(k)) {
            visit(prefix + QChar(unit), k + 1);
            if (failed)
                return;
        }
    };
    visit(QString(QLatin1String("")), 0);
    QList<CDBFile> entries;
    // The ranges were read in the exact collation's order, so the IDs found
    // already stand in the order of their names. Each is read by itself with
    // its ID bound: a text holding the IDs would be a new statement for
    // every name.
    for (int i = 0; !failed && i < found.size(); ++i) {
        const unsigned int id = found.at(i);
        bool read = false;
        const QList<CDBFile> rows =
            CDBFile::getList(CDBStatement::runPrepared(QStringLiteral("SELECT * FROM tbl_file WHERE ID = ?"), {id}), &read);
        if (!read) {
            failed = true;
            break;
        }
        entries.append(rows);
    }
    if (ok)
        *ok = !failed;
    return failed ? QList<CDBFile>() : entries;
}

} // namespace CDBNameVariants
