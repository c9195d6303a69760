// SPDX-License-Identifier: GPL-3.0-or-later
// A program the tests start (a sound server, a recorder, an oracle tool), by posix_spawnp.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Not QProcess: it starts a child by a clone that shares our memory, which GCC's
// ThreadSanitizer runtime does not see, and the child's calls into the runtime corrupt what it
// knows of our threads. glibc's spawn child calls nothing the runtime watches.
// One thread owns an object; a child still running when it dies is killed.
class ChildProcess
{
public:
    // Which standard streams of the child are pipes to this object; the others lead to
    // /dev/null, but errors may go to a file instead.
    enum Pipes { NoPipes = 0, InputPipe = 1, OutputPipe = 2, ErrorPipe = 4 };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // `environment` holds NAME=value entries that replace or add to ours. False when the
    // program is missing or would not start.
    bool start(const QString &program, const QStringList &arguments, int pipes, const QStringList &environment = {},
               const QString &errorFile = {});
    // False once the child has exited (and it has been reaped).
    bool running();
    // Sends `number` to the running child.
    bool signal(int number);
    // Writes `input` to the child and closes its input, collecting output and errors until it
    // exits; past `timeoutMs` it is killed and the answer is false.
    bool finish(const QByteArray &input, int timeoutMs);
    // -1 unless the child exited by itself.
    int exitCode() const;
    // The output collected so far; when there is none, waits up to `timeoutMs` for some.
    QByteArray takeOutput(int timeoutMs = 0);
    QByteArray takeError();

private:
    // Reads what output and errors hold, once one has some or `waitMs` passed.
    void collect(int waitMs);
    void killAndReap();

    pid_t pid = -1;
    int status = 0;
    bool exited = false;
    int inputFd = -1;
    int outputFd = -1;
    int errorFd = -1;
    QByteArray output;
    QByteArray error;
};
