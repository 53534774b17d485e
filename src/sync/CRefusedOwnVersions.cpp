#include "sync/CRefusedOwnVersions.h"

#include "events/CEvent.h"
#include "kernel/CGlobal.h"

#include <algorithm>

namespace {

const QString kRowPrefix = QStringLiteral("refusedOwnVersion:");
const QString kEventRowPrefix = QStringLiteral("refusedOwnEvent:");

// A local row of that name with that value, unless one stands already: a
// change refused twice (read back again after a restart) is kept once.
bool keepLocalRowOnce(unsigned int spaceID, const QString& name, const QString& value)
{
    bool ok = false;
    CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(spaceID, name, &ok);
    if (!ok)
        return false;
    if (row.getID() != 0)
        return true;
    row = CDBSpaceMeta();
    row.setSpaceID(spaceID);
    row.setType(CDBSpaceMetaType::Local);
    row.setMetaName(name);
    row.setMetaValueString(value);
    return row.commitDB(CDBSpaceMeta::CM_Auto);
}

} // namespace

namespace refusedOwnVersions {

QString rowName(const QByteArray& versionGlobalID)
{
    return kRowPrefix + QString::fromLatin1(versionGlobalID);
}

bool isRow(const CDBSpaceMeta& row, QByteArray& versionGlobalID)
{
    if (row.getType() != CDBSpaceMetaType::Local || !row.getMetaName().startsWith(kRowPrefix))
        return false;
    versionGlobalID = row.getMetaName().mid(kRowPrefix.size()).toLatin1();
    return !versionGlobalID.isEmpty();
}

bool keep(unsigned int spaceID, unsigned int versionID, const QByteArray& versionGlobalID)
{
    if (versionGlobalID.isEmpty() || versionID == 0) {
        klPrintAssert("!versionGlobalID.isEmpty() && versionID != 0", __FILE__, __LINE__);
        return false;
    }
    return keepLocalRowOnce(spaceID, rowName(versionGlobalID), QString::number(versionID));
}

bool isKept(unsigned int spaceID, const QByteArray& versionGlobalID)
{
    if (versionGlobalID.isEmpty())
        return false;
    bool ok = false;
    const CDBSpaceMeta row = CDBSpaceMeta::getEntryByName(spaceID, rowName(versionGlobalID), &ok);
    return ok && row.getID() != 0;
}

QList<CDBSpaceMeta> kept(unsigned int spaceID, bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    const QList<CDBSpaceMeta> rows = CDBSpaceMeta::getAllEntriesForSpace(spaceID, CDBSpaceMetaType::Local, &result);
    QList<CDBSpaceMeta> found;
    if (!result)
        return found;
    for (const CDBSpaceMeta& row : rows) {
        QByteArray globalID;
        if (isRow(row, globalID))
            found.append(row);
    }
    std::stable_sort(found.begin(), found.end(), [](const CDBSpaceMeta& a, const CDBSpaceMeta& b) {
        return a.getMetaValueString().toUInt() < b.getMetaValueString().toUInt();
    });
    return found;
}

QString eventRowName(const QByteArray& eventHash)
{
    return kEventRowPrefix + QString::fromLatin1(eventHash.toHex());
}

bool isEventRow(const CDBSpaceMeta& row)
{
    return row.getType() == CDBSpaceMetaType::Local && row.getMetaName().startsWith(kEventRowPrefix);
}

bool keepEvent(unsigned int spaceID, const QByteArray& eventHash, const QByteArray& storedEvent)
{
    if (eventHash.isEmpty() || storedEvent.isEmpty()) {
        klPrintAssert("!eventHash.isEmpty() && !storedEvent.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    return keepLocalRowOnce(spaceID, eventRowName(eventHash), QString::fromLatin1(storedEvent.toBase64()));
}

QByteArray keptEvent(const CDBSpaceMeta& row)
{
    return isEventRow(row) ? QByteArray::fromBase64(row.getMetaValueString().toLatin1()) : QByteArray();
}

bool keptPublicationChange(unsigned int spaceID, const QByteArray& versionGlobalID, bool& unpublish)
{
    unpublish = false;
    bool ok = false;
    bool found = false;
    for (const CDBSpaceMeta& row : keptChanges(spaceID, &ok)) {
        CEvent event;
        if (!isEventRow(row) || !event.loadEvent(keptEvent(row)) ||
            event.getEventType() != CEventType::ET_SetPublishData ||
            event.m_SetPublishDataEvent.getVersionGlobalID() != versionGlobalID)
            continue;
        found = true;
        unpublish = !event.m_SetPublishDataEvent.isPublished() && event.m_SetPublishDataEvent.isUnPublished();
    }
    return ok && found;
}

QList<CDBSpaceMeta> keptChanges(unsigned int spaceID, bool* ok)
{
    bool localOk = false;
    bool& result = ok ? *ok : localOk;
    const QList<CDBSpaceMeta> rows = CDBSpaceMeta::getAllEntriesForSpace(spaceID, CDBSpaceMetaType::Local, &result);
    QList<CDBSpaceMeta> found;
    if (!result)
        return found;
    for (const CDBSpaceMeta& row : rows) {
        QByteArray globalID;
        if (isRow(row, globalID) || isEventRow(row))
            found.append(row);
    }
    // Rows are kept as the events are read back, in the order they were
    // made; an own version kept again keeps its first row.
    std::stable_sort(found.begin(), found.end(),
                     [](const CDBSpaceMeta& a, const CDBSpaceMeta& b) { return a.getID() < b.getID(); });
    return found;
}

} // namespace refusedOwnVersions
