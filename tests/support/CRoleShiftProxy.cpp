#include "support/CRoleShiftProxy.h"

#include <gtest/gtest.h>

#include <QMutex>

#include <cstring>

namespace {
CModelContract* s_CurrentModelContract = nullptr;
// Worker threads (a model's fetcher) may log while a test ends and its
// contract goes: the handler uses the contract only under this lock, and the
// contract is set and taken away under it. Recursive, since a handler further
// down may log again on the same thread.
QRecursiveMutex s_ContractLock;
} // namespace

QVariant CRoleShiftProxy::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role < Qt::UserRole)
        return QVariant();
    return QIdentityProxyModel::data(index, role - Qt::UserRole);
}

bool CRoleShiftProxy::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role < Qt::UserRole)
        return false;
    return QIdentityProxyModel::setData(index, value, role - Qt::UserRole);
}

QModelIndexList CRoleShiftProxy::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                       Qt::MatchFlags flags) const
{
    return QAbstractItemModel::match(start, role, value, hits, flags);
}

QHash<int, QByteArray> CRoleShiftProxy::roleNames() const
{
    QHash<int, QByteArray> shifted;
    if (!sourceModel())
        return shifted;
    const QHash<int, QByteArray> roles = sourceModel()->roleNames();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it)
        shifted.insert(it.key() + Qt::UserRole, it.value());
    return shifted;
}

QMap<int, QVariant> CRoleShiftProxy::itemData(const QModelIndex& index) const
{
    QMap<int, QVariant> shifted;
    if (!index.isValid() || !sourceModel())
        return shifted;
    const QModelIndex source = mapToSource(index);
    const QHash<int, QByteArray> roles = sourceModel()->roleNames();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it) {
        if (it.key() == 0)
            continue;
        const QVariant value = source.data(it.key());
        if (value.isValid())
            shifted.insert(it.key() + Qt::UserRole, value);
    }
    return shifted;
}

CModelContract::CModelContract(QAbstractItemModel* model)
    : m_Proxy(new CRoleShiftProxy())
{
    m_Proxy->setSourceModel(model);
    QMutexLocker lock(&s_ContractLock);
    m_PreviousContract = s_CurrentModelContract;
    s_CurrentModelContract = this;
    m_PreviousHandler = qInstallMessageHandler(&CModelContract::handler);
    m_Tester.reset(new QAbstractItemModelTester(m_Proxy.get(), QAbstractItemModelTester::FailureReportingMode::Warning));
}

CModelContract::~CModelContract()
{
    m_Tester.reset();
    m_Proxy.reset();
    QMutexLocker lock(&s_ContractLock);
    qInstallMessageHandler(m_PreviousHandler);
    s_CurrentModelContract = m_PreviousContract;
}

QStringList CModelContract::violations() const
{
    return m_Violations;
}

void CModelContract::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    QMutexLocker lock(&s_ContractLock);
    CModelContract* contract = s_CurrentModelContract;
    if (contract && context.category && std::strcmp(context.category, "qt.modeltest") == 0) {
        contract->m_Violations.append(text);
        ADD_FAILURE() << "item-model contract: " << text.toStdString();
        return;
    }
    if (contract && contract->m_PreviousHandler) {
        contract->m_PreviousHandler(type, context, text);
        return;
    }
    // Qt's default output when nobody else listens.
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
    fprintf(stderr, "%s\n", line.constData());
}
