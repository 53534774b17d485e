// Starts desktop tools as child processes: a program searched on the
// executable path and an argument vector, never a shell line, so no text
// from a folder name can become a command.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class CProcessRunner
{
public:
    struct Result
    {
        bool started = false;
        bool finished = false;  // within the time-out
        int exitCode = -1;
        QByteArray output;      // standard output
        QByteArray errors;      // standard error, kept from the program's own
    };

    // Waits at most timeoutMs for the program to end; a program that does
    // not end in time is killed.
    static Result runAndWait(const QString& program, const QStringList& arguments, int timeoutMs);
    // Starts the program and does not wait for it.
    static bool startDetached(const QString& program, const QStringList& arguments);
    // The same with the child's environment ("NAME=value" entries) and its
    // standard input on the null device. False when the program could not
    // be started (not found, not executable). The child is made with
    // posix_spawn, which runs no allocator between fork and exec: a forked
    // copy of this many-threaded process could stop for good in a lock
    // another thread held at the fork, and the parent with it.
    static bool spawnDetached(const QString& program, const QStringList& arguments, const QStringList& environment);
};
