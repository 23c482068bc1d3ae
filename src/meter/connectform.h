#pragma once

// ConnectForm, the connection bar at the top of the main window: the port
// list, the connect button, the link lamps and the OFFLINE / ONLINE
// indicator, and the wait for a quiet line before frames are accepted.

#include <QAbstractButton>
#include <QComboBox>
#include <QPixmap>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QTimer;

// A button that shows one picture and nothing else.
class ConnectButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ConnectButton(QWidget* parent = nullptr);
    void setPicture(const QPixmap& picture);
    QPixmap picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
};

// An editable port list that renews its entries each time it opens.
class PortList : public QComboBox {
    Q_OBJECT
public:
    explicit PortList(QWidget* parent = nullptr);
    std::function<QStringList()> entries;
    // Puts the entries in, keeping the text shown.
    void refreshEntries();
    void showPopup() override;

protected:
    // Qt makes the arrow keys and the wheel over the closed list a choice,
    // which disconnects a connected meter; here the arrows open the list
    // and the wheel passes over it.
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

class ConnectForm : public QWidget {
    Q_OBJECT
public:
    explicit ConnectForm(QWidget* parent = nullptr);
    ~ConnectForm() override;

    static constexpr int PanelWidth = 938;
    static constexpr int PanelHeight = 40;

    PortList* Combo1;
    ConnectButton* btn_conn;
    QTimer* btn_connTimer;
    QLabel* Image3[8];
    QLabel* Label1[2];
    QLabel* Image1;
    QLabel* Image2;
    QTimer* Timer1;

    // The Conn_ImageList1 picture the blinking put on btn_conn last.
    int conn_image_index = 2;

    // What the automatic connection does once the bridge's port is known.
    void connectFoundPort(const QString& name);
    void startFrameSync();

    void btn_conn_Click();
    // An entry chosen from the list.
    void Combo1_Click();
    void Timer1_Timer();
    void btn_connTimer_Timer();

    // The ports present, as the list shows them when it opens.
    static QStringList portsPresent();

    // The probe CONNECT makes before it opens: probePort, unless a test
    // stands in for the system's devices.
    std::function<bool(const std::string& name, std::string& reason)> probe;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void goDisconnected();
    // The port is open: CONNECT greys out and stops blinking.
    void greyConnect();
    // The meter's line gone while open (unplugged, the bridge removed).
    void portLost();
    void showLamps(int picture);
    QStringList listEntries() const;

    // Ports typed by hand and opened; they stay in the list.
    QStringList typedPorts_;
    // The open port as the list showed it, for what the screen reader says.
    QString openedName_;
};

// The connection bar while it exists, or nullptr.
ConnectForm* connectForm();

// Conn_ImageList1: 1 CONNECT greyed, 2 blue, 3 magenta, 4 green (100 x 30).
QPixmap connButtonPicture(int index);
// ImageList1: 1 no link (red no-entry sign), 2 link up (red arrow on a
// yellow disc), 40 x 41.
QPixmap linkLampPicture(int index);
