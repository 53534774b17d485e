// A folder whose long recursive work (copy, removal, emptying, rename)
// reports its progress: initProgress counts the entries and bytes first,
// then each entry the walk handles moves the count on. Moving the data
// directory shows it, with abort() behind a cancel action.
#pragma once

#include "fs/CDir.h"

#include <QList>
#include <QObject>
#include <QRegExp>
#include <QSet>
#include <QString>
#include <QStringList>

class CProgressEnabledDir : public QObject, public CDir
{
    Q_OBJECT

public:
    explicit CProgressEnabledDir(const CPath& path);
    CProgressEnabledDir(const CPath& path, const QString& nameFilter, QDir::SortFlags sort, QDir::Filters filters);
    explicit CProgressEnabledDir(const QDir& dir);
    explicit CProgressEnabledDir(const CDir& dir);
    ~CProgressEnabledDir() override;

    // Registers the folders and files below this folder whose absolute
    // paths contain a match of one of the wildcard patterns (ignoring case;
    // none means all) and returns the bytes the registered files hold, or
    // -1 when the count was interrupted.
    qint64 initProgress(QStringList patterns, QDir::Filters filters, bool recursive);

signals:
    void progress(int current, int max, QString path) const;

protected:
    void processing(const QString& path) const override;

private:
    // Paths registered and not yet announced; processing() is const for the
    // walks that call it, and it is what consumes them.
    mutable QSet<QString> m_Pending;
    int m_Total = 0;
};

bool addToSetIfMatch(QSet<QString>& set, const QList<QRegExp>& patterns, const QString& path);
