#include "meter/mscomm.h"

#include <QCoreApplication>

MSComm::MSComm(QObject* parent) : MSComm(makeSystemSerialLine(), parent) {}

MSComm::MSComm(std::unique_ptr<SerialLine> line, QObject* parent) : QObject(parent), line_(std::move(line))
{
    quietTimer_.setSingleShot(true);
    quietTimer_.setTimerType(Qt::PreciseTimer);
    quietTimer_.setInterval(QuietLineMs);
    connect(&quietTimer_, &QTimer::timeout, this, &MSComm::lineFellSilent);
    attachLine();
}

MSComm::~MSComm() = default;

void MSComm::attachLine()
{
    // Where the line sees the silences itself, frames that came while the
    // window was busy stay runs of their own.
    line_->separateRunsAfter(QuietLineMs);
    // Counted against the bytes waiting, never per signal: a line may report
    // the bytes of one frame as many arrivals, or many frames as one.
    connect(line_.get(), &SerialLine::bytesArrived, this, &MSComm::bytesArrived);
    connect(line_.get(), &SerialLine::lineLost, this, &MSComm::lineLost);
}

void MSComm::setLine(std::unique_ptr<SerialLine> line)
{
    line_->close();
    line_->disconnect(this);
    line_ = std::move(line);
    forgetRun();
    attachLine();
}

void MSComm::forgetRun()
{
    quietTimer_.stop();
    countAtLastLook_ = 0;
    runFlooded_ = false;
}

bool MSComm::setPortOpen(bool open)
{
    openError_.clear();
    forgetRun();
    if (!open) {
        line_->close();
        return true;
    }
    if (line_->isOpen()) {
        openError_ = QStringLiteral("the port is already open");
        return false;
    }
    return line_->open(portName_, &openError_);
}

void MSComm::setRThreshold(int threshold)
{
    rThreshold_ = threshold;
    // Bytes may already wait when the threshold is armed: they are a run
    // that ends when the line falls silent.
    if (threshold > 0 && InBufferCount() > 0)
        bytesArrived();
}

int MSComm::InBufferCount() const
{
    return int(line_->bytesWaiting());
}

void MSComm::setInBufferCount(int count)
{
    if (count != 0 || !line_->isOpen())
        return;
    line_->readAll();
}

QByteArray MSComm::Input()
{
    return line_->readAll();
}

void MSComm::raiseCommEvent(int kind)
{
    commEvent_ = kind;
    emit OnComm();
}

// The frames have no marker: bytes that straddle two frames are told from a
// frame only by the silence around them. So bytes are taken in runs that end
// when the line falls silent, and a run is a frame only when it is exactly
// one: a few bytes left over (noise, the tail of a frame) are dropped at the
// silence after them instead of being completed by the next frame, so every
// frame starts on an empty buffer.
void MSComm::bytesArrived()
{
    if (!line_->isOpen())
        return;
    if (InBufferCount() >= ReceiveBufferSize) {
        // A flood: what the port cannot hold is lost, so nothing up to the
        // next silence can be told apart; all of it goes.
        line_->readAll();
        runFlooded_ = true;
    }
    countAtLastLook_ = InBufferCount();
    quietTimer_.start();
}

void MSComm::lineFellSilent()
{
    if (!line_->isOpen())
        return;
    const int count = InBufferCount();
    if (count != countAtLastLook_) {
        // Bytes came whose arrival is not reported yet: still arriving.
        bytesArrived();
        return;
    }
    if (runFlooded_) {
        runFlooded_ = false;
        setInBufferCount(0);
        return;
    }
    // With no threshold the bytes wait for whoever takes them (the quiet-line
    // wait drops them).
    if (rThreshold_ <= 0 || count == 0)
        return;
    if (count < rThreshold_) {
        setInBufferCount(0);
        return;
    }
    raiseCommEvent(comEvReceive);
}

void MSComm::lineLost()
{
    forgetRun();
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
