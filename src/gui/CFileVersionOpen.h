// Opening a local file that holds a version of a Space, with the desktop's
// default application or through the launcher, and what follows a first
// opening where the Space confirms reading: the version's open time, or
// the user's confirmation.
//
// A job belongs to one opening; it is made on the stack or by a trigger.
#pragma once

#include "db/CDBVersion.h"
#include "misc/CPath.h"

#include <QObject>
#include <QString>

class CFileVersionOpen : public QObject
{
    Q_OBJECT

public:
    CFileVersionOpen(const CPath& fileSystemPathAndName, const CDBVersion& version, QObject* parent = nullptr);
    CFileVersionOpen(const CPath& fileSystemPathAndName, unsigned int versionID, QObject* parent = nullptr);

    // Both answer whether the file was opened; after an opening, setOpenTime
    // marks the version opened and askConfirmRead asks the user (not both).
    bool open(bool readOnly, bool setOpenTime, bool askConfirmRead);
    // An empty application leaves the choice to the desktop.
    bool openWithApplication(const QString& application, bool readOnly, bool setOpenTime, bool askConfirmRead);
    bool postOpenProcessing(bool setOpenTime, bool askConfirmRead);

    // Records the first opening of the version (the record, or the one with
    // the ID when the record is empty): its open time, the caches and the
    // Space's read-confirmation task. A later opening changes nothing.
    static void markVersionOpened(unsigned int versionID, const CDBVersion& version);

    // The follow-up a Space wants after an opening: setOpenTime with read
    // confirmation in the automatic mode, askConfirmRead in the manual one;
    // neither without the Space or its read confirmation.
    static void readConfirmationFlags(unsigned int spaceID, bool& setOpenTime, bool& askConfirmRead);

private:
    CPath m_FileSystemPathAndName;
    unsigned int m_VersionID = 0;
    CDBVersion m_Version;
};
