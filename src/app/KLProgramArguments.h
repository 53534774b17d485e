// The program arguments as the process entry reads them: what kind of start
// this is, which view a running instance is asked to show, and a copy of the
// argument vector that the application object is built on.
#pragma once

#include <QStringList>
#include <QVarLengthArray>

struct KLProgramArguments
{
    enum Flag : quint32 {
        F_Autostart = 0x01,
        F_Shutdown = 0x02,
        F_WebGui = 0x04,
        F_SoftwareContext = 0x08,
        F_Restart = 0x10,
    };
    enum ViewOption {
        Default = 0,
        Activities = 1,
        AddressBook = 2,
        Invitations = 3,
        Settings = 4,
    };

    KLProgramArguments() = default;
    ~KLProgramArguments();
    KLProgramArguments(const KLProgramArguments&) = delete;
    KLProgramArguments& operator=(const KLProgramArguments&) = delete;

    // Copies every entry into the argument vector and records what it
    // recognises. With argc below 1 nothing happens.
    void parse(int argc, char** argv);

    bool has(Flag flag) const { return (m_Flags & flag) != 0; }

    // Appends an option of the program's own to the argument vector.
    void append(const char* option);

    // What the application object is constructed with; both stay valid for
    // as long as this object lives.
    int& argc() { return m_Argc; }
    char** argv() { return m_Args.data(); }
    QStringList arguments() const;

    // The single-instance message that asks a running instance for the view
    // option: "WAKE_UP" when none was given.
    QString messageForRunningInstance() const;

    // The argument list as it may be written to a log: the value of every
    // "--key=value" entry whose key names a password or another secret is
    // masked.
    static QStringList maskedForLog(const QStringList& arguments);

    quint32 m_StartDelay = 0;
    quint32 m_Flags = 0;
    int m_ViewOption = Default;

private:
    void setViewOption(int vo);

    // Heap copies, NUL-terminated, followed by the null entry Qt expects
    // after the last argument.
    QVarLengthArray<char*, 8> m_Args;
    int m_Argc = 0;
};
