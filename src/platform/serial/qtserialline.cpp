#include "platform/serial/qtserialline.h"

#include <poll.h>
#include <sys/ioctl.h>

QtSerialLine::QtSerialLine(QObject* parent) : SerialLine(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &QtSerialLine::onReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialLine::onError);
}

QtSerialLine::~QtSerialLine() = default;

bool QtSerialLine::open(const QString& name, QString* error)
{
    if (port_.isOpen()) {
        if (error)
            *error = QStringLiteral("the port is already open");
        return false;
    }
    port_.setPortName(name);
    lossQueued_ = false;
    ++openings_;
    if (!port_.open(QIODevice::ReadWrite)) {
        if (error)
            *error = port_.errorString();
        port_.clearError();
        return false;
    }
    const bool set = port_.setBaudRate(QSerialPort::Baud9600) && port_.setDataBits(QSerialPort::Data8)
                     && port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop)
                     && port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!set) {
        if (error)
            *error = port_.errorString();
        port_.close();
        port_.clearError();
        return false;
    }
    return true;
}

void QtSerialLine::close()
{
    if (port_.isOpen())
        port_.close();
    port_.clearError();
}

qint64 QtSerialLine::driverCount() const
{
    if (!port_.isOpen())
        return 0;
    int waiting = 0;
    if (::ioctl(port_.handle(), FIONREAD, &waiting) == 0 && waiting > 0)
        return waiting;
    return 0;
}

qint64 QtSerialLine::bytesWaiting() const
{
    if (!port_.isOpen())
        return 0;
    return port_.bytesAvailable() + driverCount();
}

QByteArray QtSerialLine::readAll()
{
    if (!port_.isOpen())
        return {};
    // Bytes still in the driver are read now, through the port's own read,
    // so they come after those it holds. They were counted as waiting
    // already: no new arrival to report.
    if (driverCount() > 0) {
        pulling_ = true;
        port_.waitForReadyRead(0);
        pulling_ = false;
    }
    return port_.readAll();
}

void QtSerialLine::onReadyRead()
{
    if (!pulling_)
        emit bytesArrived();
}

bool QtSerialLine::lineGone() const
{
    if (!port_.isOpen())
        return false;
    pollfd fd{int(port_.handle()), POLLIN, 0};
    if (::poll(&fd, 1, 0) < 0)
        return false;
    return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void QtSerialLine::onError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    if (lossQueued_)
        return;
    if (!lineGone()) {
        // The port's read notification came after its bytes had been taken
        // (readAll above reads what waits in the driver, and the event loop
        // may already have seen the line readable): its read found nothing.
        // The port reports that as a resource error and stops watching the
        // line for good. The line is up, so watch it again; setting the read
        // buffer size is the port's one public way to do that.
        port_.clearError();
        port_.setReadBufferSize(port_.readBufferSize());
        return;
    }
    // A hung-up line: the port repeats the error at full speed until it is
    // closed; close it outside its own notification.
    lossQueued_ = true;
    const int opening = openings_;
    QMetaObject::invokeMethod(this, [this, opening] { closeLostLine(opening); }, Qt::QueuedConnection);
}

void QtSerialLine::closeLostLine(int opening)
{
    lossQueued_ = false;
    // Closed, or closed and opened again, since the loss was seen.
    if (!port_.isOpen() || opening != openings_)
        return;
    close();
    emit lineLost();
}

std::unique_ptr<SerialLine> makeSystemSerialLine(QObject* parent)
{
    return std::make_unique<QtSerialLine>(parent);
}
