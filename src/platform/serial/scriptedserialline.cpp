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
    if (!windowsOpens(name, error))
        return false;
    open_ = true;
    return true;
}

bool ScriptedSerialLine::windowsOpens(const QString& name, QString* why) const
{
    if (!windowsNames_)
        return true;
    // DOS knows COM1 to COM9 by their plain names; every port, and any other
    // device, is known in the device namespace, whose names hold no further
    // backslash.
    static const QRegularExpression dosName(QStringLiteral("^COM[1-9]$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression deviceName(QStringLiteral(R"(^\\\\\.\\[^\\]+$)"));
    static const QRegularExpression comPort(QStringLiteral(R"(^\\\\\.\\COM([1-9][0-9]{0,2})$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyCom(QStringLiteral(R"(^\\\\\.\\COM)"), QRegularExpression::CaseInsensitiveOption);
    bool opens = dosName.match(name).hasMatch();
    if (!opens && deviceName.match(name).hasMatch()) {
        const auto port = comPort.match(name);
        opens = port.hasMatch() ? port.captured(1).toInt() <= 255 : !anyCom.match(name).hasMatch();
    }
    if (!opens && why)
        *why = QStringLiteral("The system cannot find the file specified.");
    return opens;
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
