// SPDX-License-Identifier: GPL-3.0-or-later
#include "OracleTool.h"

#include "ChildProcess.h"

#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>

// finish() writes `standardInput`, gathers both outputs and waits for the child to exit. After a
// timeout the child is killed and exitCode holds -1. takeOutput needs no wait, since finish
// already read the pipes.
ToolResult runTool(const QString &program, const QStringList &arguments,
                   const QByteArray &standardInput, int timeoutMs)
{
    ToolResult result;
    ChildProcess process;
    result.started = process.start(program, arguments, ChildProcess::InputPipe | ChildProcess::OutputPipe | ChildProcess::ErrorPipe);
    if (!result.started)
        return result;
    result.finished = process.finish(standardInput, timeoutMs);
    result.exitCode = process.exitCode();
    result.standardOutput = process.takeOutput();
    result.standardError = process.takeError();
    return result;
}

bool toolAvailable(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString pythonWith(const QString &module)
{
    // Results are cached per module, an empty answer too, so a missing module is probed only once
    // per process.
    static QHash<QString, QString> found;
    if (const auto it = found.constFind(module); it != found.cend())
        return *it;
    QString interpreter;
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        // An absolute candidate is checked directly and a bare name through PATH. The first
        // candidate whose `import` run is ok() wins.
        if (!QFileInfo(candidate).isExecutable() && !toolAvailable(candidate))
            continue;
        if (runTool(candidate, {"-c", "import " + module}).ok()) {
            interpreter = candidate;
            break;
        }
    }
    found.insert(module, interpreter);
    return interpreter;
}
