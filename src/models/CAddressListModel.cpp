#include "models/CAddressListModel.h"

#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "gui/CScreenLockManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "models/CAddressModelDataFetcher.h"
#include "models/CModelDataFetcherController.h"

#include <QPointer>
#include <QStringList>

CAddressListModel::CAddressListModel(bool loadOnStart, CAbstractListModel::SortSettingsID sortSettingsID,
                                     const QString& scope, QObject* parent)
    : CDataListModel(scope, mkRoles<CAddressListModel>("Role", scope),
                     CModelDataFetcherController::registerFetcher(new CAddressModelDataFetcher()), AlphabeticalAsc,
                     sortSettingsID, QVariant(), parent)
{
    const auto again = [this]() { refreshThrottled(); };
    CSwitchBoard* board = CSwitchBoard::instance();
    if (!board || !connect(board, &CSwitchBoard::doUserAdded, this, again) ||
        !connect(board, &CSwitchBoard::doUserRemoved, this, again) ||
        !connect(board, &CSwitchBoard::doProfileChanged, this, again) ||
        !connect(board, &CSwitchBoard::doAddressAdded, this, again) ||
        !connect(board, &CSwitchBoard::doAddressUpdated, this, again))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    if (!connect(CScreenLockManager::instance(), &CScreenLockManager::localInstallationEncryptedChanged, this, again))
        klPrintAssert("connect_result", __FILE__, __LINE__);
    if (loadOnStart && (!board || !connect(board, &CSwitchBoard::initializeDataModels, this, &CAddressListModel::init)))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CAddressListModel::~CAddressListModel() = default;

int CAddressListModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return DisplayName;
    case NumericalAsc:
    case NumericalDesc:
        return AddressID;
    default:
        return Invalid;
    }
}

bool CAddressListModel::isNaturalStrCompareRole(int role) const
{
    return role >= DisplayName && role <= Email;
}

bool CAddressListModel::isNaturalStrCompareRole(const QString& roleName) const
{
    static const QStringList s_Names{QStringLiteral("DisplayName"), QStringLiteral("Initials"),
                                     QStringLiteral("UserName"), QStringLiteral("Email")};
    return s_Names.contains(roleName);
}

void CAddressListModel::filterBySearchString(QString searchString)
{
    m_SearchString = searchString;
    filter(mkRegExFilter(QList<int>{DisplayName, Email, UserName, Initials}, searchString));
}

void CAddressListModel::hideAddress(CModelData item)
{
    if (!checkItem(item)) {
        klPrintAssert("checkItem(item)", __FILE__, __LINE__);
        return;
    }
    if (!item.value(CanBeHidden).toBool()) {
        klPrintAssert("item[CanBeHidden].toBool()", __FILE__, __LINE__);
        return;
    }
    const quint32 addressID = item.value(AddressID).toUInt();
    const QPointer<QObject> self(this);
    CModelDataFetcherController::execAsync(self, [self, addressID]() {
        if (!CUserManager::isDestroyed())
            CUserManager::instance()->updateAddressFlag(addressID, CUserAddress::A_Invisible, true);
        CModelDataFetcherController::execCallback(self, [self]() {
            if (auto* model = qobject_cast<CAddressListModel*>(self.data()))
                model->refresh();
        });
    });
}

void CAddressListModel::selectionDone(CModelDataList selection)
{
    if (!checkItems(selection)) {
        klPrintAssert("checkItems(selection)", __FILE__, __LINE__);
        return;
    }
    CChoiceRequest request =
        cancellableChoice(QString(), QVariant::fromValue(selection), this, SLOT(onSelectionChoiceDone(CChoiceResponse)));
    request.addButton(CNativeButtonDialog::Remove, ChoiceHide);
    CNativeChoiceManager::instance()->showChoice(request);
}

void CAddressListModel::onSelectionChoiceDone(CChoiceResponse response)
{
    if (response.isCancel())
        return;
    if (response.buttonID() != ChoiceHide) {
        klPrintAssert("(response.buttonID() == ChoiceHide)", __FILE__, __LINE__);
        return;
    }
    CModelDataList modelDataList;
    if (!KL_CHOICE_KEY(response, CModelDataList, modelDataList))
        return;
    if (!checkItems(modelDataList)) {
        klPrintAssert("checkItems(modelDataList)", __FILE__, __LINE__);
        return;
    }
    for (const CModelData& row : qAsConst(modelDataList))
        hideAddress(row);
}
