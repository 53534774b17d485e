// The kinds of alert and their input fields.
#pragma once

#include <QObject>

class CNativeAlertDialog
{
    Q_GADGET

public:
    enum Style
    {
        Information = 0,
        PasswordInput = 2,
        UserNamePasswordInput = 3
    };
    Q_ENUM(Style)

    enum TextField
    {
        UserName = 1,
        Password = 2
    };
    Q_ENUM(TextField)
};
