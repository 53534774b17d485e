// The buttons a question may carry and the parts they play.
#pragma once

#include <QObject>

class CNativeButtonDialog
{
    Q_GADGET

public:
    enum StandardButton
    {
        NoButton = 0x0,
        Ok = 0x1,
        Continue = 0x100,
        Remove = 0x1000000,
        Delete = 0x2000000,
        Cancel = 0x10000000
    };
    Q_DECLARE_FLAGS(StandardButtons, StandardButton)
    Q_FLAG(StandardButtons)

    enum ButtonRole
    {
        NonDestructiveRole = 0,
        DestructiveRole = 1,
        AcceptRole = 2
    };
    Q_ENUM(ButtonRole)
};
Q_DECLARE_OPERATORS_FOR_FLAGS(CNativeButtonDialog::StandardButtons)
