// Holds a list model of ours to Qt's item-model contract.
//
// Our models number their roles from 1 (scope, section, selected, then the
// row ID at 5), which collides with Qt's standard roles (1 is DecorationRole,
// 2 EditRole...). QAbstractItemModelTester reads the standard roles and
// checks their types, so it is run on this proxy instead: role r of the
// model is role r + Qt::UserRole here, names shifted alike, and every
// standard role is invalid.
//
//   CModelContract contract(&model);   // create after any CLogCapture
//   ... load, merge, sort, filter, clear the model ...
//   // any "qt.modeltest" message has failed the test
#pragma once

#include <QAbstractItemModelTester>
#include <QIdentityProxyModel>
#include <QStringList>

#include <memory>

class CRoleShiftProxy : public QIdentityProxyModel
{
    Q_OBJECT

public:
    explicit CRoleShiftProxy(QObject* parent = nullptr) : QIdentityProxyModel(parent) {}

    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;
    QMap<int, QVariant> itemData(const QModelIndex& index) const override;
    // Through this proxy's own data(), so the tester's probes with roles of
    // its own (such as -1) are shifted like every other role.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override;
};

// The proxy over a model under the tester in Warning mode; a message
// handler fails the running test on every message of the tester.
class CModelContract
{
public:
    explicit CModelContract(QAbstractItemModel* model);
    ~CModelContract();

    CModelContract(const CModelContract&) = delete;
    CModelContract& operator=(const CModelContract&) = delete;

    CRoleShiftProxy* proxy() const { return m_Proxy.get(); }
    // The tester's messages so far (each has already failed the test).
    QStringList violations() const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);

    std::unique_ptr<CRoleShiftProxy> m_Proxy;
    std::unique_ptr<QAbstractItemModelTester> m_Tester;
    QtMessageHandler m_PreviousHandler = nullptr;
    CModelContract* m_PreviousContract = nullptr;
    QStringList m_Violations;
};
