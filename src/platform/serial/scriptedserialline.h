#pragma once

#include "platform/serial/serialline.h"

#include <QList>
#include <QTimer>

#include <chrono>

// A line that tests drive: bytes arrive when the test says so, alone or as a
// script of pieces with chosen pauses between them, played by the event loop
// with precise timers; no device is involved.
class ScriptedSerialLine : public SerialLine {
    Q_OBJECT
public:
    struct Piece {
        QByteArray bytes;
        std::chrono::milliseconds pauseAfter{0};
    };

    explicit ScriptedSerialLine(QObject* parent = nullptr);

    bool open(const QString& name, QString* error) override;
    void close() override;
    bool isOpen() const override { return open_; }
    qint64 bytesWaiting() const override { return open_ ? waiting_.size() : 0; }
    QByteArray readAll() override;

    // The next open fails with this reason (empty: opens succeed).
    void failOpenWith(const QString& reason) { openFailure_ = reason; }
    // The name the last open was asked for, whether it opened or not.
    QString openedName() const { return name_; }
    // Names ports as Windows does, on a system where COM1 to COM255 exist:
    // see windowsOpens.
    void nameLikeWindows(bool on) { windowsNames_ = on; }
    // Whether Windows opens a port of that name, why not in *why: a port
    // above COM9 only under its device-namespace name ("\\.\COM10"), in
    // any case, and no name whose prefix is doubled. True for any name
    // unless the line names ports like Windows.
    bool windowsOpens(const QString& name, QString* why = nullptr) const;
    bool namesPortsLikeWindows() const override { return windowsNames_; }

    // Bytes arrive now and are reported at once. Nothing arrives while closed.
    void arrive(const QByteArray& bytes);
    // Bytes that have arrived but whose arrival is not reported yet, as a
    // driver holds them before the line has looked.
    void arriveUnreported(const QByteArray& bytes);
    // Plays the pieces from the event loop: the first at once, each next
    // one after the previous piece's pause.
    void play(const QList<Piece>& script);
    bool playing() const { return !script_.isEmpty() || next_.isActive(); }
    // The device goes away: the line closes and says so.
    void unplug();

private:
    void playNext();

    bool open_ = false;
    bool windowsNames_ = false;
    QString name_;
    QString openFailure_;
    QByteArray waiting_;
    QList<Piece> script_;
    QTimer next_;
};
