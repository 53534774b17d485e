// The interface every list model of the QML window shares: the data list
// model (rows of its own) and the section list model (several data list
// models one after another). QML sees it as the uncreatable type
// "AbstractListModel", mostly for its enumerations.
#pragma once

#include "kernel/CGlobal.h"
#include "models/CModelDataFetcher.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

using CModelDataFilter = std::function<bool(CModelData&)>;

class CAbstractListModel : public QAbstractListModel
{
    Q_OBJECT

    Q_PROPERTY(bool fetchResultEmpty READ isFetchResultEmpty NOTIFY fetchResultEmptyChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(CAbstractListModel::SortType sortType READ getSortType NOTIFY sortTypeChanged)
    Q_PROPERTY(int currentSectionIndex READ getCurrentSectionIndex WRITE setCurrentSectionIndex NOTIFY
                   currentModelDataChanged)
    Q_PROPERTY(QString currentScope READ getCurrentScope NOTIFY currentModelDataChanged)
    Q_PROPERTY(QVariant currentID READ getCurrentID WRITE setcurrentID NOTIFY currentModelDataChanged)
    Q_PROPERTY(QVariantMap currentModelData READ getCurrentModelData NOTIFY currentModelDataChanged)
    Q_PROPERTY(int count READ getCount NOTIFY countChanged)
    Q_PROPERTY(int selectionCount READ getSelectionCount NOTIFY selectionCountChanged)

public:
    // The base roles; a model's own Role enumeration starts at 5 with its ID.
    enum Role { Invalid = 0, Scope = 1, Section = 2, Selected = 3, DataIndex = 4, ID = 5 };
    Q_ENUM(Role)

    enum SortType { AlphabeticalAsc = 0, AlphabeticalDesc = 1, NumericalAsc = 2, NumericalDesc = 3 };
    Q_ENUM(SortType)

    // The key under which a model's sort type is kept in the settings.
    enum SortSettingsID {
        SSID_None = 0,
        SSID_ActiveSpaces = 1,
        SSID_InactiveSpaces = 2,
        SSID_Invitations = 3,
        SSID_Activities = 4,
        SSID_AddressBook = 5,
        SSID_Trash = 6,
    };
    Q_ENUM(SortSettingsID)

    explicit CAbstractListModel(QObject* parent = nullptr);
    ~CAbstractListModel() override;

    Q_INVOKABLE virtual bool isSectionListModel() const = 0;
    Q_INVOKABLE int rowCount(const QModelIndex& parent = QModelIndex()) const override = 0;
    virtual bool isFetchResultEmpty() const = 0;
    virtual bool isBusy() const = 0;
    Q_INVOKABLE virtual CModelData getModelData(int row) const = 0;
    Q_INVOKABLE virtual QVariantMap getVariant(int row, bool invalidateIndex = false) const = 0;
    Q_INVOKABLE virtual CModelData getModelDataCurrentIndex() const = 0;
    Q_INVOKABLE virtual QVariantMap getVariantCurrentIndex() const = 0;
    Q_INVOKABLE virtual int getCount() const = 0;
    Q_INVOKABLE virtual CModelDataList getModelDataSelection() const = 0;
    Q_INVOKABLE virtual QVariantList getVariantSelection() const = 0;
    Q_INVOKABLE virtual int getSelectionCount() const = 0;
    Q_INVOKABLE virtual void clearSelection() = 0;
    Q_INVOKABLE virtual void setCurrentIndex(int row, int column = 0) = 0;
    Q_INVOKABLE virtual void clearCurrentIndex() = 0;
    // Qt's sort by column stays callable beside ours.
    using QAbstractListModel::sort;
    Q_INVOKABLE virtual void sort(CAbstractListModel::SortType sortType, bool updateSortSettings) = 0;
    virtual SortType getSortType() const = 0;
    Q_INVOKABLE virtual void search(const QString& searchString, int searchFilter = 0, int additionalFilter = 0) = 0;
    Q_INVOKABLE virtual void startSearch() = 0;
    Q_INVOKABLE virtual int getCurrentSectionIndex() const;
    Q_INVOKABLE virtual void setCurrentSectionIndex(int sectionIndex);
    Q_INVOKABLE virtual QString getCurrentScope() const = 0;
    Q_INVOKABLE virtual QVariant getCurrentID() const = 0;
    Q_INVOKABLE virtual void setcurrentID(const QVariant& id) = 0;
    Q_INVOKABLE virtual QVariantMap getCurrentModelData() const = 0;

    // The role-name table of model class T from its enumeration enumName:
    // each key with its first letter in lower case, after "prefix_" when a
    // prefix is given ("ID" with prefix "space" gives "space_iD").
    template <typename T>
    static QHash<int, QByteArray> mkRoles(const char* enumName, const QString& prefix)
    {
        QHash<int, QByteArray> roles;
        const QMetaObject& metaObject = T::staticMetaObject;
        const int enumIndex = metaObject.indexOfEnumerator(enumName);
        const QMetaEnum metaEnum = enumIndex >= 0 ? metaObject.enumerator(enumIndex) : QMetaEnum();
        if (!metaEnum.isValid()) {
            klPrintAssert("metaEnum.isValid()", __FILE__, __LINE__);
            return roles;
        }
        for (int i = 0; i < metaEnum.keyCount(); ++i)
            roles.insert(metaEnum.value(i), roleName(QString::fromLatin1(metaEnum.key(i)), prefix));
        return roles;
    }

    // Row filters: true when at least one of the roles matches.
    static CModelDataFilter mkBooleanFilter(const QList<int>& roles, bool expected);
    static CModelDataFilter mkBooleanFilter(int role, bool expected);
    // A case-insensitive plain substring; an empty text gives no filter.
    static CModelDataFilter mkRegExFilter(const QList<int>& roles, const QString& text);
    static CModelDataFilter mkRegExFilter(int role, const QString& text);
    // A match of the expression; an invalid expression gives no filter.
    static CModelDataFilter mkRegExFilter(const QList<int>& roles, const QRegularExpression& expression);
    static CModelDataFilter mkRegExFilter(int role, const QRegularExpression& expression);

    // The rows handed to an action: not none, and none of them empty.
    static bool checkItems(const CModelDataList& items);
    static bool checkItem(const CModelData& item);

signals:
    void currentIndexChanged(int row, int column);
    void selectionChanged(QSet<int> selection);
    void countChanged();
    void selectionCountChanged();
    void allSelectedChanged();
    void fetchResultEmptyChanged();
    void busyChanged(bool busy);
    void sortTypeChanged(CAbstractListModel::SortType sortType);
    void dataFetched();
    void currentModelDataChanged();

public slots:
    virtual void init() = 0;
    virtual void refresh() = 0;
    virtual void clear() = 0;

protected:
    static QByteArray roleName(const QString& key, const QString& prefix);

    int m_CurrentSectionIndex = -1;
};
