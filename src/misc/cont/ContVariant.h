// Turning lists into the JSON arrays of replies. A reply built while the
// program is shutting down is never read, and the elements may need services
// that are going away, so these give up with an empty list once the
// application has begun to stop.
#pragma once

#include <QList>
#include <QVariant>
#include <QVariantList>

#include <functional>

namespace ContPrivate {
// True once the application has begun to stop.
bool applicationStopping();
} // namespace ContPrivate

// f of every element, in order; empty when the application stops meanwhile.
template <typename A, typename B>
QList<B> map(std::function<B(const A&)> f, const QList<A>& list)
{
    QList<B> result;
    result.reserve(list.size());
    for (const A& a : list) {
        if (ContPrivate::applicationStopping())
            return QList<B>();
        result.append(f(a));
    }
    return result;
}

// Every item as a variant, in the container's iteration order; an empty
// array when the application stops meanwhile.
template <typename T, template <typename> class Container>
QVariant containerToVariant(const Container<T>& items)
{
    QVariantList result;
    result.reserve(items.size());
    for (const T& item : items) {
        if (ContPrivate::applicationStopping())
            return QVariant(QVariantList());
        result.append(QVariant::fromValue(item));
    }
    return QVariant(result);
}

template <typename A>
QVariant mapToVariant(std::function<QVariant(const A&)> f, const QList<A>& list)
{
    return containerToVariant<QVariant, QList>(map<A, QVariant>(std::move(f), list));
}
