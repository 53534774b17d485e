#include "transfer/CZODa3Reply.h"

#include "kernel/CGlobal.h"
#include "misc/CVariantHelper.h"

namespace {

enum class EKey { Absent, Accepted, Rejected };

// One key by the lenient rule: absent and null leave the field alone; a
// value that can be converted sets it (to 0 or empty when its content does
// not convert); anything else is logged and rejected.
template <typename T>
EKey readKey(const QVariantMap& map, const char* key, T& field)
{
    const auto it = map.constFind(QLatin1String(key));
    if (it == map.constEnd() || it->isNull())
        return EKey::Absent;
    if (!it->canConvert<T>() || it->userType() == QMetaType::QVariantMap ||
        it->userType() == QMetaType::QVariantList) {
        KL_CRITICAL << key << "is invalid. value:" << CVariantHelper::variantToString(*it);
        return EKey::Rejected;
    }
    field = CVariantHelper::valueAs<T>(*it);
    return EKey::Accepted;
}

template <typename T>
EKey readKey(const QVariantMap& map, const char* key, COptional<T>& field)
{
    T value = T();
    const EKey result = readKey(map, key, value);
    if (result == EKey::Accepted)
        field = value;
    return result;
}

// Meta, snapshot and change lists: one object counts as a list of one;
// nothing is ever refused.
template <typename Record>
void appendListOf(const QVariant& payload, QList<Record>& field)
{
    QVariantList entries;
    if (payload.canConvert<QVariantList>() && payload.userType() != QMetaType::QString &&
        payload.userType() != QMetaType::QVariantMap)
        entries = payload.toList();
    else
        entries.append(payload);
    for (const QVariant& entry : qAsConst(entries)) {
        Record record;
        record.fromVariantMap(entry.toMap());
        field.append(record);
    }
}

} // namespace

bool COneSpaceReply::parseSpace(const QVariant& value, const CHTTPImpl::CStatus& status)
{
    if (value.userType() != QMetaType::QVariantMap) {
        KL_CRITICAL << "COneSpaceReply::parseSpace, not an object" << CVariantHelper::variantToString(value);
        return false;
    }
    const QVariantMap entry = value.toMap();
    const QVariant id = entry.value(QStringLiteral("spid"));
    if (id.isNull() || !id.canConvert<qint64>() || id.userType() == QMetaType::QVariantMap ||
        id.userType() == QMetaType::QVariantList) {
        KL_CRITICAL << "spid"
                    << "is invalid. value:" << (id.isValid() ? CVariantHelper::variantToString(id) : QString());
        return false;
    }
    const qint64 number = CVariantHelper::valueAs<qint64>(id);
    spid = number == 0 ? QString() : QString::number(number);
    transfer = ATransfer::parseJsonReply(entry, status);
    fillGetlog(entry);
    fillGetlen(entry);
    fillGetloc(entry);
    if (cmd == QLatin1String("puburl"))
        fillPubUrl(entry);
    return true;
}

bool COneSpaceReply::fillGetlog(const QVariantMap& entry)
{
    if (readKey(entry, "rlen", rlen) == EKey::Rejected)
        return false;
    if (readKey(entry, "npos", npos) == EKey::Rejected)
        return false;
    const auto modNo = entry.constFind(QStringLiteral("mmod"));
    if (modNo != entry.constEnd()) {
        // Present means present, whatever the value: the poller must learn
        // that the server's meta items changed.
        mmod = modNo->isNull() ? quint64(0) : CVariantHelper::valueAs<quint64>(*modNo);
    }
    const auto items = entry.constFind(QStringLiteral("meta"));
    if (items != entry.constEnd())
        fillGetMeta(*items);
    return true;
}

bool COneSpaceReply::fillGetlen(const QVariantMap& entry)
{
    return readKey(entry, "flen", flen) != EKey::Rejected;
}

bool COneSpaceReply::fillGetloc(const QVariantMap& entry)
{
    return readKey(entry, "loc", loc) != EKey::Rejected;
}

bool COneSpaceReply::fillPubUrl(const QVariantMap& entry)
{
    return readKey(entry, "url", url) != EKey::Rejected;
}

bool COneSpaceReply::fillOptMeta(const QVariantMap& payload)
{
    if (readKey(payload, "mq", mq) == EKey::Rejected)
        return false;
    return readKey(payload, "mage", mage) != EKey::Rejected;
}

bool COneSpaceReply::fillInitClup(const QVariantMap& payload)
{
    if (readKey(payload, "logp", logp) == EKey::Rejected)
        return false;
    return readKey(payload, "slogp", slogp) != EKey::Rejected;
}

bool COneSpaceReply::fillGetMeta(const QVariant& payload)
{
    appendListOf(payload, meta);
    return true;
}

bool COneSpaceReply::fillListSnap(const QVariant& payload)
{
    appendListOf(payload, snapshots);
    return true;
}

bool COneSpaceReply::fillListChng(const QVariant& payload)
{
    appendListOf(payload, changes);
    return true;
}

bool COneSpaceReply::hasError(ATransfer::Job job) const
{
    if (job == ATransfer::eNoJob)
        return transfer.hasError();
    ATransfer copy = transfer;
    copy.setJob(job);
    return copy.hasError();
}

bool CSpacesReply::parse(const QVariant& value, const CHTTPImpl::CStatus& status)
{
    if (value.userType() != QMetaType::QVariantMap) {
        KL_CRITICAL << "CSpacesReply::parse, not an object" << CVariantHelper::variantToString(value);
        return false;
    }
    const QVariantMap envelope = value.toMap();
    QString type;
    if (readKey(envelope, "type", type) == EKey::Rejected)
        return false;
    QString cont;
    if (readKey(envelope, "cont", cont) == EKey::Rejected)
        return false;
    if (!cont.isEmpty()) {
        cmd = cont.section(QLatin1Char('/'), 0, 0);
        contentKind = cont.section(QLatin1Char('/'), 1, 1);
    }

    if (type == QLatin1String("spaces")) {
        transfer = ATransfer::parseJsonReply(envelope, status);
        if (readKey(envelope, "auth", auth) == EKey::Rejected)
            return false;
        if (readKey(envelope, "dlen", dlen) == EKey::Rejected)
            return false;
        if (readKey(envelope, "bmd5", bmd5) == EKey::Rejected)
            return false;
        const auto list = envelope.constFind(QStringLiteral("slist"));
        if (list == envelope.constEnd() || list->userType() != QMetaType::QVariantList)
            return true;
        const QVariantList entries = list->toList();
        for (int i = 0; i < entries.size(); ++i) {
            if (entries.at(i).userType() != QMetaType::QVariantMap) {
                KL_CRITICAL << QStringLiteral("slist[%1] invalid").arg(i);
                return false;
            }
            COneSpaceReply entry;
            entry.cmd = cmd;
            if (!entry.parseSpace(entries.at(i), status) || entry.spid.isEmpty()) {
                KL_CRITICAL << "";
                return false;
            }
            slist.append(entry);
        }
        return true;
    }
    if (type == QLatin1String("exception")) {
        transfer = ATransfer::parseJsonReply(envelope, status);
        return readKey(envelope, "ts", ts) != EKey::Rejected;
    }
    KL_CRITICAL << "Invalid reply type:" << type;
    return false;
}
