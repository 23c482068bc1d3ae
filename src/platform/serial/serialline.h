#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// A serial line the meter's bytes arrive on: opened by name at 9600 bit/s, 8 data bits, no
// parity, 1 stop bit, no flow control; only ever read. QSerialPort on Linux, Win32 on Windows,
// a scripted one in tests.
//
// The line only moves bytes. Where one frame ends and the next begins (the receive threshold,
// the quiet line, dropping partial runs and floods) is decided once, by MSComm, from
// bytesWaiting() and the moments bytesArrived() is seen.
class SerialLine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False with a reason from the system in *error when the device cannot be opened.
    virtual bool open(const QString& name, QString* error) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Every byte the line holds: what it has read already and what still waits in the driver.
    // 0 while closed.
    virtual qint64 bytesWaiting() const = 0;
    // Takes every waiting byte, first received first. Empty while closed.
    virtual QByteArray readAll() = 0;
    // Bytes that come after the line has been silent for silenceMs begin a
    // run of their own: a line that reads off the window's thread, and so
    // sees when the bytes come whatever the window does, shows such runs
    // one at a time (bytesWaiting() and readAll() go no further than the
    // first, the next is reported as new bytes once it has been taken). A
    // line read on the window's thread sees no silence the window missed,
    // and ignores this.
    virtual void separateRunsAfter(int silenceMs) { (void)silenceMs; }
    // Whether the system names ports as Windows does: "COM1" to "COM255",
    // those above COM9 opened only under their device-namespace name
    // ("\\.\COM12").
    virtual bool namesPortsLikeWindows() const { return false; }
signals:
    // On the user-interface thread, after new bytes became waiting (several arrivals may be
    // reported once). Whatever arrives and however fast, the line keeps reporting: a line that
    // stopped reporting while open would leave the program waiting for ever.
    void bytesArrived();
    // The device went away while open (bridge unplugged); the line is closed already.
    void lineLost();
};

// The system's line: QSerialPort on Linux, Win32 on Windows.
std::unique_ptr<SerialLine> makeSystemSerialLine(QObject* parent = nullptr);
