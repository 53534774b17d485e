// Open processing steps of a thread. A CContext object marks one step (source
// file, function, line) for as long as it lives; every log line the thread
// writes meanwhile ends with its open steps after " Stack: ".
//
//   void CSynchronizer::apply() { KL_CONTEXT(); ... }
#pragma once

#include <QStringList>

struct CContextInfo
{
    const char* file = nullptr;     // static text, not copied
    const char* function = nullptr; // static text, not copied
    int line = 0;

    bool isEmpty() const { return !file && !function && line == 0; }
};

class CContext
{
public:
    CContext(const char* file, const char* function, int line);
    virtual ~CContext();

    CContext(const CContext&) = delete;
    CContext& operator=(const CContext&) = delete;

    void push();
    void pop();

    // The calling thread's open steps as "file:function:line", innermost
    // first, directories left out.
    static QStringList getStack();

private:
    CContextInfo m_Info;
};

#define KL_CONTEXT_CONCAT_(a, b) a##b
#define KL_CONTEXT_NAME_(line) KL_CONTEXT_CONCAT_(klContext_, line)
#define KL_CONTEXT() CContext KL_CONTEXT_NAME_(__LINE__)(__FILE__, __func__, __LINE__)
