// The layout of a Space on a plain WebDAV server, which every member's client
// must keep exactly, because the clients meet only through these files:
//
//   {Space}/data/{blob}          a blob; uploaded as {blob}_part, then moved
//   {Space}/log/{page}L/{n}M     message n of a page; uploaded under the
//                                message's global ID, then moved onto the
//                                first free n behind the log's last slot,
//                                never overwriting
//   {Space}/snapshot/...         the snapshot log, laid out like log/
//   {Space}_deleted/             the Space folder after its deletion
//
// Numbers are decimal without leading zeros.
#pragma once

#include "transfer/CTransferPath.h"
#include "transfer/CTransferTypes.h"
#include "transfer/CTransferUrl.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace NDAVLayout {

// The message file at a page and message number; type 1 is the message log,
// anything else the snapshot log.
CTransferUrl createLogUrl(const CTransferUrl& spaceUrl, qint64 page, qint64 message, CTransferTypes::Type type);
// {Space folder}data/{blob name}.
CTransferUrl createBlobUrl(const CTransferUrl& spaceUrl, const QString& blobName);

// The number of a page or message name ("12L", "34M"); a name of another
// form reads as 0 with ok true, digits beyond 32 bits as 0 with ok false.
unsigned int logOrMessagePosToInt(const QString& name, bool& ok);
// Page number in the low, message number in the high 32 bits; 0 for a URL
// whose last two components are not a page and a message.
quint64 getLogMessageNumber(const CTransferUrl& messageUrl);
// The slot a writer takes in a page whose taken slots are those (the
// numbers of its "<digits>M" names, file or folder, as parseLogPageListing
// reads them: a temporary upload of another writer takes none, a folder of
// a slot's name takes its slot): the one
// tried, unless the page holds it or a later one; then the one after the
// last taken. A gap below the last taken slot is a hole readers may have
// passed: no message goes there. Numbers of the page size or more are no
// slots and are left out; the result is the page size when the page is full.
unsigned int getSlotAfterLog(const QList<unsigned int>& taken, unsigned int tried, unsigned int pageSize);
// Whether a name in a page folder is the name of one of its slots: "<n>M"
// with n in decimal without leading zeros or sign, below the page size.
// Any other name (a temporary upload, "00012M", "-1M", "2000M" in a page
// of 2,000) is no slot and no position of the log.
bool isSlotName(const QString& name, unsigned int pageSize, unsigned int* number = nullptr);

// Whether a name from another member may serve as one path component on the
// server and as a local file name: not empty, not "." or "..", no "/", "\",
// NUL or other control character.
bool isSafeComponent(const QString& name);

} // namespace NDAVLayout
