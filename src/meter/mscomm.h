#pragma once

// MSComm1, the serial port the meter hangs on, with the members the connection
// bar and the frame handler use: port number, open and close by name, receive
// threshold, count of waiting bytes (setting 0 discards them), reading them
// all, and the OnComm event on the user-interface thread.

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

class MSComm : public QObject {
    Q_OBJECT
public:
    // CommEvent of the receive event; the other kinds are the line-state and
    // error events of the classic control (3 CTS, 4 DSR, 5 CD, 6 ring, ...).
    static constexpr int comEvReceive = 2;

    explicit MSComm(QObject* parent = nullptr);
    ~MSComm() override;

    // The port number "COMn" names; 3 until set.
    int CommPort() const { return commPort_; }
    void setCommPort(int number) { commPort_ = number; }

    // The device that PortOpen opens: "COM4", "\\.\COM12", "/dev/ttyUSB0".
    QString portName() const { return portName_; }
    void setPortName(const QString& name) { portName_ = name; }

    bool PortOpen() const { return port_.isOpen(); }
    // Opens portName at 9600 8N1 without flow control, or closes the port.
    // Answers false when the open failed; openError() then says why.
    bool setPortOpen(bool open);
    QString openError() const { return openError_; }

    // 0: no receive events. n > 0: OnComm with CommEvent 2 once at least n
    // bytes wait and the line pauses (no new byte for two byte times), or
    // the receive buffer is full.
    int RThreshold() const { return rThreshold_; }
    void setRThreshold(int threshold);

    // Bytes waiting: those already read from the driver and those still in it.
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
    void scheduleThresholdCheck();
    void checkThreshold();
    void checkPause();
    void onError(QSerialPort::SerialPortError error);
    void closeLostPort(int opening);
    bool lineGone() const;
    qint64 driverCount() const;
    void pullDriverBytes();

    QSerialPort port_;
    QTimer pauseTimer_;
    int countAtPause_ = 0;
    QString portName_ = QStringLiteral("COM3");
    QString openError_;
    int commPort_ = 3;
    int rThreshold_ = 0;
    int commEvent_ = 0;
    bool checkQueued_ = false;
    bool lossQueued_ = false;
    int openings_ = 0;
};

// The one serial port of the program, made on first use and kept until the
// application object goes.
MSComm& MSComm1();
