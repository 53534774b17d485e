// What the database layer needs from the rest of the program: file names and
// folders from the settings, the recovery switch, the application state and
// the program's version text. Kept in one place so the database code reads
// them the same way everywhere.
#pragma once

#include <QString>

namespace CDBEnvironment {

// The bare database file name, "keldarine.sqlite".
QString sqliteFileName();
// Absolute path of the database file in the data folder.
QString dataBaseName();
// Absolute path of the folder for SQLite's temporary files ("sqltemp").
QString sqlTempFolder();
// The SQLite connect options with the temporary folder filled in.
QString connectOptions();
QString hostName();
QString userName();
QString password();
int port();

// The setting "perform-db-recovery".
bool performRecovery();
void setPerformRecovery(bool on);
void clearPerformRecovery();

// The application state: 0 while the program runs, non-zero once it shuts down.
int applicationState();
void setApplicationState(int state);

} // namespace CDBEnvironment
