// This device's moves, renames, trashings and untrashings of files and
// folders in a Space that the Space log has not brought back yet, as the
// activity log records them: the newest entry per file, and per place a
// folder left, among the entries above a given ID.
//
// Entries are only ever added, in ID order, so update() reads what was
// added since its last call: a run that asks once per event reads each
// entry once, however long the log.
#pragma once

#include <QHash>
#include <QPair>
#include <QString>

class CDBUnconfirmedMoves
{
public:
    // Brings the entries up to date: those above the first fromID asked
    // for are read (an earlier fromID starts the reading anew), those added
    // since the last call. False when the log cannot be read.
    bool update(unsigned int spaceID, unsigned int deviceID, unsigned int fromID);

    // The ID of the newest such entry of the file, or of a folder that
    // stood at path and name; 0 when there is none.
    unsigned int newestOfFile(unsigned int fileID) const { return m_Files.value(fileID); }
    unsigned int newestOfFolder(const QString& path, const QString& name) const
    {
        return m_Folders.value(qMakePair(path, name));
    }

private:
    bool m_Read = false;
    unsigned int m_SpaceID = 0;
    unsigned int m_DeviceID = 0;
    unsigned int m_From = 0;
    unsigned int m_UpTo = 0;
    QHash<unsigned int, unsigned int> m_Files;
    QHash<QPair<QString, QString>, unsigned int> m_Folders;
};
