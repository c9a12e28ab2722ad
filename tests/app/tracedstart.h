#pragma once

// A program started under ptrace and held at the moments a test wants to
// look at it from outside: when a given program image forks, and when it
// execs another program (held at the entry of the call, so the old image is
// still mapped and everything it printed is out). Root only; the traced
// program's set-user-ID bit is honoured because the tracer is root.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class TracedStart
{
public:
    TracedStart() = default;
    TracedStart(const TracedStart &) = delete;
    TracedStart &operator=(const TracedStart &) = delete;
    // Ends the process (and so its probe helper) when it still runs.
    ~TracedStart();

    // Starts `command` with `environment`, its standard output and error
    // going to the file `output`, held before its first instruction.
    bool start(const QStringList &command, const QProcessEnvironment &environment, const QString &output);

    enum Moment {
        Fork, // the image calls fork (a thread of its own does not count)
        Exec, // the image calls execve for a program other than itself
    };
    // Lets the process run until the image `image` (an executable's path)
    // reaches `moment`, and holds it there. False when the process ended
    // first; `error()` says what happened.
    bool runTo(Moment moment, const QString &image);

    // Lets the held process go on untraced.
    void release();

    // Waits for the end of the (released) process and returns its wait
    // status.
    int wait();

    pid_t pid() const { return m_pid; }
    QString error() const { return m_error; }

private:
    pid_t m_pid = -1;
    bool m_traced = false;
    bool m_ended = false;
    int m_status = 0;
    QString m_error;
};
