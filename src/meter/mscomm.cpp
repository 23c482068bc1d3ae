#include "meter/mscomm.h"

#include <QCoreApplication>

namespace {
// Two byte times at 9600 bit/s: a frame's bytes follow each other closer.
constexpr int LinePauseMs = 2;
// What the port holds at most before the event is raised without a pause.
constexpr int ReceiveBufferSize = 1024;
} // namespace

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <poll.h>
#include <sys/ioctl.h>
#endif

MSComm::MSComm(QObject* parent) : QObject(parent)
{
    // Counted against the bytes waiting, never per signal: a pseudo-terminal
    // delivers the bytes of one frame as many separate signals.
    connect(&port_, &QSerialPort::readyRead, this, &MSComm::scheduleThresholdCheck);
    connect(&port_, &QSerialPort::errorOccurred, this, &MSComm::onError);
    pauseTimer_.setSingleShot(true);
    pauseTimer_.setTimerType(Qt::PreciseTimer);
    pauseTimer_.setInterval(LinePauseMs);
    connect(&pauseTimer_, &QTimer::timeout, this, &MSComm::checkPause);
}

MSComm::~MSComm() = default;

bool MSComm::setPortOpen(bool open)
{
    openError_.clear();
    if (!open) {
        if (port_.isOpen())
            port_.close();
        return true;
    }
    if (port_.isOpen()) {
        openError_ = QStringLiteral("the port is already open");
        return false;
    }
    port_.setPortName(portName_);
    lossQueued_ = false;
    ++openings_;
    if (!port_.open(QIODevice::ReadWrite)) {
        openError_ = port_.errorString();
        port_.clearError();
        return false;
    }
    const bool set = port_.setBaudRate(QSerialPort::Baud9600) && port_.setDataBits(QSerialPort::Data8)
                     && port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop)
                     && port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!set) {
        openError_ = port_.errorString();
        port_.close();
        port_.clearError();
        return false;
    }
    return true;
}

void MSComm::setRThreshold(int threshold)
{
    rThreshold_ = threshold;
    // Bytes may already wait when the threshold is armed.
    if (threshold > 0)
        scheduleThresholdCheck();
}

qint64 MSComm::driverCount() const
{
    if (!port_.isOpen())
        return 0;
#if defined(Q_OS_WIN)
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(reinterpret_cast<HANDLE>(port_.handle()), &errors, &status))
        return qint64(status.cbInQue);
    return 0;
#else
    int waiting = 0;
    if (::ioctl(port_.handle(), FIONREAD, &waiting) == 0 && waiting > 0)
        return waiting;
    return 0;
#endif
}

int MSComm::InBufferCount() const
{
    if (!port_.isOpen())
        return 0;
    return int(port_.bytesAvailable() + driverCount());
}

void MSComm::pullDriverBytes()
{
    // The driver holds bytes that the port object has not read yet: read
    // them now. With bytes in the driver the wait returns at once.
    if (driverCount() > 0)
        port_.waitForReadyRead(0);
}

void MSComm::setInBufferCount(int count)
{
    if (count != 0 || !port_.isOpen())
        return;
    // Discarding by reading, not by flushing the driver, keeps the port
    // object's own read notification in step with the driver.
    pullDriverBytes();
    port_.skip(port_.bytesAvailable());
}

QByteArray MSComm::Input()
{
    if (!port_.isOpen())
        return {};
    pullDriverBytes();
    return port_.readAll();
}

void MSComm::raiseCommEvent(int kind)
{
    commEvent_ = kind;
    emit OnComm();
}

void MSComm::scheduleThresholdCheck()
{
    if (checkQueued_)
        return;
    checkQueued_ = true;
    QMetaObject::invokeMethod(this, &MSComm::checkThreshold, Qt::QueuedConnection);
}

// The frames have no marker: bytes that straddle two frames are told from a
// frame only by what follows them. Raising the event as soon as the count is
// reached would take the tail of one frame and the head of the next as a
// frame whenever a few bytes are left over (noise on the line, a late
// reader), and every frame after that too. Waiting for the line to pause
// sees the whole of what came, so the handler drops such a run and the next
// frame is taken alone.
void MSComm::checkThreshold()
{
    checkQueued_ = false;
    if (rThreshold_ <= 0 || !port_.isOpen())
        return;
    const int count = InBufferCount();
    if (count < rThreshold_)
        return;
    if (count >= ReceiveBufferSize) {
        pauseTimer_.stop();
        raiseCommEvent(comEvReceive);
        return;
    }
    if (!pauseTimer_.isActive()) {
        countAtPause_ = count;
        pauseTimer_.start();
    }
}

void MSComm::checkPause()
{
    if (rThreshold_ <= 0 || !port_.isOpen())
        return;
    const int count = InBufferCount();
    if (count < rThreshold_)
        return;
    if (count != countAtPause_ && count < ReceiveBufferSize) {
        // Still arriving.
        countAtPause_ = count;
        pauseTimer_.start();
        return;
    }
    raiseCommEvent(comEvReceive);
}

bool MSComm::lineGone() const
{
    if (!port_.isOpen())
        return false;
#if defined(Q_OS_WIN)
    return port_.error() == QSerialPort::ResourceError;
#else
    pollfd fd{int(port_.handle()), POLLIN, 0};
    if (::poll(&fd, 1, 0) < 0)
        return false;
    return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#endif
}

void MSComm::onError(QSerialPort::SerialPortError error)
{
    if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
        return;
    // A read that finds nothing (the bytes were taken a moment earlier) is
    // reported as a read error too; only a hung-up line means the port is gone.
    if (lossQueued_)
        return;
    if (!lineGone()) {
        port_.clearError();
        return;
    }
    // The port object repeats the error at full speed until it is closed;
    // close it outside its own notification.
    lossQueued_ = true;
    const int opening = openings_;
    QMetaObject::invokeMethod(this, [this, opening] { closeLostPort(opening); }, Qt::QueuedConnection);
}

void MSComm::closeLostPort(int opening)
{
    lossQueued_ = false;
    // Closed, or closed and opened again, since the loss was seen.
    if (!port_.isOpen() || opening != openings_)
        return;
    port_.close();
    port_.clearError();
    emit portLost();
}

MSComm& MSComm1()
{
    static MSComm* comm = nullptr;
    if (!comm) {
        comm = new MSComm(QCoreApplication::instance());
        if (QCoreApplication::instance())
            QObject::connect(comm, &QObject::destroyed, [] { comm = nullptr; });
    }
    return *comm;
}
