#pragma once

#include "platform/serial/serialline.h"

#include <QSerialPort>

// The line over Qt's serial port, as used on Linux.
class QtSerialLine : public SerialLine {
    Q_OBJECT
public:
    explicit QtSerialLine(QObject* parent = nullptr);
    ~QtSerialLine() override;

    bool open(const QString& name, QString* error) override;
    void close() override;
    bool isOpen() const override { return port_.isOpen(); }
    qint64 bytesWaiting() const override;
    QByteArray readAll() override;

private:
    qint64 driverCount() const;
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    bool lineGone() const;
    void closeLostLine(int opening);

    QSerialPort port_;
    bool pulling_ = false;
    bool lossQueued_ = false;
    int openings_ = 0;
};
