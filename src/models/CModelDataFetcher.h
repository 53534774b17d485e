// What a list model asks of its data and what it gets back, and the fetcher
// that answers on the thread "FETCH".
//
// A model on the GUI thread sends a CFetchRequest through a queued signal;
// its fetcher files it, serves it about 10 ms later by calling fetch(), and
// sends the CFetchResult back. Requests and results are plain values: only
// Qt's implicitly shared containers inside them are shared between threads.
#pragma once

#include "core/CActivities.h"
#include "kernel/CKernel.h"

#include <QDebug>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <QVector>

#include <functional>
#include <type_traits>
#include <utility>

// One row of a list model is the activity row type: role number to value.
using CModelDataList = QList<CModelData>;

// How a model orders the rows of a full result, as a value that FETCH can
// run: whatever of the model the order depends on is taken when the model
// asks, so the sort touches no model.
using CRowSorter = std::function<void(CModelDataList&)>;

// What requests and results share: the fetch type and the key of the data
// set meant (a folder of a Space, a filter of Spaces...).
class CFetchInfo
{
public:
    enum FetchType { Invalid = 0, FullFetch = 1, PartialFetch = 2 };

    CFetchInfo() = default;
    explicit CFetchInfo(FetchType fetchType) : m_FetchType(fetchType) {}
    CFetchInfo(const CFetchInfo&) = default;
    CFetchInfo& operator=(const CFetchInfo&) = default;
    virtual ~CFetchInfo();

    virtual bool isValid() const { return m_FetchType != Invalid; }

    FetchType fetchType() const { return m_FetchType; }
    void setFetchType(FetchType fetchType) { m_FetchType = fetchType; }
    QVariant key() const { return m_Key; }
    void setKey(const QVariant& key) { m_Key = key; }

    bool operator==(const CFetchInfo& other) const;
    bool operator!=(const CFetchInfo& other) const { return !(*this == other); }

protected:
    FetchType m_FetchType = Invalid;
    QVariant m_Key;
};

class CFetchRequest : public CFetchInfo
{
public:
    CFetchRequest() = default;
    explicit CFetchRequest(FetchType fetchType) : CFetchInfo(fetchType) {}
    explicit CFetchRequest(const CFetchInfo& info) : CFetchInfo(info) {}
    CFetchRequest(const CFetchRequest&) = default;
    CFetchRequest& operator=(const CFetchRequest&) = default;
    ~CFetchRequest() override;

    // Only a partial request carries IDs; on another type the access is
    // reported and carried out all the same.
    QList<QVariant> partialFetchIDs() const;
    void setPartialFetchIDs(const QList<QVariant>& ids);

    // The order in which the model keeps the rows of a full result: FETCH
    // sorts the result so and indexes its rows by ID before sending it, and
    // a model filling an empty list takes them as they come instead of
    // sorting them on the GUI thread. Takes no part in equality.
    void setRowOrder(int sortRole, Qt::SortOrder order, const CRowSorter& sorter);
    int rowOrderRole() const { return m_RowOrderRole; }
    Qt::SortOrder rowOrder() const { return m_RowOrder; }
    CRowSorter rowSorter() const { return m_RowSorter; }

    // Type, key and the IDs in their order.
    bool operator==(const CFetchRequest& other) const;
    bool operator!=(const CFetchRequest& other) const { return !(*this == other); }

private:
    QList<QVariant> m_PartialFetchIDs;
    int m_RowOrderRole = 0;
    Qt::SortOrder m_RowOrder = Qt::AscendingOrder;
    CRowSorter m_RowSorter;
};

class CFetchResult : public CFetchInfo
{
public:
    CFetchResult() = default;
    explicit CFetchResult(FetchType fetchType) : CFetchInfo(fetchType) {}
    explicit CFetchResult(const CFetchInfo& info) : CFetchInfo(info) {}
    CFetchResult(const CFetchResult&) = default;
    CFetchResult& operator=(const CFetchResult&) = default;
    ~CFetchResult() override;

    CModelDataList fullFetchResult() const;
    void setFullFetchResult(const CModelDataList& rows);
    // Row ID to the row's new content; an empty row says the row is gone.
    QMap<QVariant, CModelData> partialFetchResult() const;
    void setPartialFetchResult(const QMap<QVariant, CModelData>& rows);

    // A full result sorted on FETCH as its request asked: the role and the
    // order of the sort, and each row's position by its ID. New rows set
    // through setFullFetchResult drop it.
    void setRowOrder(int sortRole, Qt::SortOrder order, const QMap<QVariant, int>& positions);
    bool isInRowOrder(int sortRole, Qt::SortOrder order) const;
    QMap<QVariant, int> rowPositions() const { return m_RowPositions; }

    // Values of the whole result, numbered by the model that reads them.
    QVariant fetchResultProperty(int number) const { return m_FetchResultProperties.value(number); }
    void setFetchResultProperty(int number, const QVariant& value) { m_FetchResultProperties.insert(number, value); }

    // Type, key and rows; the properties take no part.
    bool operator==(const CFetchResult& other) const;
    bool operator!=(const CFetchResult& other) const { return !(*this == other); }

private:
    CModelDataList m_FullFetchResult;
    QMap<QVariant, CModelData> m_PartialFetchResult;
    QMap<int, QVariant> m_FetchResultProperties;
    bool m_InRowOrder = false;
    int m_RowOrderRole = 0;
    Qt::SortOrder m_RowOrder = Qt::AscendingOrder;
    QMap<QVariant, int> m_RowPositions;
};

QDebug operator<<(QDebug debug, const CFetchRequest& request);

Q_DECLARE_METATYPE(CFetchRequest)
Q_DECLARE_METATYPE(CFetchResult)

namespace ModelKeyTypeDetail {
template <typename T, typename = void>
struct HasLessThan : std::false_type
{
};
template <typename T>
struct HasLessThan<T, decltype(void(std::declval<const T&>() < std::declval<const T&>()))> : std::true_type
{
};
} // namespace ModelKeyTypeDetail

// Registers a type that travels in a QVariant as a fetch key or row ID,
// with its comparators. Without them two QVariants of equal values compare
// unequal: a model would refuse every result for its own key, and the
// fetcher's and the throttle's repeat checks would never see a repeat.
// QMap<QVariant, ...> orders such keys by the type's less-than, where it
// has one. Call before the first model uses the type.
template <typename T>
bool registerModelKeyType(const char* name)
{
    qRegisterMetaType<T>(name);
    if (QMetaType::hasRegisteredComparators<T>())
        return true;
    if constexpr (ModelKeyTypeDetail::HasLessThan<T>::value)
        return QMetaType::registerComparators<T>();
    else
        return QMetaType::registerEqualsComparator<T>();
}

// A list model's fetcher. It lives on FETCH from its model's constructor
// until the model goes; its queue is touched on FETCH only.
class CModelDataFetcher : public QObject, protected CKernel
{
    Q_OBJECT

public:
    enum FetchListMode {
        Single = 0,  // only the newest request survives
        Stack = 1,   // newest served first
        Queue = 2,   // oldest served first
    };
    Q_ENUM(FetchListMode)

    explicit CModelDataFetcher(FetchListMode listMode, QObject* parent = nullptr);
    ~CModelDataFetcher() override;

    FetchListMode listMode() const { return m_ListMode; }

    // Computes the answer on FETCH; normally a result built from the
    // request's CFetchInfo.
    virtual CFetchResult fetch(CFetchRequest fetchRequest) = 0;
    // False once the program is stopping: long fetches give up between steps.
    virtual bool isRunnable();

    // Whether this process may serve model data now: data models set up,
    // program not stopping, account neither disabled nor wiped out.
    static bool fetchingAllowed();

signals:
    void fetcherBusyChanged(bool fetcherBusy);
    void newData(CFetchResult fetchResult);

protected slots:
    void onFetchNewData(CFetchRequest fetchRequest = CFetchRequest());

private:
    void serveNext();
    // Rows of a result equal to rows sent before become those very rows, so
    // the model, holding them, sees them unchanged by their shared data
    // instead of comparing every role on the GUI thread.
    void shareUnchangedRows(CFetchResult& result);
    // Sorts a full result as its request asked and indexes its rows by ID,
    // here on FETCH rather than in the model on the GUI thread.
    static void putRowsInOrder(const CFetchRequest& request, CFetchResult& result);

    QVector<CFetchRequest> m_RequestQueue;
    FetchListMode m_ListMode;
    // The rows last sent, by the text of their ID; FETCH only.
    QHash<QString, CModelData> m_SentRows;
};

// A fetcher made of one function.
class CSimpleDataFetcher : public CModelDataFetcher
{
    Q_OBJECT

public:
    CSimpleDataFetcher(FetchListMode listMode, std::function<CFetchResult(CFetchRequest)> function,
                       QObject* parent = nullptr);
    ~CSimpleDataFetcher() override;

    CFetchResult fetch(CFetchRequest fetchRequest) override;

private:
    std::function<CFetchResult(CFetchRequest)> m_Function;
};
