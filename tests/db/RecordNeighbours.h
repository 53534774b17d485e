// The services of later subsystems that the database records call (the
// Space and its manager, the notification manager, the activity feed),
// supplied to the database tests by RecordNeighbours.cpp: each test sets up
// what its case needs and reads what the records asked for.
#pragma once

#include "core/CSpace.h"
#include "db/CDBLogType.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

struct CTestSpaceState
{
    unsigned int spaceID = 0;
    CSpace::Mode mode = CSpace::M_Normal;
    int phase = 10;
    // Log positions read as "page:offset"; without a known protocol every
    // position is null.
    bool knownProtocol = true;
    QString recoveryPosition;
};

class CRecordNeighbours
{
public:
    // Back to no Spaces, every category notified, no recorded calls.
    static void reset();

    static void setSpace(const CSpace* space, const CTestSpaceState& state);
    static CTestSpaceState spaceState(const CSpace* space);
    static void setSpaceGlobalID(unsigned int spaceID, const QByteArray& globalID);

    // The categories chosen for desktop notifications and e-mails, and the
    // Spaces whose notifications are switched off.
    static CDBLogType::LogCategories s_DesktopCategories;
    static CDBLogType::LogCategories s_ImmediateEmailCategories;
    static CDBLogType::LogCategories s_DailyEmailCategories;
    static QSet<unsigned int> s_SilentSpaces;

    // (Space ID, Julian day) of every change reported to the activity feed.
    static QList<QPair<unsigned int, long long>> s_ChangedActivityRanges;

    static QHash<const CSpace*, CTestSpaceState> s_Spaces;
    static QHash<unsigned int, QByteArray> s_SpaceGlobalIDs;
};
