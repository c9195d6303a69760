// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX headers leave environ undeclared; it is this process's own environment, which
// environmentWith copies from.
extern char **environ;

namespace {
// Setting fd to -1 makes a second call do nothing, and every other method treats a negative
// descriptor as closed.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reads what `fd` holds now; closes it at its end.
void readAvailable(int &fd, QByteArray &into)
{
    // Reads until the pipe is empty or the read is interrupted, and keeps the descriptor open in
    // both cases. End of file (n == 0) or any other error closes it, which ends the loop.
    char chunk[65536];
    while (fd >= 0) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0)
            into.append(chunk, n);
        else if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        else
            closeFd(fd);
    }
}

// Our environment with `changes` (NAME=value) put in.
std::vector<QByteArray> environmentWith(const QStringList &changes)
{
    std::vector<QByteArray> entries;
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray existing(*entry);
        // The name keeps its '=', so a change "HOME=/b" drops "HOME=/a" but not "HOMEDIR=/c".
        // Every change is then appended, so it reaches the child whether or not it replaced an
        // entry.
        const QByteArray name = existing.left(existing.indexOf('=') + 1);
        bool replaced = false;
        for (const QString &change : changes)
            replaced = replaced || change.toLocal8Bit().startsWith(name);
        if (!replaced)
            entries.push_back(existing);
    }
    for (const QString &change : changes)
        entries.push_back(change.toLocal8Bit());
    return entries;
}

// Each pointer points into a QByteArray of `strings`, which must outlive the list. The trailing
// null ends the array, as argv and envp require.
std::vector<char *> pointers(std::vector<QByteArray> &strings)
{
    std::vector<char *> list;
    for (QByteArray &string : strings)
        list.push_back(string.data());
    list.push_back(nullptr);
    return list;
}
} // namespace

ChildProcess::~ChildProcess()
{
    killAndReap();
    closeFd(inputFd);
    closeFd(outputFd);
    closeFd(errorFd);
}

bool ChildProcess::start(const QString &program, const QStringList &arguments, int pipes, const QStringList &environment,
                         const QString &errorFile)
{
    // A child that stops reading its input must fail our write, not end the test.
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    Q_UNUSED(pipeSignalIgnored);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const bool piped[3] = {bool(pipes & InputPipe), bool(pipes & OutputPipe), bool(pipes & ErrorPipe)};
    int *const parentEnds[3] = {&inputFd, &outputFd, &errorFd};
    int childEnds[3] = {-1, -1, -1};
    const QByteArray errorPath = errorFile.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(errorFile);
    bool ready = true;
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        const bool childReads = stream == STDIN_FILENO;
        if (!piped[stream]) {
            posix_spawn_file_actions_addopen(&actions, stream, stream == STDERR_FILENO ? errorPath.constData() : "/dev/null",
                                             childReads ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC, 0644);
            continue;
        }
        int ends[2];
        // Both ends are close-on-exec. The dup2 below gives the child a copy on its standard
        // stream without that flag, while neither original end survives into the child.
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ready = false;
            break;
        }
        // The child reads stdin from the read end (0) and writes to the write end (1); the parent
        // keeps the opposite ends. The parent ends are non-blocking, so reads and writes return
        // EAGAIN instead of stalling finish and collect.
        childEnds[stream] = ends[childReads ? 0 : 1];
        *parentEnds[stream] = ends[childReads ? 1 : 0];
        ::fcntl(*parentEnds[stream], F_SETFL, O_NONBLOCK);
        // Room for seconds of a recording: parec drops what it cannot write at once, and a
        // reader on a loaded machine can fall behind by more than the usual 64 KiB.
        if (!childReads)
            ::fcntl(*parentEnds[stream], F_SETPIPE_SZ, 1 << 20);
        posix_spawn_file_actions_adddup2(&actions, childEnds[stream], stream);
    }

    // Signals we ignore stay ignored across exec; the child gets the usual SIGPIPE back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // An empty mask unblocks every signal in the child, whatever this thread blocks.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> environmentBytes = environmentWith(environment);
    std::vector<char *> argv = pointers(argumentBytes);
    std::vector<char *> envp = pointers(environmentBytes);
    // Skipped when a pipe failed.
    ready = ready && ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;

    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child ends. Otherwise the output pipes would never
    // reach end of file after the child exits, and the child would never see the end of its input.
    for (int &end : childEnds)
        closeFd(end);
    // Reset so the object can start a new child after the last one ended; anything collected from
    // an earlier child is dropped.
    exited = false;
    output.clear();
    error.clear();
    if (!ready) {
        pid = -1;
        for (int *end : parentEnds)
            closeFd(*end);
    }
    return ready;
}

bool ChildProcess::running()
{
    if (pid < 0 || exited)
        return false;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has exited, storing
    // the wait status. Any error other than EINTR also counts as exited, with status -1.
    const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
    if (reaped < 0 && errno != EINTR)
        status = -1;
    exited = reaped == pid || (reaped < 0 && errno != EINTR);
    return !exited;
}

bool ChildProcess::signal(int number)
{
    return running() && ::kill(pid, number) == 0;
}

bool ChildProcess::finish(const QByteArray &input, int timeoutMs)
{
    // Each round writes as much input as the pipe takes, then reads. collect waits up to 10 ms, so
    // the deadline is checked about that often.
    const QDeadlineTimer deadline(timeoutMs);
    qsizetype written = 0;
    for (;;) {
        if (inputFd >= 0) {
            const ssize_t n = ::write(inputFd, input.constData() + written, size_t(input.size() - written));
            // A failed write adds nothing. Empty input closes the pipe on the first round, and
            // EPIPE from a child that stopped reading closes it too, since SIGPIPE is ignored.
            written += std::max<ssize_t>(n, 0);
            if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR))
                closeFd(inputFd);
        }
        // What the child wrote before it exited is all in the pipes by now.
        const bool ended = !running();
        collect(ended ? 0 : 10);
        if (ended)
            return true;
        if (deadline.hasExpired()) {
            killAndReap();
            return false;
        }
    }
}

int ChildProcess::exitCode() const
{
    // A child ended by a signal, including the SIGKILL of a timeout, is not WIFEXITED and gives
    // -1, as does one not yet reaped.
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

QByteArray ChildProcess::takeOutput(int timeoutMs)
{
    // Waits only while nothing is buffered, and returns at the first data on either pipe. The
    // result can therefore still be empty if only stderr woke the poll.
    collect(output.isEmpty() ? timeoutMs : 0);
    return std::exchange(output, {});
}

QByteArray ChildProcess::takeError()
{
    collect(0);
    return std::exchange(error, {});
}

void ChildProcess::collect(int waitMs)
{
    pollfd ends[2];
    // With both pipes closed, the poll has no descriptors and simply sleeps `waitMs`.
    nfds_t count = 0;
    for (const int fd : {outputFd, errorFd})
        if (fd >= 0)
            ends[count++] = {fd, POLLIN, 0};
    ::poll(ends, count, waitMs);
    readAvailable(outputFd, output);
    readAvailable(errorFd, error);
}

void ChildProcess::killAndReap()
{
    if (!running())
        return;
    ::kill(pid, SIGKILL);
    // A blocking wait for the killed child, retried when a signal interrupts it, stores its status
    // so that exitCode() gives -1.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    exited = true;
}
