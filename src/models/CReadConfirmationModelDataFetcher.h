// The rows of the read-confirmation list, computed on FETCH from the
// database: one grouped statement for the group rows of the key's view and
// one statement for the versions of the open groups. Only groups the key's
// filters let through appear, and only the versions of pairs of file and
// member that were opened (the statements select files times members, so
// their rows are checked pair by pair). Nothing is kept between fetches.
#pragma once

#include "models/CModelDataFetcher.h"
#include "models/CReadConfirmationListModel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class CDBQuery;

class CReadConfirmationModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Oldest request first.
    explicit CReadConfirmationModelDataFetcher(QObject* parent = nullptr);

    // A full fetch gives every row of the key; a partial fetch the requested
    // groups again (an empty row for a group that no longer belongs to the
    // view) with the versions of those opened, and an empty row for each
    // version of those closed. A request without groups gets no rows.
    CFetchResult fetch(CFetchRequest fetchRequest) override;

    // One row per remaining result row of query, every role filled; details:
    // the query is of the per-version form.
    static CModelDataList fromQuery(CDBQuery& query, uint spaceID, CReadConfirmationListModel::Mode mode,
                                    const QString& pathAndName, const QList<CReadConfirmationID>& openGroups,
                                    bool details, const QHash<uint, QString>& userNames);
};
