// A value that may be absent. An absent optional still holds a default-built
// value, so reading it without testing gives 0, a null string and the like.
// Optionals can be tested in conditions but not compared: a comparison is a
// build error, since "both absent" and "equal values" are easily confused.
#pragma once

#include <utility>

template <typename T>
class COptional
{
public:
    COptional()
        : m_Present(false)
        , m_Value()
    {
    }
    COptional(const T& value)
        : m_Present(true)
        , m_Value(value)
    {
    }
    COptional(T&& value)
        : m_Present(true)
        , m_Value(std::move(value))
    {
    }

    void reset(const T& value)
    {
        m_Value = value;
        m_Present = true;
    }

    explicit operator bool() const { return m_Present; }
    bool isPresent() const { return m_Present; }

    const T& value() const { return m_Value; }
    T& value() { return m_Value; }
    const T& operator*() const { return m_Value; }
    T& operator*() { return m_Value; }
    const T* operator->() const { return &m_Value; }
    T* operator->() { return &m_Value; }

private:
    bool m_Present;
    T m_Value;
};

template <typename T, typename U>
bool operator==(const COptional<T>&, const U&) = delete;
template <typename T, typename U>
bool operator==(const U&, const COptional<T>&) = delete;
template <typename T, typename U>
bool operator!=(const COptional<T>&, const U&) = delete;
template <typename T, typename U>
bool operator!=(const U&, const COptional<T>&) = delete;
template <typename T, typename U>
bool operator<(const COptional<T>&, const U&) = delete;
template <typename T, typename U>
bool operator<(const U&, const COptional<T>&) = delete;
template <typename T, typename U>
bool operator>(const COptional<T>&, const U&) = delete;
template <typename T, typename U>
bool operator>(const U&, const COptional<T>&) = delete;
template <typename T, typename U>
bool operator<=(const COptional<T>&, const U&) = delete;
template <typename T, typename U>
bool operator<=(const U&, const COptional<T>&) = delete;
template <typename T, typename U>
bool operator>=(const COptional<T>&, const U&) = delete;
template <typename T, typename U>
bool operator>=(const U&, const COptional<T>&) = delete;
