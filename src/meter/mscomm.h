#pragma once

// MSComm1, the serial port the meter hangs on, with the members the connection
// bar and the frame handler use: port number, open and close by name, receive
// threshold, count of waiting bytes (setting 0 discards them), reading them
// all, and the OnComm event on the user-interface thread.
//
// The bytes come from a SerialLine (the system's, or one a test hands over);
// where a frame begins and ends is decided here, and only here.

#include "platform/serial/serialline.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class MSComm : public QObject {
    Q_OBJECT
public:
    // CommEvent of the receive event; the other kinds are the line-state and
    // error events of the classic control (3 CTS, 4 DSR, 5 CD, 6 ring, ...).
    static constexpr int comEvReceive = 2;
    // How long the line must stay silent for the bytes before to count as one
    // run. A frame's 13 bytes take 13.5 ms at 9600 bit/s, and a bridge under
    // load may hand them over in pieces with pauses of up to 10 ms inside the
    // frame; the meter pauses far longer between frames. 25 ms is more than
    // twice the longest pause inside a frame, so late pieces and a busy event
    // loop do not cut a frame in two, and half of the 50 ms tick with which
    // the quiet-line wait finds the line quiet before frames are taken.
    static constexpr int QuietLineMs = 25;
    // What the port holds at most; a run that outgrows it is a flood.
    static constexpr int ReceiveBufferSize = 1024;

    // On the system's serial line.
    explicit MSComm(QObject* parent = nullptr);
    explicit MSComm(std::unique_ptr<SerialLine> line, QObject* parent = nullptr);
    ~MSComm() override;

    // Puts another line in place of the present one, which is closed.
    void setLine(std::unique_ptr<SerialLine> line);
    SerialLine& line() { return *line_; }

    // The port number "COMn" names; 3 until set.
    int CommPort() const { return commPort_; }
    void setCommPort(int number) { commPort_ = number; }

    // The device that PortOpen opens: "COM4", "\\.\COM12", "/dev/ttyUSB0".
    QString portName() const { return portName_; }
    void setPortName(const QString& name) { portName_ = name; }

    bool PortOpen() const { return line_->isOpen(); }
    // Opens portName at 9600 8N1 without flow control, or closes the port.
    // Answers false when the open failed; openError() then says why.
    bool setPortOpen(bool open);
    QString openError() const { return openError_; }

    // 0: no receive events. n > 0: the bytes are taken in runs, a run being
    // what arrives until the line has been silent for QuietLineMs. A run of
    // fewer than n bytes is dropped when the line falls silent, so the next
    // run starts on an empty buffer; a run of n or more raises OnComm with
    // CommEvent 2 once the line is silent; a run that outgrows the receive
    // buffer is dropped, and so is everything up to the next silence.
    int RThreshold() const { return rThreshold_; }
    void setRThreshold(int threshold);

    // Bytes waiting: those the line has read and those still in its driver.
    int InBufferCount() const;
    // Only 0 does anything: everything waiting is read and dropped.
    void setInBufferCount(int count);

    // Every waiting byte, first received first.
    QByteArray Input();

    // The kind of the event being handled.
    int CommEvent() const { return commEvent_; }
    // Delivers an event of the given kind to the OnComm handlers.
    void raiseCommEvent(int kind);

signals:
    void OnComm();
    // The port went away while open (bridge unplugged, the other side of a
    // pseudo-terminal closed); it has been closed already.
    void portLost();

private:
    void attachLine();
    void bytesArrived();
    void lineFellSilent();
    void lineLost();
    void forgetRun();

    std::unique_ptr<SerialLine> line_;
    QTimer quietTimer_;
    int countAtLastLook_ = 0;
    bool runFlooded_ = false;
    QString portName_ = QStringLiteral("COM3");
    QString openError_;
    int commPort_ = 3;
    int rThreshold_ = 0;
    int commEvent_ = 0;
};

// The one serial port of the program, made on first use and kept until the
// application object goes.
MSComm& MSComm1();
