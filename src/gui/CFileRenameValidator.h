// The name check of a rename: the checks of CFileNameValidator, except that
// the item being renamed does not clash with itself. Keeping the name, or
// changing only its letter case, passes as long as no other item of the
// folder carries it, on disk or in the database; a folder on disk that is
// not the item itself clashes like any other entry, scanned or not, since
// the synchroniser never moves a folder onto an existing one.
//
// Give the constructor whether the item is a folder, configure it (setPath,
// setName with the item's current name, setSpaceID) and validate on one
// thread.
#pragma once

#include "gui/CFileNameValidator.h"

class CFileRenameValidator : public CFileNameValidator
{
    Q_OBJECT

public:
    CFileRenameValidator(bool isDirectory, CFileNameValidatorCore::ValidateOptions options,
                         QObject* parent = nullptr);
    ~CFileRenameValidator() override;

    int validateExistsInFS(QString& name, int& position) const override;
    int validateExistsInDB(QString& name, int& position) const override;

private:
    // Whether an entry of this name is the item being renamed.
    bool isItself(const QString& entryName) const { return !m_Name.isEmpty() && entryName == m_Name; }
};
