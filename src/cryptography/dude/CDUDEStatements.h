// The statement of the key store that the statement catalogue does not hold
// yet: whether an owner has a key, asked of the table itself. It runs on the
// calling thread's connection with every value bound, and belongs beside the
// other tbl_vxpgkey statements of the catalogue.
#pragma once

#include <QString>

namespace CDUDEStatements {

// Version selectors of the look-ups by owner.
enum VersionSelector : unsigned int
{
    VS_Any = 0,         // any row of the owner
    VS_AnyButFirst = 2, // the rows whose version is not 1000
};

// Whether the owner has a row the selector chooses (VS_Any, VS_AnyButFirst,
// or any other number as the exact version), however many rows it has;
// false also when the statement fails, ok tells the two apart.
bool existsDUDEEntryByDevice(const QString& device, unsigned int selector, bool* ok = nullptr);

} // namespace CDUDEStatements
