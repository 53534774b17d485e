// The people of the account's address book as a list: the address book
// screen (every visible entry, hiding of entries that belong to no Space)
// and the auto-completion lists of the invitation screen (the whole book)
// and the comment e-mail page (the members of one Space, key = Space ID).
// Rows come from CAddressModelDataFetcher; role names carry the scope.
#pragma once

#include "gui/CNativeDialogs.h"
#include "models/CDataListModel.h"

#include <QObject>
#include <QString>

class CAddressListModel : public CDataListModel
{
    Q_OBJECT

public:
    enum Role {
        AddressID = 5,
        DisplayName = 6,
        Initials = 7,
        UserName = 8,
        Email = 9,
        TelephoneNumber = 10,
        MobileNumber = 11,
        ProfilePicture = 12,
        Flags = 13,
        SpaceCount = 14,
        CanBeHidden = 15,
    };
    Q_ENUM(Role)

    // Button IDs of the hide question.
    enum Choices { ChoiceHide = 1 };

    // loadOnStart: load when the data models are initialised (the Space
    // instance waits for refresh(spaceID) instead).
    CAddressListModel(bool loadOnStart, CAbstractListModel::SortSettingsID sortSettingsID, const QString& scope,
                      QObject* parent = nullptr);
    ~CAddressListModel() override;

    int sortRole() const override;
    bool isNaturalStrCompareRole(int role) const override;
    bool isNaturalStrCompareRole(const QString& roleName) const override;

    // Rows whose display name, e-mail, user name or initials contain the
    // text, case ignored; an empty text shows every row.
    Q_INVOKABLE void filterBySearchString(QString searchString);
    // Hides an entry that may be hidden (no Space, not the account's own).
    Q_INVOKABLE void hideAddress(CModelData item);
    // Asks once whether to hide every selected entry.
    Q_INVOKABLE void selectionDone(CModelDataList selection);

signals:
    void currentAddressModelDataChanged();

protected slots:
    void onSelectionChoiceDone(CChoiceResponse response);
};
