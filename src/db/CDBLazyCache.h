// A value that a record works out on first read (a decrypted URL or key)
// and keeps in its shared data, so every copy that shares the data decrypts
// at most once. Reads may come from several threads: the value is guarded
// by a lock of its own. Copying a record's data copies the value.
#pragma once

#include <QMutex>
#include <QMutexLocker>

#include <functional>

template <class T>
class CDBLazyCache
{
public:
    CDBLazyCache() = default;
    CDBLazyCache(const CDBLazyCache& other) : m_Value(other.get()) {}
    CDBLazyCache& operator=(const CDBLazyCache& other)
    {
        if (this != &other)
            set(other.get());
        return *this;
    }

    T get() const
    {
        QMutexLocker lock(&m_Mutex);
        return m_Value;
    }
    void set(const T& value)
    {
        QMutexLocker lock(&m_Mutex);
        m_Value = value;
    }
    // The cached value, or, while it is empty, the value that make() gives,
    // kept when it is not empty (a failed decryption is tried again).
    T getOrMake(const std::function<T()>& make, const std::function<bool(const T&)>& isEmpty) const
    {
        QMutexLocker lock(&m_Mutex);
        if (isEmpty(m_Value)) {
            T made = make();
            if (!isEmpty(made))
                m_Value = made;
            return made;
        }
        return m_Value;
    }

private:
    mutable QMutex m_Mutex;
    mutable T m_Value{};
};
