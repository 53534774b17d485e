// The rows of the address book, computed on FETCH: every visible entry, or,
// for a key that is a Space ID, the visible entries of that Space's members.
// Each row tells in how many Spaces the person counts as a member for the
// local user, and whether the entry may be hidden.
#pragma once

#include "models/CModelDataFetcher.h"

#include <QHash>
#include <QObject>
#include <QString>

class CUserAddress;

class CAddressModelDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    // Newest request first.
    explicit CAddressModelDataFetcher(QObject* parent = nullptr);

    // A key that is no Space ID (none, 0, not a number) fetches the whole
    // book; a Space that does not exist gives an invalid result.
    CFetchResult fetch(CFetchRequest fetchRequest) override;

    // The row of one entry. spaceCounts: per address ID, the Spaces in which
    // the person counts (see fetch); ownUserName: the logged-in account's.
    CModelData userAddressToModelData(const CUserAddress& address, const QHash<quint32, int>& spaceCounts,
                                      const QString& ownUserName) const;

    // Per address ID, the Spaces in which that person is an active or invited
    // member and the local user may see the members (or is that member).
    static QHash<quint32, int> countSpacesPerAddress();
};
