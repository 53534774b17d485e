// The key repository of the account at the registration server: the parcels
// that hold the Space keys. Declared here with what the database and the
// Spaces need of it: recording that a Space's parcel must change.
#pragma once

#include <QByteArray>
#include <QString>

class CRegRepository
{
public:
    enum ParcelAction { PA_None = 0, PA_Update = 1, PA_Remove = 2, PA_UpdateSpaceData = 3 };
    // 0 leaves a recorded status as it is.
    enum ParcelStatus { PS_Unchanged = 0, PS_Active = 1, PS_Kept = 2, PS_Left = 3 };

    virtual ~CRegRepository() = default;

    // The repository of the registration client; null while there is none.
    static CRegRepository* current();
    // The registration client installs its repository here (null: none).
    // The caller keeps it alive while it is installed.
    static void install(CRegRepository* repository);

    // Records a pending change of the parcel with that global ID, saves the
    // to-do list and schedules the repository task. Takes the database lock.
    virtual void setParcelChange(QString globalID, ParcelAction action, ParcelStatus status, bool flag);
    // Takes the to-do document loaded with the registration (column
    // "RegRepoData") and restores its pending work.
    virtual void regDataLoaded(const QByteArray& data);
};
