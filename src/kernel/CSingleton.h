// The one pattern every process-wide service follows: the service object is
// created by the first instance() call (thread-safe: concurrent first callers
// wait for the first one), lives to the end of the process and is destroyed
// at exit in reverse order of first use. After that instance() gives null,
// so code running late (exit handlers, destructors of other services) must
// expect it.
//
// Usage, for a service CFoo whose global static is klFoo:
//
//   // CFoo.h
//   class CFoo : public QObject, private CKernel {
//       Q_OBJECT
//       KL_DECLARE_SINGLETON(CFoo)
//   protected:
//       CFoo();            // only the holder creates it
//   public:
//       ...
//   };
//
//   // CFoo.cpp
//   KL_DEFINE_SINGLETON(CFoo, klFoo)
//
// The holder class CFooSingleton derives from CFoo alone and adds nothing; it
// is what lets the service keep its constructor out of reach of everybody
// else. A service without virtual operations may instead be held directly
// with KL_DEFINE_PLAIN_SINGLETON, which needs a public default constructor.
#pragma once

#include <QGlobalStatic>

// In the class body. Leaves the access at public; state the next one.
#define KL_DECLARE_SINGLETON(Class)   \
    friend class Class##Singleton;    \
                                      \
public:                               \
    static Class* instance();         \
    static bool exists();             \
    static bool isDestroyed();

#define KL_DEFINE_SINGLETON_ACCESSORS_(Class, globalName)        \
    Class* Class::instance() { return globalName(); }            \
    bool Class::exists() { return globalName.exists(); }         \
    bool Class::isDestroyed() { return globalName.isDestroyed(); }

// In one .cpp file, at namespace scope.
#define KL_DEFINE_SINGLETON(Class, globalName)        \
    class Class##Singleton final : public Class       \
    {                                                 \
    };                                                \
    Q_GLOBAL_STATIC(Class##Singleton, globalName)     \
    KL_DEFINE_SINGLETON_ACCESSORS_(Class, globalName)

#define KL_DEFINE_PLAIN_SINGLETON(Class, globalName) \
    Q_GLOBAL_STATIC(Class, globalName)               \
    KL_DEFINE_SINGLETON_ACCESSORS_(Class, globalName)
