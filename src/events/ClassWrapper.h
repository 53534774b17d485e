// A typed view over one record: named, typed accessors over the attributes
// of an event or a snapshot record. The view holds only the pointer to its
// record (`c`, which may be null); it never owns, copies or deletes it, and
// must not outlive it. Each view class tells with isValid whether a record
// is one it reads; the accessors themselves never look at the record's type.
#pragma once

template <class T>
class ClassWrapper
{
public:
    explicit ClassWrapper(T* record = nullptr)
        : c(record)
    {
    }
    ClassWrapper(const ClassWrapper&) = default;
    ClassWrapper& operator=(const ClassWrapper&) = default;
    virtual ~ClassWrapper() = default;

    virtual bool isValid(T* record) const { return record != nullptr; }
    bool isValid(const T* record) const { return isValid(const_cast<T*>(record)); }
    virtual void initialize() {}
    virtual void finalize() {}

protected:
    T* c;
};
