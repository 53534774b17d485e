// The services of later subsystems that the database records call (the
// notification manager, the activity feed), supplied to the database tests
// by RecordNeighbours.cpp: each test sets up what its case needs and reads
// what the records asked for. Spaces are real ones (support/CTestSpaces.h).
#pragma once

#include "core/CSpace.h"
#include "db/CDBLogType.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

class CRecordNeighbours
{
public:
    // Back to every category notified, no recorded calls.
    static void reset();

    // The categories chosen for desktop notifications and e-mails, and the
    // Spaces whose notifications are switched off.
    static CDBLogType::LogCategories s_DesktopCategories;
    static CDBLogType::LogCategories s_ImmediateEmailCategories;
    static CDBLogType::LogCategories s_DailyEmailCategories;
    static QSet<unsigned int> s_SilentSpaces;

    // (Space ID, Julian day) of every change reported to the activity feed.
    static QList<QPair<unsigned int, long long>> s_ChangedActivityRanges;
};
