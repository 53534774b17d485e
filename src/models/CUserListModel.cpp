#include "models/CUserListModel.h"

#include "gui/CScreenLockManager.h"
#include "kernel/CGlobal.h"
#include "kernel/CSwitchBoard.h"
#include "models/CModelDataFetcherController.h"
#include "models/CUserModelDataFetcher.h"

#include <QStringList>

CUserListModel::CUserListModel(CAbstractListModel::SortSettingsID sortSettingsID, const QString& rolePrefix,
                               QObject* parent)
    : CDataListModel(rolePrefix, mkRoles<CUserListModel>("Role", rolePrefix),
                     CModelDataFetcherController::registerFetcher(new CUserModelDataFetcher()), AlphabeticalAsc,
                     sortSettingsID, QVariant(), parent)
{
    // Any change of a member of the shown Space refreshes the whole list.
    if (CSwitchBoard* board = CSwitchBoard::instance()) {
        if (!connect(board, &CSwitchBoard::doUserAdded, this, &CUserListModel::maybeRefresh) ||
            !connect(board, &CSwitchBoard::doUserRemoved, this, &CUserListModel::maybeRefresh) ||
            !connect(board, &CSwitchBoard::doUserModified, this, &CUserListModel::maybeRefresh))
            klPrintAssert("connect_result", __FILE__, __LINE__);
    }
    if (!connect(CScreenLockManager::instance(), &CScreenLockManager::localInstallationEncryptedChanged, this,
                 &CUserListModel::onRefresh))
        klPrintAssert("connect_result", __FILE__, __LINE__);
}

CUserListModel::~CUserListModel() = default;

void CUserListModel::search(const QString& searchString, int, int)
{
    m_SearchString = searchString;
    filter(DisplayName, searchString);
}

void CUserListModel::onStartSearch()
{
    filter(DisplayName, m_SearchString);
}

int CUserListModel::sortRole() const
{
    switch (getSortType()) {
    case AlphabeticalAsc:
    case AlphabeticalDesc:
        return DisplayName;
    case NumericalAsc:
    case NumericalDesc:
        return JoinDate;
    default:
        return Invalid;
    }
}

bool CUserListModel::isNaturalStrCompareRole(int role) const
{
    return (role >= UserName && role <= Initials) || (role >= Email && role <= MobileNumber);
}

bool CUserListModel::isNaturalStrCompareRole(const QString& roleKey) const
{
    static const QStringList s_Keys{QStringLiteral("UserName"), QStringLiteral("DisplayName"),
                                    QStringLiteral("FullName"), QStringLiteral("Initials"),
                                    QStringLiteral("Email"),    QStringLiteral("TelephoneNumber"),
                                    QStringLiteral("MobileNumber")};
    return s_Keys.contains(roleKey);
}

void CUserListModel::maybeRefresh(quint32 spaceID, quint32)
{
    const QVariant shown = key();
    if (!shown.isValid() || !shown.canConvert<uint>())
        return;
    bool ok = false;
    const uint shownSpace = shown.toUInt(&ok);
    if (ok && shownSpace == spaceID)
        refreshThrottled();
}

void CUserListModel::onRefresh()
{
    const QVariant shown = key();
    bool ok = false;
    if (shown.isValid())
        shown.toUInt(&ok);
    if (ok)
        refreshThrottled();
}
