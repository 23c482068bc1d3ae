#pragma once

#include "platform/serial/serialline.h"
#include "platform/serial/win32serial.h"

#include <atomic>

// The Windows program's serial line: Win32Serial's reader thread hands its
// news to the user-interface thread, where bytesArrived and lineLost are
// raised.
class Win32SerialLine : public SerialLine {
    Q_OBJECT
public:
    explicit Win32SerialLine(QObject* parent = nullptr);
    ~Win32SerialLine() override;

    bool open(const QString& name, QString* error) override;
    void close() override;
    bool isOpen() const override;
    qint64 bytesWaiting() const override;
    QByteArray readAll() override;
    bool namesPortsLikeWindows() const override { return true; }
    void separateRunsAfter(int silenceMs) override { serial_.separateRunsAfter((unsigned long)silenceMs); }

private:
    void deliverBytes();
    void deliverLoss(int opening);

    Win32Serial serial_;
    // One queued delivery at a time: arrivals while it waits are reported
    // with it.
    std::atomic<bool> bytesQueued_{false};
    // Counts the opens, so that a loss seen on an earlier opening is not
    // taken for the present one.
    std::atomic<int> openings_{0};
};
