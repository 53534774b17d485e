// The name check of a rename: the checks of CFileNameValidatorCore as an
// input validator, except that the entry being renamed does not clash with
// itself. Keeping the name, or changing only its case, passes as long as no
// other entry of the folder carries it.
//
// Configure it (setPath, setName with the entry's current name, setSpaceID)
// and validate on one thread.
#pragma once

#include "core/CFileNameValidatorCore.h"

#include <QValidator>

class CFileRenameValidator : public QValidator, public CFileNameValidatorCore
{
    Q_OBJECT

public:
    CFileRenameValidator(bool lengthFlag, CFileNameValidatorCore::ValidateOptions options,
                         QObject* parent = nullptr);
    ~CFileRenameValidator() override;

    // Acceptable when the core finds the name valid; otherwise the core's
    // answer turned round (not yet valid: Intermediate, invalid: Invalid)
    // with its error kept in getError().
    QValidator::State validate(QString& name, int& position) const override;

    bool existsInFS(const QString& name, Qt::CaseSensitivity cs) const override;
    bool existsInDB(const QString& name, Qt::CaseSensitivity cs) const override;
};
