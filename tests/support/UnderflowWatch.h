// SPDX-License-Identifier: GPL-3.0-or-later
// Tells whether a Qt audio sink of this process ran dry, from Qt's own PulseAudio log.
#pragma once

#include <QLoggingCategory>
#include <QString>

#include <atomic>

// Notes whether Qt's PulseAudio sink reported an underflow while it lives: the server then
// played silence in place of frames the stream had not delivered yet.
class UnderflowWatch
{
public:
    UnderflowWatch()
    {
        seen = false;
        QLoggingCategory::setFilterRules(QStringLiteral("qt.multimedia.pulseaudio.output.debug=true"));
        previous = qInstallMessageHandler(&UnderflowWatch::handle);
    }
    ~UnderflowWatch()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    bool underflowed() const { return seen; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (qstrcmp(context.category, "qt.multimedia.pulseaudio.output") != 0)
            previous(type, context, message);
        else if (message.contains(QLatin1String("underflow")))
            seen = true;
    }
    static inline QtMessageHandler previous = nullptr;
    static inline std::atomic<bool> seen = false;
};
