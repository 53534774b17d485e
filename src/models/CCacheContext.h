// What the version cache and the files kept offline take on disk, for the
// settings screens ("_cache" in QML), and the text of a byte count.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

class CCacheContext : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong cacheUsed READ cacheUsed NOTIFY cacheUsedChanged)
    Q_PROPERTY(qlonglong offlineCacheUsed READ offlineCacheUsed NOTIFY offlineCacheUsedChanged)

public:
    // Without a parent; QML's engine outlives it only by the set-up's order.
    CCacheContext();

    // 0 until background tasks may start (before login) and while the
    // version cache has not measured itself.
    qlonglong cacheUsed() const;
    qlonglong offlineCacheUsed() const;

    // -1 is "Unlimited" (the working-cache limit's "no limit"); any other
    // number its size text. A value that is no number: its own text.
    Q_INVOKABLE QString displayBytes(const QVariant& bytes_int64) const;

signals:
    void cacheUsedChanged(qlonglong cacheUsed);
    void offlineCacheUsedChanged(qlonglong offlineCacheUsed);

protected slots:
    void onCurrentArchiveSizeChanged();
};
