// The entries of a folder whose name is another's in other letter case,
// found by seeking the index (SpaceID, Path, Name, Flags) in ranges of the
// exact collation "UTF16" instead of reading the whole folder and comparing
// every name.
//
// Two names are the same but for case only at the same length in UTF-16
// code units, each unit taken from a small set (its case class). The exact
// collation orders by code unit, so the names that begin with a given
// prefix and go on with units from those sets all lie between the name made
// of the smallest units and the one made of the greatest. Such a range may
// hold names that are no spelling of the name: each row read is compared.
#pragma once

#include "db/CDBFile.h"

#include <QList>
#include <QString>
#include <QVector>

namespace CDBNameVariants {

enum Folding {
    // The case of the ASCII letters only, as SQLite's LIKE ignores it.
    NF_AsciiLetters,
    // As QString::compare(Qt::CaseInsensitive): Unicode simple case
    // folding per code point (so the Kelvin sign is a "k").
    NF_Unicode
};

// Whether the two names are the same but for letter case under the folding.
bool sameName(const QString& a, const QString& b, Folding folding);

// The entries of the folder named by its path and name (as for
// CDBFile::listEntriesAsc) whose name is the same as entryName but for
// letter case, among the flag filter's entries, in the order of the exact
// collation. Mostly one index seek; a range crowded by names that agree
// with entryName up to a letter is split at that letter, and however the
// folder's names lie, no more is read than the whole folder.
QList<CDBFile> listEntries(unsigned int spaceID, const QString& path, const QString& name, CDBFileFlag::Filter filter,
                           const QString& entryName, Folding folding, bool* ok = nullptr);

} // namespace CDBNameVariants
