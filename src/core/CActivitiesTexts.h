// The texts of the activity feed: the one line of an activity (a group of
// log entries of one type, day and, for most types, actor) and the message
// and sub-message of one entry. Pure functions: they read their arguments
// and translate, touching no database, file or Space, so they may run on any
// thread; the caller holds whatever guards the address book and Space data.
#pragma once

#include "core/CUserAddress.h"
#include "core/SpaceData.h"
#include "db/CDBLog.h"

#include <QMap>
#include <QPair>
#include <QString>

// The line of an activity from its first entry and the number of entries;
// actorName is the display name of who acted. spaceData may be null.
QString activityMessage(const QMap<unsigned int, CUserAddress>* addressBook, const SpaceData* spaceData,
                        const CDBLog& entry, int count, const QString& actorName);
// The other user an entry names (its metas LMT_UserID or LMT_AddressID):
// the Space user's name, else the address-book entry's; empty without
// either meta, and for a Space user without spaceData.
QString activityTargetUserName(const QMap<unsigned int, CUserAddress>* addressBook, const SpaceData* spaceData,
                               const CDBLog& entry);
// (message, sub-message) of one entry; count is the number of entries of its
// activity as shown beside it (1 where entries stand alone).
QPair<QString, QString> detailMessage(const QMap<unsigned int, CUserAddress>* addressBook,
                                      const SpaceData* spaceData, const CDBLog& entry, int count,
                                      const QString& actorName);
