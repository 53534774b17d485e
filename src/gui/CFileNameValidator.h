// The name checks of CFileNameValidatorCore as an input validator: the
// core's three-valued answer becomes the validator's state, and the finding
// stays in the core's error code for the caller's message.
#pragma once

#include "core/CFileNameValidatorCore.h"

#include <QValidator>

class CFileNameValidator : public QValidator, public CFileNameValidatorCore
{
    Q_OBJECT

public:
    // The core's error codes, by name for QML; the texts are the core's
    // errorToString() (context "CFileNameValidator").
    enum Error
    {
        None = E_None,
        EmptyFileName = E_Empty,
        InvalidFileName = E_Invalid,
        FilteredFileName = E_Filtered,
        PathTooLong = E_TooLong,
        DirExistsInFS = E_DirExistsInFS,
        FileExistsInFS = E_FileExistsInFS,
        DirExistsInDB = E_DirExistsInDB,
        FileExistsInDB = E_FileExistsInDB
    };
    Q_ENUM(Error)

    // No options means the character check only.
    CFileNameValidator(bool isDirectory, CFileNameValidatorCore::ValidateOptions options,
                       QObject* parent = nullptr);
    ~CFileNameValidator() override;

    QValidator::State validate(QString& input, int& pos) const override;

    // The core counts the other way round: 0 valid, 1 not yet, 2 invalid.
    static QValidator::State toValidatorState(int coreState);
};
