// The key of a file list: a folder of a Space (its path key), the Space
// filter of a search over several Spaces, a filter number and a text.
// Registered as "CSpaceModelKey" with its comparators, so that a file list
// recognises the results for its own key and the fetcher its repeats.
#pragma once

#include "core/CSpacePathKey.h"
#include "models/CSpaceListModel.h"

#include <QMetaType>
#include <QString>

class CSpaceModelKey
{
public:
    CSpaceModelKey() = default;
    CSpaceModelKey(const CSpacePathKey& pathKey, CSpaceListModel::SpaceFilters spaceFilters, int filterNumber,
                   const QString& text)
        : m_PathKey(pathKey), m_SpaceFilters(spaceFilters), m_FilterNumber(filterNumber), m_Text(text)
    {
    }

    const CSpacePathKey& pathKey() const { return m_PathKey; }
    CSpaceListModel::SpaceFilters spaceFilters() const { return m_SpaceFilters; }
    int filterNumber() const { return m_FilterNumber; }
    QString text() const { return m_Text; }

    bool operator==(const CSpaceModelKey& other) const;
    bool operator!=(const CSpaceModelKey& other) const { return !(*this == other); }
    // Any strict order will do: it only places keys in QMap<QVariant, ...>.
    bool operator<(const CSpaceModelKey& other) const;

    // Registers the meta type and its comparators once.
    static void registerMetaType();

private:
    CSpacePathKey m_PathKey;
    CSpaceListModel::SpaceFilters m_SpaceFilters;
    int m_FilterNumber = 0;
    QString m_Text;
};

Q_DECLARE_METATYPE(CSpaceModelKey)
