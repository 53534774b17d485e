// Which entries of a Space are never synchronised: temporary and lock files
// of office programs, file-manager and system metadata, trash folders,
// short-name aliases, the program's own working names, and what the user
// adds in the filter file. The scanner, the watcher, the importer and the
// local API ask isFiltered() before they treat an entry.
//
// Paths are asked in their Space-relative form made absolute against "/":
// the Space root is "/", its entry Reports/x.docx is "/Reports/x.docx".
#pragma once

#include "kernel/CSingleton.h"
#include "misc/CPath.h"

#include <QList>
#include <QReadWriteLock>
#include <QRegularExpression>

class CFSFilter
{
    KL_DECLARE_SINGLETON(CFSFilter)

public:
    virtual ~CFSFilter();

    bool isFiltered(const CPath& path) const;
    // The same for a path given as text ("/Reports/x.docx"); a text that
    // CPath would write differently is asked as CPath writes it.
    bool isFiltered(const QString& pathAndName) const;
    // Case-insensitive; false for an invalid expression.
    bool addFilter(const QString& pattern);
    // False at the first invalid expression; the ones before it stay.
    bool addFilter(const QList<QRegularExpression>& list);
    // Removes every pattern, the built-in ones too.
    void clear();
    // Adds the patterns of the filter file; false when it does not exist,
    // cannot be read or holds no valid pattern.
    bool loadFromFile(const CPath& file);
    void initialize();
    int count() const;

protected:
    CFSFilter();

private:
    bool appendUnlocked(const QRegularExpression& expression);
    bool matchesAny(const QString& pathAndName) const;
    // Joins every filter into m_Combined when they can be joined unchanged.
    void combineUnlocked();

    QList<QRegularExpression> m_Filters;  // in the order added, never twice
    // All filters as one alternation: a path is matched once instead of once
    // per filter. Used only while m_HasCombined is set.
    QRegularExpression m_Combined;
    bool m_HasCombined = false;
    mutable QReadWriteLock m_Lock;        // not recursive: no operation calls another under it
};

// The filter file: one wildcard pattern a line ("*.bak", "/notes.txt"),
// matched against the whole Space-relative path; blank lines and lines
// starting with "#" are skipped.
class CFSFilterFile
{
public:
    bool load(const CPath& file);
    QList<QRegularExpression> getFilter() const { return m_Filters; }

private:
    QList<QRegularExpression> m_Filters;
};

QString errorMessage(const QRegularExpression& expression);
