// Scope ownership for the explicitly released buffers of the key code.
#pragma once

// CSVarbin and CSVarchar release nothing on destruction. Work that holds one
// for the length of a scope wraps it here, so every way out gives the block
// back (wiped by default: most of what the key code holds is secret).
//
//   CSOwned<CSVarbin> digest(md5.md5_string(passPhrase));
//   if (digest->isNull()) return false;
template <class T>
class CSOwned
{
public:
    CSOwned() = default;
    explicit CSOwned(T value, bool wipe = true) : m_Value(value), m_Wipe(wipe) {}
    ~CSOwned() { m_Value.setNull(m_Wipe); }
    CSOwned(const CSOwned&) = delete;
    CSOwned& operator=(const CSOwned&) = delete;

    T& get() { return m_Value; }
    const T& get() const { return m_Value; }
    T* operator->() { return &m_Value; }
    const T* operator->() const { return &m_Value; }

    // Gives the old block back and holds value instead.
    void reset(T value = T())
    {
        m_Value.setNull(m_Wipe);
        m_Value = value;
    }
    // Hands the block to the caller, who releases it from now on.
    T release()
    {
        T value = m_Value;
        m_Value = T();
        return value;
    }

private:
    T m_Value;
    bool m_Wipe = true;
};
