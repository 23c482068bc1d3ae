#include "platform/serial/scriptedserialline.h"

#include <QRegularExpression>

ScriptedSerialLine::ScriptedSerialLine(QObject* parent) : SerialLine(parent)
{
    next_.setSingleShot(true);
    next_.setTimerType(Qt::PreciseTimer);
    connect(&next_, &QTimer::timeout, this, &ScriptedSerialLine::playNext);
}

bool ScriptedSerialLine::open(const QString& name, QString* error)
{
    name_ = name;
    if (open_ || !openFailure_.isEmpty()) {
        if (error)
            *error = open_ ? QStringLiteral("the port is already open") : openFailure_;
        return false;
    }
    static const QRegularExpression aboveCom9(QStringLiteral("^COM([1-9][0-9]+)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (windowsNames_ && aboveCom9.match(name).hasMatch()) {
        if (error)
            *error = QStringLiteral("The system cannot find the file specified.");
        return false;
    }
    open_ = true;
    return true;
}

void ScriptedSerialLine::close()
{
    open_ = false;
    waiting_.clear();
}

QByteArray ScriptedSerialLine::readAll()
{
    QByteArray all;
    all.swap(waiting_);
    return all;
}

void ScriptedSerialLine::arrive(const QByteArray& bytes)
{
    if (!open_)
        return;
    waiting_ += bytes;
    emit bytesArrived();
}

void ScriptedSerialLine::arriveUnreported(const QByteArray& bytes)
{
    if (open_)
        waiting_ += bytes;
}

void ScriptedSerialLine::play(const QList<Piece>& script)
{
    script_ += script;
    if (next_.isActive())
        return;
    next_.start(0);
}

void ScriptedSerialLine::playNext()
{
    if (script_.isEmpty())
        return;
    const Piece piece = script_.takeFirst();
    arrive(piece.bytes);
    if (!script_.isEmpty())
        next_.start(piece.pauseAfter);
}

void ScriptedSerialLine::unplug()
{
    if (!open_)
        return;
    close();
    emit lineLost();
}
