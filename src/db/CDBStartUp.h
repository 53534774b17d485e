// Starting and stopping the database as the boot does it: connect options
// from the settings, the database service, then the schema brought to the
// current version in its fixed order.
#pragma once

#include <QString>

class CStartUp;

namespace CDBStartUp {

// Starts the database; on failure errorText says why and the database
// service is shut down again. versionFound receives the schema version the
// file had before the start (the current one for a new file).
bool startDataBase(CStartUp* startUp, QString& errorText, int* versionFound = nullptr);
// Stops the database if it was started.
void stopDatabase();
bool isStarted();

} // namespace CDBStartUp
