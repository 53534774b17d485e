#include "support/CHostTransferDouble.h"

#include <QMutexLocker>

namespace {

ATransfer::Job jobOf(const QString& command)
{
    static const QMap<QString, ATransfer::Job> jobs = {
        {QStringLiteral("initclup"), ATransfer::eInitClup}, {QStringLiteral("compclup"), ATransfer::eCompClup},
        {QStringLiteral("listsnap"), ATransfer::eListSnap}, {QStringLiteral("newsnap"), ATransfer::eNewSnap},
        {QStringLiteral("modisnap"), ATransfer::eModiSnap}, {QStringLiteral("delsnap"), ATransfer::eDelSnap},
        {QStringLiteral("restsnap"), ATransfer::eRestSnap}, {QStringLiteral("listchng"), ATransfer::eListChng},
        {QStringLiteral("newmeta"), ATransfer::eNewMeta},   {QStringLiteral("addmeta"), ATransfer::eAddMeta},
        {QStringLiteral("putmeta"), ATransfer::ePutMeta},   {QStringLiteral("delmeta"), ATransfer::eDelMeta},
        {QStringLiteral("getmeta"), ATransfer::eGetMeta},   {QStringLiteral("optmeta"), ATransfer::eOptMeta},
        {QStringLiteral("create"), ATransfer::eCreateSpace},
    };
    return jobs.value(command, ATransfer::eNoJob);
}

// A runner that hands every request to its double.
class CScriptedHostTransfer : public CHostTransfer
{
public:
    CScriptedHostTransfer(CHostTransferDouble& owner, ProgressFlags flags) : CHostTransfer(flags), m_Owner(owner) {}

    bool createSpace(quint64 deviceID, const CTransferUrl& serverUrl, CDBHostFlag::Flags hostFlags,
                     quint32 repositoryID, const QString& contractNumber, const QString& spaceName, quint32,
                     const QString& publicKeyID, const QString& userName, const QString& email,
                     const QString& languageCode, quint64 regServerUserID, bool dataRetention,
                     CTransferUrl& newSpaceUrl) override
    {
        CHostTransferDouble::Call c = call("create", 0, serverUrl, hostFlags, 0);
        c.userName = userName;
        c.spaceName = spaceName;
        c.arguments = {{QStringLiteral("deviceID"), deviceID},
                       {QStringLiteral("repositoryID"), repositoryID},
                       {QStringLiteral("contractNumber"), contractNumber},
                       {QStringLiteral("publicKeyID"), publicKeyID},
                       {QStringLiteral("email"), email},
                       {QStringLiteral("languageCode"), languageCode},
                       {QStringLiteral("regServerUserID"), regServerUserID},
                       {QStringLiteral("dataRetention"), dataRetention}};
        const CHostTransferDouble::Answer a = run(c);
        if (a.ok)
            newSpaceUrl = a.newSpaceUrl;
        return a.ok;
    }

    bool initClup(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                  QPair<QString, QString>& positions) override
    {
        const CHostTransferDouble::Answer a = run(call("initclup", spaceId, url, flags, restoreId));
        if (a.ok)
            positions = a.positions;
        return a.ok;
    }

    bool compClup(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                  const QString& userName, const QByteArray& document) override
    {
        CHostTransferDouble::Call c = call("compclup", spaceId, url, flags, restoreId);
        c.userName = userName;
        c.data = document;
        return run(c).ok;
    }

    bool listSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                  QList<ATransfer::CSpacePITSnapshotData>& snapshots) override
    {
        const CHostTransferDouble::Answer a = run(call("listsnap", spaceId, url, flags, restoreId));
        if (a.ok)
            snapshots = a.snapshots;
        return a.ok;
    }

    bool newSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                 ATransfer::CSpacePITSnapshotData& snapshot) override
    {
        const CHostTransferDouble::Answer a = run(call("newsnap", spaceId, url, flags, restoreId));
        if (a.ok)
            snapshot = a.snapshot;
        return a.ok;
    }

    bool modiSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                  const QString& userName, const COptional<bool>& enabled, const COptional<qint64>& interval,
                  const COptional<qint64>& maxAge) override
    {
        CHostTransferDouble::Call c = call("modisnap", spaceId, url, flags, restoreId);
        c.userName = userName;
        c.enabled = enabled;
        c.first = interval;
        c.second = maxAge;
        return run(c).ok;
    }

    bool delSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                 quint32 snapshotId, const QString& userName) override
    {
        CHostTransferDouble::Call c = call("delsnap", spaceId, url, flags, restoreId);
        c.snapshotId = snapshotId;
        c.userName = userName;
        return run(c).ok;
    }

    bool restSnap(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                  quint32 snapshotId, const QString& userName) override
    {
        CHostTransferDouble::Call c = call("restsnap", spaceId, url, flags, restoreId);
        c.snapshotId = snapshotId;
        c.userName = userName;
        return run(c).ok;
    }

    bool listChng(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags, quint64 restoreId,
                  QList<ATransfer::CSpaceChangesData>& changes) override
    {
        const CHostTransferDouble::Answer a = run(call("listchng", spaceId, url, flags, restoreId));
        if (a.ok)
            changes = a.changes;
        return a.ok;
    }

    bool newMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                 CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                 QList<ATransfer::CSpaceMetaData>& result) override
    {
        return writeMeta("newmeta", spaceId, url, id, data, flags, restoreId, type, result);
    }

    bool addMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                 CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                 QList<ATransfer::CSpaceMetaData>& result) override
    {
        return writeMeta("addmeta", spaceId, url, id, data, flags, restoreId, type, result);
    }

    bool putMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, const QByteArray& data,
                 CDBHostFlag::Flags flags, quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type,
                 QList<ATransfer::CSpaceMetaData>& result) override
    {
        return writeMeta("putmeta", spaceId, url, id, data, flags, restoreId, type, result);
    }

    bool delMeta(quint32 spaceId, const CTransferUrl& url, const QString& id, CDBHostFlag::Flags flags,
                 quint64 restoreId) override
    {
        CHostTransferDouble::Call c = call("delmeta", spaceId, url, flags, restoreId);
        c.id = id;
        return run(c).ok;
    }

    bool getMeta(quint32 spaceId, const CTransferUrl& url, const QString& userName, CDBHostFlag::Flags flags,
                 quint64 restoreId, CKLPv3SpaceMeta::ZODa3MetaType type, QList<ATransfer::CSpaceMetaData>& result,
                 const COptional<qint64>& limit, const COptional<qint64>& startId) override
    {
        CHostTransferDouble::Call c = call("getmeta", spaceId, url, flags, restoreId);
        c.userName = userName;
        c.metaType = type;
        c.first = limit;
        c.second = startId;
        const CHostTransferDouble::Answer a = run(c);
        if (a.ok)
            result = a.metas;
        return a.ok;
    }

    bool optMeta(quint32 spaceId, const CTransferUrl& url, CDBHostFlag::Flags flags,
                 CKLPv3SpaceMeta::ZODa3MetaType type, COptional<bool>& enabled, COptional<qint64>& maxAge,
                 const QString& userName) override
    {
        CHostTransferDouble::Call c = call("optmeta", spaceId, url, flags, 0);
        c.metaType = type;
        c.enabled = enabled;
        c.first = maxAge;
        c.userName = userName;
        const CHostTransferDouble::Answer a = run(c);
        if (a.ok) {
            enabled = a.enabled;
            maxAge = a.maxAge;
        }
        return a.ok;
    }

private:
    CHostTransferDouble::Call call(const char* command, quint32 spaceId, const CTransferUrl& url,
                                   CDBHostFlag::Flags flags, quint64 restoreId) const
    {
        CHostTransferDouble::Call c;
        c.command = QString::fromLatin1(command);
        c.spaceId = spaceId;
        c.url = url;
        c.flags = flags;
        c.restoreId = restoreId;
        c.progressFlags = progressFlags();
        return c;
    }

    bool writeMeta(const char* command, quint32 spaceId, const CTransferUrl& url, const QString& id,
                   const QByteArray& data, CDBHostFlag::Flags flags, quint64 restoreId,
                   CKLPv3SpaceMeta::ZODa3MetaType type, QList<ATransfer::CSpaceMetaData>& result)
    {
        CHostTransferDouble::Call c = call(command, spaceId, url, flags, restoreId);
        c.id = id;
        c.data = data;
        c.metaType = type;
        const CHostTransferDouble::Answer a = run(c);
        if (a.ok)
            result = a.metas;
        return a.ok;
    }

    CHostTransferDouble::Answer run(const CHostTransferDouble::Call& c)
    {
        const CHostTransferDouble::Answer a = m_Owner.take(c);
        const ATransfer::Job job = jobOf(c.command);
        if (a.result) {
            m_Result = a.result.value();
            if (m_Result.getJob() == ATransfer::eNoJob)
                m_Result.setJob(job);
        } else if (a.ok) {
            m_Result = ATransfer::makeNoError(true, job, 200);
        } else {
            m_Result = ATransfer::makeHostServerError(true, job, ATransfer::eHostServerErrorUnknownError,
                                                      QStringLiteral("scripted failure"), CHTTPImpl::CStatus());
        }
        return a;
    }

    CHostTransferDouble& m_Owner;
};

} // namespace

CHostTransferDouble::Answer CHostTransferDouble::failure(ATransfer::HostServerErrorCode code)
{
    Answer a;
    a.ok = false;
    a.result = ATransfer::makeHostServerError(true, ATransfer::eNoJob, code, QStringLiteral("scripted failure"),
                                              CHTTPImpl::CStatus());
    return a;
}

CHostTransferDouble::CHostTransferDouble()
{
    m_Previous = CHostTransfer::setFactory([this](CHostTransfer::ProgressFlags flags) {
        {
            QMutexLocker locker(&m_Mutex);
            ++m_RunnersMade;
        }
        return std::unique_ptr<CHostTransfer>(new CScriptedHostTransfer(*this, flags));
    });
}

CHostTransferDouble::~CHostTransferDouble()
{
    CHostTransfer::setFactory(m_Previous);
}

void CHostTransferDouble::answer(const QString& command, const Answer& answer)
{
    QMutexLocker locker(&m_Mutex);
    m_Queued[command].append(answer);
}

void CHostTransferDouble::setStandingAnswer(const QString& command, const Answer& answer)
{
    QMutexLocker locker(&m_Mutex);
    m_Standing[command] = answer;
}

QList<CHostTransferDouble::Call> CHostTransferDouble::calls() const
{
    QMutexLocker locker(&m_Mutex);
    return m_Calls;
}

QList<CHostTransferDouble::Call> CHostTransferDouble::calls(const QString& command) const
{
    QMutexLocker locker(&m_Mutex);
    QList<Call> result;
    for (const Call& c : m_Calls) {
        if (c.command == command)
            result.append(c);
    }
    return result;
}

QStringList CHostTransferDouble::commands() const
{
    QMutexLocker locker(&m_Mutex);
    QStringList result;
    for (const Call& c : m_Calls)
        result.append(c.command);
    return result;
}

void CHostTransferDouble::clearCalls()
{
    QMutexLocker locker(&m_Mutex);
    m_Calls.clear();
}

int CHostTransferDouble::runnersMade() const
{
    QMutexLocker locker(&m_Mutex);
    return m_RunnersMade;
}

CHostTransferDouble::Answer CHostTransferDouble::take(const Call& call)
{
    QMutexLocker locker(&m_Mutex);
    m_Calls.append(call);
    QList<Answer>& queued = m_Queued[call.command];
    if (!queued.isEmpty())
        return queued.takeFirst();
    return m_Standing.value(call.command, Answer());
}
