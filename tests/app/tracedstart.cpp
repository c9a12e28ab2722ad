/*
 * Drives a child process under ptrace for the tests. start() forks, has the child ask to be traced
 * and stop itself, and only then exec the command, so the tracer holds it before the program's
 * first instruction. runTo() then steps it from system call to system call, skips every stop whose
 * executable is not the wanted image, and returns while the child sits at the entry of the wanted
 * call. release() detaches, wait() reaps, and the destructor kills and reaps a child that still
 * runs. m_traced and m_ended record whether a detach or a waitpid is still owed.
 */
#include "tracedstart.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

// What the traced process's executable is now.
QString imageOf(pid_t pid)
{
    // The /proc exe link names the image after each exec, so it tells which program the tracee
    // runs at a given stop.
    return QFile::symLinkTarget(QString("/proc/%1/exe").arg(pid));
}

// The path a traced execve names: its first argument, in the tracee's memory.
QString execPath(pid_t pid, unsigned long long address)
{
    QFile memory(QString("/proc/%1/mem").arg(pid));
    // Unbuffered makes QFile read straight at the address sought rather than through its own
    // buffer; the seek uses the tracee's virtual address as the file offset.
    if (!memory.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !memory.seek(qint64(address)))
        return QString();
    const QByteArray text = memory.read(4096);
    // A path that cannot be read, or has no terminator in the 4096 bytes read, gives an empty
    // string, which runTo() counts as a program other than any existing wanted one.
    const int end = text.indexOf('\0');
    return end < 0 ? QString() : QFileInfo(QFile::decodeName(text.left(end))).canonicalFilePath();
}

// Called only at a syscall-entry stop, where entry.nr and entry.args describe the call being made.
bool isFork(const __ptrace_syscall_info &call)
{
    if (call.entry.nr == SYS_fork || call.entry.nr == SYS_vfork)
        return true;
    // clone3 and clone with CLONE_THREAD make threads of the same process.
    return call.entry.nr == SYS_clone && !(call.entry.args[0] & CLONE_THREAD);
}

} // namespace

TracedStart::~TracedStart()
{
    // There is nothing to end when the fork never happened or the process has already been reaped.
    if (m_pid <= 0 || m_ended)
        return;
    ::kill(m_pid, SIGKILL);
    // Kill first, then detach and reap, so no child outlives the object.
    if (m_traced)
        ptrace(PTRACE_DETACH, m_pid, nullptr, nullptr);
    wait();
}

bool TracedStart::start(const QStringList &command, const QProcessEnvironment &environment,
                        const QString &output)
{
    // Everything the child needs is made before the fork: the test process
    // has threads, so the child calls nothing that allocates.
    std::vector<QByteArray> arguments, variables;
    for (const QString &argument : command)
        arguments.push_back(QFile::encodeName(argument));
    for (const QString &variable : environment.toStringList())
        variables.push_back(variable.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // O_CLOEXEC keeps both descriptors out of any other program the test process starts. In the
    // child, dup2 gives copies without that flag, so descriptors 0, 1 and 2 survive the exec.
    const int out = open(QFile::encodeName(output).constData(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || nothing < 0) {
        m_error = "cannot open the output file";
        return false;
    }

    m_pid = fork();
    if (m_pid == 0) {
        dup2(nothing, 0);
        dup2(out, 1);
        dup2(out, 2);
        // TRACEME and then a self-stop: the parent's waitpid sees the stop and sets the options
        // before execvpe runs a single instruction of the program.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        execvpe(argv[0], argv.data(), envp.data());
        // 127 is returned when execvpe fails, the shell's status for a command that cannot be run.
        _exit(127);
    }
    close(out);
    close(nothing);
    if (m_pid < 0) {
        m_error = "cannot fork";
        return false;
    }
    int status = 0;
    // A child that ends instead of stopping leaves nothing to trace; m_ended keeps the destructor
    // from killing it or waiting for it.
    if (waitpid(m_pid, &status, 0) != m_pid || !WIFSTOPPED(status)) {
        m_ended = true;
        m_error = "the child did not stop";
        return false;
    }
    m_traced = true;
    // The process dies with the tracer; execs stop as events, not SIGTRAP.
    ptrace(PTRACE_SETOPTIONS, m_pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    return true;
}

bool TracedStart::runTo(Moment moment, const QString &image)
{
    // Canonical form, like the resolved paths that execPath() and the exe link give, so an image
    // reached through a symlink still matches.
    const QString wanted = QFileInfo(image).canonicalFilePath();
    int signal = 0;
    for (;;) {
        // PTRACE_SYSCALL resumes the process until the next syscall entry or exit, and delivers
        // the signal held back from the previous stop (0 for none).
        if (ptrace(PTRACE_SYSCALL, m_pid, nullptr, reinterpret_cast<void *>(long(signal))) != 0) {
            m_error = "cannot resume the process";
            return false;
        }
        signal = 0;
        int status = 0;
        if (waitpid(m_pid, &status, __WALL) != m_pid) {
            m_error = "cannot wait for the process";
            return false;
        }
        // m_ended and m_status are set here, so a later wait() returns this status without waiting
        // again.
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            m_ended = true;
            m_status = status;
            m_traced = false;
            m_error = WIFEXITED(status) ? QString("the process ended with status %1").arg(WEXITSTATUS(status))
                                        : QString("the process ended by signal %1").arg(WTERMSIG(status));
            return false;
        }
        if (!WIFSTOPPED(status))
            continue;
        const int stop = WSTOPSIG(status);
        // TRACESYSGOOD adds 0x80 to syscall stops, which tells them apart from a real SIGTRAP.
        if (stop == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info call{};
            // Exit stops go on, and so do stops in other images, such as a launcher running before
            // it execs the wanted program.
            if (ptrace(PTRACE_GET_SYSCALL_INFO, m_pid, reinterpret_cast<void *>(sizeof call), &call) <= 0 ||
                call.op != PTRACE_SYSCALL_INFO_ENTRY || imageOf(m_pid) != wanted)
                continue;
            if (moment == Fork && isFork(call))
                return true;
            // An execve that names the wanted image itself does not count; a program re-executing
            // its own path runs on.
            if (moment == Exec && call.entry.nr == SYS_execve &&
                execPath(m_pid, call.entry.args[0]) != wanted)
                return true;
            continue;
        }
        // Event stops (exec) and our own traps pass; real signals go on to
        // the process.
        if (stop == SIGTRAP || (status >> 16) != 0)
            continue;
        // Any other stop is a signal meant for the process, passed on at the next resume.
        signal = stop;
    }
}

// Detaching a held tracee lets it run on; with no trace held, only the flag is cleared.
void TracedStart::release()
{
    if (m_traced)
        ptrace(PTRACE_DETACH, m_pid, nullptr, nullptr);
    m_traced = false;
}

int TracedStart::wait()
{
    if (!m_ended) {
        // __WALL waits for the child however it was created, and EINTR retries. Other errors also
        // end the loop, and m_status then keeps its earlier value.
        while (waitpid(m_pid, &m_status, __WALL) < 0 && errno == EINTR) {
        }
        m_ended = true;
    }
    return m_status;
}
