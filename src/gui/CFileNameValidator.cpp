#include "gui/CFileNameValidator.h"

#include "kernel/CGlobal.h"

CFileNameValidator::CFileNameValidator(bool isDirectory, CFileNameValidatorCore::ValidateOptions options,
                                       QObject* parent)
    : QValidator(parent), CFileNameValidatorCore(isDirectory, options)
{
}

CFileNameValidator::~CFileNameValidator() = default;

QValidator::State CFileNameValidator::validate(QString& input, int& pos) const
{
    return toValidatorState(validateImpl(input, pos));
}

QValidator::State CFileNameValidator::toValidatorState(int coreState)
{
    switch (coreState) {
    case R_Valid:
        return Acceptable;
    case R_NotYetValid:
        return Intermediate;
    case R_Invalid:
        return Invalid;
    default:
        klPrintAssert("false", __FILE__, __LINE__);
        return Acceptable;
    }
}
