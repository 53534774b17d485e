// Asks the host servers for the statistics of the Spaces kept on them and
// for their own settings, one request per host, and stores the host values
// in the host records and the Space values in the Spaces' meta rows. One
// task for the process, owned by the Space manager.
//
// The statistics document is not authenticated. Whether it may switch a
// host to plain HTTP and name a Space's creator and owner (who gets
// administrator rights) depends on how it arrived: only a reply over
// verified TLS may clear the HTTPS flags or change creator, owner and
// address book; any other reply may set the HTTPS flags, never clear them.
#pragma once

#include "core/CTask.h"
#include "db/CDBHost.h"
#include "transfer/ATransfer.h"
#include "transfer/CTransferUrl.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

class CXMLReader;

// 1 for "true", 0 for "false", -1 for anything else (exact, case-sensitive).
int boolStringToInt(const QString& text);

class CStatisticsPollerTask : public QObject, public CTask
{
    Q_OBJECT

public:
    // The result code of an unusable statistics reply.
    static constexpr int kUnusableReply = -1006;
    // The least time between two polls of a host, and the wait after a
    // failed one.
    static constexpr qint64 kMinInterval = 120000;
    static constexpr qint64 kMinPause = 20000;
    static constexpr qint64 kOneDay = 86400000;
    static constexpr qint64 kOneHour = 3600000;

    // Asks a host for the statistics of the Spaces `ids` ("," joined) and the
    // meta types `metaTypes`; may update `name`; loads the reply into
    // `reader`. Returns 0 or a host-server error code, the transfer result in
    // `result`, and in `verifiedTls` whether the reply came over TLS whose
    // certificate was verified.
    using StatisticsRequest =
        std::function<int(const CTransferUrl& url, QString& name, CDBHostFlag::Flags flags, const QString& ids,
                          const QString& metaTypes, CXMLReader& reader, ATransfer& result, bool& verifiedTls)>;
    // The process-wide request; none installed: hosts are not asked, and the
    // task looks again after two minutes.
    static void setStatisticsRequest(StatisticsRequest request);

    // One host of a run: its record and the Spaces to ask for (the server's
    // Space id to the local one).
    struct ExtendedHostInfo
    {
        CDBHost m_Host;
        QHash<quint64, quint32> m_Spaces;
    };

    CStatisticsPollerTask();
    ~CStatisticsPollerTask() override = default;

    bool isRunnable(bool checkExpiry, bool inPerform) override;
    void performTask() override;

    // Applies a statistics document to the host record and the Spaces; 0, or
    // kUnusableReply without host or spacelist (nothing changed then).
    int evaluateStatistics(CXMLReader& reader, const QHash<quint64, quint32>& spaces, CDBHost& host,
                           ATransfer transfer, bool verifiedTls);
    // The same, asking `goOn` before each Space instead of the task's run gate.
    int evaluateStatistics(CXMLReader& reader, const QHash<quint64, quint32>& spaces, CDBHost& host,
                           ATransfer transfer, bool verifiedTls, const std::function<bool()>& goOn);

    // The statistics interval Z of a host: poll frequency × factor, at least
    // two minutes.
    static qint64 statisticsInterval(const CDBHost& host);
    // Whether a host is due at `now`: with Spaces to ask for when Z has
    // passed, it was never polled, or two minutes after a failure; without
    // Spaces only a kl2 host, at start and then daily (hourly after a failure
    // in the web-portal agent).
    static bool isHostDue(const CDBHost& host, int spaceCount, bool kl2, qint64 now, bool webportalAgent);
    // The time until a host with Spaces is due, at least 20 s.
    static qint64 pauseUntilDue(const CDBHost& host, qint64 now);

signals:
    void hostInfoChanged();

private:
    // The run ended early because the task may no longer run.
    bool pollHosts(QHash<QString, ExtendedHostInfo>& hosts, qint64& next);
};
