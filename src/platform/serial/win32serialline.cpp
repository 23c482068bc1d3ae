#include "platform/serial/win32serialline.h"

#include <QCoreApplication>

Win32SerialLine::Win32SerialLine(QObject* parent)
    : SerialLine(parent),
      serial_({[this] {
                   if (!bytesQueued_.exchange(true))
                       QMetaObject::invokeMethod(this, &Win32SerialLine::deliverBytes, Qt::QueuedConnection);
               },
               [this] {
                   const int opening = openings_;
                   QMetaObject::invokeMethod(this, [this, opening] { deliverLoss(opening); }, Qt::QueuedConnection);
               }})
{
}

// The line's callbacks, which hold this object, end before any of it goes:
// none comes once the line is closed. What they queued goes with the object.
Win32SerialLine::~Win32SerialLine()
{
    serial_.close();
}

bool Win32SerialLine::open(const QString& name, QString* error)
{
    ++openings_;
    std::string reason;
    // The driver is called on a thread of the line's own: while it answers
    // (a Bluetooth port connecting, a slow driver), the window's timers,
    // repaints and queued calls run; the user's input waits for the answer.
    // Port names are plain ASCII ("COM4", "\\.\COM12").
    if (serial_.open(name.toLocal8Bit().toStdString(), &reason,
                     [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }))
        return true;
    // The system's words come as UTF-8, whatever the code page.
    if (error)
        *error = QString::fromUtf8(reason.c_str());
    return false;
}

void Win32SerialLine::close()
{
    serial_.close();
}

bool Win32SerialLine::isOpen() const
{
    return serial_.isOpen();
}

qint64 Win32SerialLine::bytesWaiting() const
{
    return qint64(serial_.bytesWaiting());
}

QByteArray Win32SerialLine::readAll()
{
    const std::string bytes = serial_.takeAll();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void Win32SerialLine::deliverBytes()
{
    // Cleared first: bytes that come while the handlers run are reported
    // again.
    bytesQueued_ = false;
    // A run held behind one that was taken is shown now, in an event of its
    // own: the handler that took the first (and dropped whatever else
    // waited then) has ended.
    serial_.showNextRun();
    if (serial_.isOpen())
        emit bytesArrived();
}

void Win32SerialLine::deliverLoss(int opening)
{
    // Closed, or closed and opened again, since the reader saw the loss.
    if (opening != openings_ || !serial_.isOpen())
        return;
    serial_.close();
    emit lineLost();
}

std::unique_ptr<SerialLine> makeSystemSerialLine(QObject* parent)
{
    return std::make_unique<Win32SerialLine>(parent);
}
