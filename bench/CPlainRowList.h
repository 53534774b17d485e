// The plain list model the model benchmarks measure against: rows held as
// role maps in one container, read by row and role, nothing else. Each
// benchmark adds how its rows arrive (a reset, a sort, a hash of IDs).
#pragma once

#include "models/CAbstractListModel.h"

#include <QAbstractListModel>

template <class Rows>
class CPlainRowList : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_Rows.size();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() && index.row() < m_Rows.size() ? m_Rows.at(index.row()).value(role) : QVariant();
    }
    // For the checks that both sides show the same rows in the same order.
    const Rows& rows() const { return m_Rows; }
    // Whether a list model shows the rows of this one, in this order, told
    // apart by their ID role.
    template <class Model>
    bool showsSameRowsAs(const Model& model, int idRole) const
    {
        if (model.getCount() != m_Rows.size())
            return false;
        for (int i = 0; i < m_Rows.size(); ++i) {
            if (model.getModelData(i).value(idRole) != m_Rows.at(i).value(idRole))
                return false;
        }
        return true;
    }

protected:
    Rows m_Rows;
};
