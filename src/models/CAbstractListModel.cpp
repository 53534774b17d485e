#include "models/CAbstractListModel.h"

CAbstractListModel::CAbstractListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

CAbstractListModel::~CAbstractListModel() = default;

int CAbstractListModel::getCurrentSectionIndex() const
{
    return m_CurrentSectionIndex;
}

void CAbstractListModel::setCurrentSectionIndex(int sectionIndex)
{
    m_CurrentSectionIndex = sectionIndex;
    emit currentModelDataChanged();
}

QByteArray CAbstractListModel::roleName(const QString& key, const QString& prefix)
{
    QString name = key;
    if (!name.isEmpty())
        name[0] = name.at(0).toLower();
    if (!prefix.isEmpty())
        name = prefix + QLatin1Char('_') + name;
    return name.toLatin1();
}

CModelDataFilter CAbstractListModel::mkBooleanFilter(const QList<int>& roles, bool expected)
{
    return [roles, expected](CModelData& row) {
        for (const int role : roles) {
            if (row.value(role).toBool() == expected)
                return true;
        }
        return false;
    };
}

CModelDataFilter CAbstractListModel::mkBooleanFilter(int role, bool expected)
{
    return mkBooleanFilter(QList<int>{role}, expected);
}

CModelDataFilter CAbstractListModel::mkRegExFilter(const QList<int>& roles, const QString& text)
{
    if (text.isEmpty())
        return CModelDataFilter();
    return [roles, text](CModelData& row) {
        for (const int role : roles) {
            if (row.value(role).toString().contains(text, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
}

CModelDataFilter CAbstractListModel::mkRegExFilter(int role, const QString& text)
{
    return mkRegExFilter(QList<int>{role}, text);
}

CModelDataFilter CAbstractListModel::mkRegExFilter(const QList<int>& roles, const QRegularExpression& expression)
{
    if (!expression.isValid())
        return CModelDataFilter();
    return [roles, expression](CModelData& row) {
        for (const int role : roles) {
            if (expression.match(row.value(role).toString()).hasMatch())
                return true;
        }
        return false;
    };
}

CModelDataFilter CAbstractListModel::mkRegExFilter(int role, const QRegularExpression& expression)
{
    return mkRegExFilter(QList<int>{role}, expression);
}

bool CAbstractListModel::checkItems(const CModelDataList& items)
{
    if (items.isEmpty())
        return false;
    for (const CModelData& item : items) {
        if (item.isEmpty())
            return false;
    }
    return true;
}

bool CAbstractListModel::checkItem(const CModelData& item)
{
    return checkItems(CModelDataList{item});
}
