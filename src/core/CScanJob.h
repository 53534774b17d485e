// A requested scan of a Space folder: what kind, how long to wait, and
// whether the Space's local changes are to be committed on request. The
// numeric order of the kinds is their priority: merging keeps the stronger
// request.
#pragma once

#include <QObject>
#include <QString>

class CScanJob
{
    Q_GADGET

public:
    enum ScanType {
        ST_None = 0,
        ST_Interval = 1,
        ST_FSChange = 2,
        ST_APIChange = 3,
        ST_Internal = 4,
        ST_Initial = 5,
        ST_Error = 6,
        ST_Manual = 7
    };
    Q_ENUM(ScanType)

    CScanJob() = default;
    CScanJob(ScanType type, quint64 delay, bool forceLocalChanges);
    CScanJob(const CScanJob& other);
    virtual ~CScanJob() = default;

    // Assignment merges like set(): a weaker job leaves this one as it is,
    // so assigning to a cleared job copies.
    CScanJob& operator=(const CScanJob& other);
    bool operator==(const CScanJob& other) const;
    bool operator!=(const CScanJob& other) const { return !(*this == other); }

    // Takes the new values unless this job's kind is the stronger one; an
    // equal kind replaces delay and flag.
    void set(ScanType type, quint64 delay, bool forceLocalChanges);
    void clear();

    bool isNull() const { return m_Type == ST_None; }
    bool hasHighPriority() const;
    // The whole Space folder, not only the notified paths.
    bool isFullScanJob() const;
    bool forceLocalChanges() const { return m_ForceLocalChanges; }
    ScanType getType() const { return m_Type; }
    quint64 getDelay() const { return m_Delay; }
    QString toString() const;

private:
    ScanType m_Type = ST_None;
    quint64 m_Delay = 0;
    bool m_ForceLocalChanges = false;
};
