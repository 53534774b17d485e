// The key repository of the account at the registration server: the parcels
// that hold the Space keys. Declared here with what the database needs of
// it: recording that a Space's parcel must change.
#pragma once

#include <QString>

class CRegRepository
{
public:
    enum ParcelAction { PA_None = 0, PA_Update = 1, PA_Remove = 2 };
    // 0 leaves a recorded status as it is.
    enum ParcelStatus { PS_Unchanged = 0, PS_Active = 1, PS_Kept = 2, PS_Left = 3 };

    // The repository of the registration client; null while there is none.
    static CRegRepository* current();

    // Records a pending change of the parcel with that global ID, saves the
    // to-do list and schedules the repository task. Takes the database lock.
    void setParcelChange(QString globalID, ParcelAction action, ParcelStatus status, bool flag);
};
