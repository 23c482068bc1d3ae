#include "meter/connectform.h"

#include "display/display.h"
#include "meter/framereception.h"
#include "meter/meterlink.h"
#include "meter/mscomm.h"
#include "meter/portdiscovery.h"
#include "platform/draw/colour.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/picklist.h"
#include "platform/ui/pictures.h"
#include "platform/ui/qtbridge.h"
#include "traverse/traverse.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#ifndef _WIN32
#include <QSerialPortInfo>
#endif
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace {

ConnectForm* theConnectForm = nullptr;

constexpr int FrameThreshold = 13;

#if defined(Q_OS_WIN)
const QString FirstPortText = QStringLiteral("COM3");
#else
// Where the first USB-to-serial bridge appears.
const QString FirstPortText = QStringLiteral("/dev/ttyUSB0");
#endif

void drawBackground(QPainter& p, QSize size)
{
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0.0, QColor(0x2b, 0x4f, 0x7a));
    fill.setColorAt(0.5, QColor(0x17, 0x33, 0x56));
    fill.setColorAt(1.0, QColor(0x0c, 0x1e, 0x36));
    p.fillRect(QRect(QPoint(0, 0), size), fill);
    p.setPen(QColor(0x5d, 0x86, 0xb5));
    p.drawLine(0, 0, size.width() - 1, 0);
    p.setPen(QColor(0x05, 0x0d, 0x18));
    p.drawLine(0, size.height() - 1, size.width() - 1, size.height() - 1);
}

void drawConnButton(QPainter& p, QSize size, QColor text, bool greyed)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF face(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0.0, greyed ? QColor(0xe2, 0xe2, 0xe2) : QColor(0xff, 0xff, 0xff));
    fill.setColorAt(1.0, greyed ? QColor(0xc4, 0xc4, 0xc4) : QColor(0xcf, 0xd6, 0xde));
    p.setPen(QPen(greyed ? QColor(0x8a, 0x8a, 0x8a) : QColor(0x3a, 0x3a, 0x3a), 1));
    p.setBrush(fill);
    p.drawRoundedRect(face, 5, 5);
    QFont font = vbFont(QStringLiteral("MS Sans Serif"), 12, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    p.setFont(font);
    const QRect box(0, 0, size.width(), size.height());
    if (greyed) {
        p.setPen(Qt::white);
        p.drawText(box.translated(1, 1), Qt::AlignCenter, QStringLiteral("CONNECT"));
    }
    p.setPen(text);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("CONNECT"));
}

void drawNoEntry(QPainter& p, QSize size)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    p.setPen(QPen(QColor(0x80, 0x00, 0x00), 1.5));
    p.setBrush(QColor(0xe0, 0x10, 0x10));
    p.drawEllipse(c, 16.5, 16.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(c.x() - 11, c.y() - 3.5, 22, 7));
}

void drawArrowDisc(QPainter& p, QSize size)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    p.setPen(QPen(QColor(0xb0, 0x70, 0x00), 1.5));
    p.setBrush(QColor(0xff, 0xe0, 0x10));
    p.drawEllipse(c, 16.5, 16.5);
    QPainterPath arrow;
    arrow.moveTo(c.x() - 11, c.y() - 4);
    arrow.lineTo(c.x() + 1, c.y() - 4);
    arrow.lineTo(c.x() + 1, c.y() - 10);
    arrow.lineTo(c.x() + 12, c.y());
    arrow.lineTo(c.x() + 1, c.y() + 10);
    arrow.lineTo(c.x() + 1, c.y() + 4);
    arrow.lineTo(c.x() - 11, c.y() + 4);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0x90, 0x00, 0x00), 1));
    p.setBrush(QColor(0xe0, 0x10, 0x10));
    p.drawPath(arrow);
}

// The handheld meter: a vane wheel on its handle.
void drawMeter(QPainter& p, QSize)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(QColor(0xf0, 0xb0, 0x20));
    p.drawRoundedRect(QRectF(11.5, 16.5, 11, 13), 2, 2);
    p.setBrush(QColor(0x9f, 0xd8, 0x9f));
    p.drawRect(QRectF(13.5, 19.5, 7, 4));
    p.setBrush(QColor(0xd8, 0xd8, 0xd8));
    p.drawEllipse(QPointF(17, 9), 8.5, 8.5);
    p.setBrush(QColor(0x60, 0x60, 0x60));
    for (int blade = 0; blade < 4; ++blade) {
        p.save();
        p.translate(17, 9);
        p.rotate(45 + 90 * blade);
        p.drawEllipse(QRectF(1, -2, 6, 4));
        p.restore();
    }
}

// The PC the readings go to.
void drawComputer(QPainter& p, QSize)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
    p.setBrush(QColor(0x50, 0x58, 0x60));
    p.drawRoundedRect(QRectF(6.5, 5.5, 31, 23), 2, 2);
    QLinearGradient screen(0, 8, 0, 26);
    screen.setColorAt(0, QColor(0x9c, 0xd4, 0xff));
    screen.setColorAt(1, QColor(0x3c, 0x7c, 0xc0));
    p.setBrush(screen);
    p.drawRect(QRectF(9.5, 8.5, 25, 17));
    p.setPen(QPen(QColor(0xff, 0xe0, 0x10), 1.5));
    p.drawPolyline(QPolygonF({QPointF(11, 21), QPointF(16, 16), QPointF(21, 19), QPointF(27, 12), QPointF(33, 14)}));
    p.setPen(QPen(QColor(0x10, 0x10, 0x10), 1));
    p.setBrush(QColor(0x50, 0x58, 0x60));
    p.drawRect(QRectF(19.5, 28.5, 5, 4));
    p.drawRoundedRect(QRectF(13.5, 32.5, 17, 3), 1, 1);
}

QLabel* pictureLabel(QWidget* parent, const QRect& place, const QPixmap& picture)
{
    auto* label = new QLabel(parent);
    label->setGeometry(place);
    label->setPixmap(picture);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QLabel* stateLabel(QWidget* parent, const QString& text, VbColour colour)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(twipsRect(9960, 120, 1935, 495));
    label->setFont(vbFont(QStringLiteral("MS Sans Serif"), 18, true));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, toQColor(colour));
    label->setPalette(pal);
    label->setAutoFillBackground(false);
    return label;
}

} // namespace

QPixmap connButtonPicture(int index)
{
    const QSize size(100, 30);
    switch (index) {
    case 1:
        return drawnPicture(QStringLiteral("Conn_ImageList1/1"), size,
                            [](QPainter& p, QSize s) { drawConnButton(p, s, QColor(0x90, 0x90, 0x90), true); });
    case 2:
        return drawnPicture(QStringLiteral("Conn_ImageList1/2"), size,
                            [](QPainter& p, QSize s) { drawConnButton(p, s, QColor(0x00, 0x00, 0xff), false); });
    case 3:
        return drawnPicture(QStringLiteral("Conn_ImageList1/3"), size,
                            [](QPainter& p, QSize s) { drawConnButton(p, s, QColor(0xff, 0x00, 0xff), false); });
    default:
        return drawnPicture(QStringLiteral("Conn_ImageList1/4"), size,
                            [](QPainter& p, QSize s) { drawConnButton(p, s, QColor(0x00, 0x80, 0x00), false); });
    }
}

QPixmap linkLampPicture(int index)
{
    const QSize size(40, 41);
    if (index == 1)
        return drawnPicture(QStringLiteral("ImageList1/1"), size, drawNoEntry);
    return drawnPicture(QStringLiteral("ImageList1/2"), size, drawArrowDisc);
}

ConnectButton::ConnectButton(QWidget* parent) : QAbstractButton(parent)
{
    setAccessibleName(QStringLiteral("CONNECT"));
    setToolTip(QStringLiteral("CONNECT"));
    clickOnEnter(this);
}

void ConnectButton::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

void ConnectButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
    if (hasFocus())
        drawFocusMark(p, rect().adjusted(3, 3, -3, -3));
}

PortList::PortList(QWidget* parent) : QComboBox(parent)
{
    // A typed text is only a text: typing never closes the port.
    makePickOnlyList(this);
}

void PortList::refreshEntries()
{
    if (!entries)
        return;
    const QString shown = currentText();
    const QSignalBlocker quiet(this);
    clear();
    addItems(entries());
    setEditText(shown);
}

void PortList::showPopup()
{
    refreshEntries();
    QComboBox::showPopup();
}

void PortList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Ctrl with an arrow is the entry field's.
        if (event->modifiers() & Qt::ControlModifier)
            break;
        showPopup();
        event->accept();
        return;
    default:
        break;
    }
    QComboBox::keyPressEvent(event);
}

void PortList::wheelEvent(QWheelEvent* event) { event->ignore(); }

ConnectForm* connectForm() { return theConnectForm; }

QStringList ConnectForm::portsPresent()
{
    QStringList ports;
#if defined(Q_OS_WIN)
    // Whatever ports exist, the list offers the first sixteen, then those
    // above that the system lists, among them any further bridge.
    for (const std::string& port : windowsPortList(listedPortsInRegistry(systemRegistry())))
        ports << qs(port);
#else
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos)
        ports << info.systemLocation();
    std::sort(ports.begin(), ports.end());
#endif
    return ports;
}

QStringList ConnectForm::listEntries() const
{
    QStringList list = portsPresent();
    for (const QString& typed : typedPorts_)
        if (!list.contains(typed))
            list << typed;
    return list;
}

ConnectForm::ConnectForm(QWidget* parent) : QWidget(parent)
{
    theConnectForm = this;
#ifdef _WIN32
    // The driver may hold the open: the window's timers and repaints run
    // while it answers.
    probe = [](const std::string& name, std::string& reason) {
        return probePort(name, reason, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    };
#else
    probe = [](const std::string& name, std::string& reason) { return probePort(name, reason); };
#endif
    setObjectName(QStringLiteral("ConnectForm"));
    setGeometry(0, 0, PanelWidth, PanelHeight);

    Combo1 = new PortList(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setGeometry(twipsRect(240, 200, 1695, 315));
    Combo1->entries = [this] { return listEntries(); };
    Combo1->refreshEntries();
    Combo1->setEditText(FirstPortText);
    // Windows reads a list by its name, AT-SPI by its text; the list has no
    // caption, so AT-SPI reads the name as its description.
    Combo1->setAccessibleName(QStringLiteral("port"));
    Combo1->setAccessibleDescription(QStringLiteral("port"));

    btn_conn = new ConnectButton(this);
    btn_conn->setObjectName(QStringLiteral("btn_conn"));
    btn_conn->setGeometry(twipsRect(2040, 120, 1500, 450));
    btn_conn->setCursor(Qt::PointingHandCursor);
    btn_conn->setPicture(connButtonPicture(conn_image_index));

    Image2 = pictureLabel(this, QRect(twipsRect(3840, 75, 0, 0).topLeft(), QSize(34, 30)),
                          drawnPicture(QStringLiteral("ConnectForm/Image2"), QSize(34, 30), drawMeter));
    for (int i = 0; i < 8; ++i) {
        Image3[i] = pictureLabel(this, twipsRect(4440 + 600 * i, 0, 600, 615), linkLampPicture(1));
        Image3[i]->setObjectName(QStringLiteral("Image3_%1").arg(i));
    }
    Image1 = pictureLabel(this, QRect(twipsRect(9240, 0, 0, 0).topLeft(), QSize(44, 40)),
                          drawnPicture(QStringLiteral("ConnectForm/Image1"), QSize(44, 40), drawComputer));

    Label1[0] = stateLabel(this, QStringLiteral("OFFLINE"), VbRed);
    Label1[1] = stateLabel(this, QStringLiteral("ONLINE"), VbYellow);
    Label1[1]->hide();
    // The tree reads the state shown, never the hidden one, and leaves out the
    // pictures: the state says what the lamps show.
    exposeShownChildrenOnly(this);
    for (QLabel* picture : Image3)
        hideFromAccessibility(picture);
    hideFromAccessibility(Image1);
    hideFromAccessibility(Image2);

    Timer1 = new QTimer(this);
    Timer1->setInterval(50);
    btn_connTimer = new QTimer(this);
    btn_connTimer->setInterval(500);

    connect(btn_conn, &QAbstractButton::clicked, this, &ConnectForm::btn_conn_Click);
    connect(Combo1, &QComboBox::activated, this, &ConnectForm::Combo1_Click);
    connect(Timer1, &QTimer::timeout, this, &ConnectForm::Timer1_Timer);
    connect(btn_connTimer, &QTimer::timeout, this, &ConnectForm::btn_connTimer_Timer);
    connect(&MSComm1(), &MSComm::OnComm, this, &receiveFrame);
    connect(&MSComm1(), &MSComm::portLost, this, &ConnectForm::portLost);

    btn_connTimer->start();
}

ConnectForm::~ConnectForm()
{
    if (theConnectForm == this)
        theConnectForm = nullptr;
}

void ConnectForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, drawnPicture(QStringLiteral("ConnectForm/background"), QSize(PanelWidth, PanelHeight),
                                    drawBackground));
}

void ConnectForm::showLamps(int picture)
{
    const QPixmap lamp = linkLampPicture(picture);
    for (QLabel* image : Image3)
        image->setPixmap(lamp);
}

namespace {
// The name CONNECT and the automatic connection open the port text names
// under, CommPort set from it first.
QString nameToOpen(const QString& text)
{
    MSComm& comm = MSComm1();
    return qs(portNameToOpen(ss(text), comm.CommPort(), comm.line().namesPortsLikeWindows()));
}
} // namespace

void ConnectForm::connectFoundPort(const QString& name)
{
    MSComm& comm = MSComm1();
    if (auto number = portNumberFromText(ss(name)))
        comm.setCommPort(*number);
    Combo1->setEditText(name);
    comm.setPortName(nameToOpen(name));
    // The found port cannot be opened (gone again, held by another program):
    // stay disconnected with its name in the list, so a click retries it.
    if (!comm.setPortOpen(true))
        return;
    openedName_ = name;
    greyConnect();
    startFrameSync();
}

void ConnectForm::btn_conn_Click()
{
    MSComm& comm = MSComm1();
    QString text = Combo1->currentText();
    if (auto number = portNumberFromText(ss(text)))
        comm.setCommPort(*number);
    text = nameToOpen(text);
    // Why the port cannot be had, shown under "port error!".
    std::string reason;
    if (comm.PortOpen())
        reason = "the port is already open";
    else if (probe(ss(text), reason)) {
        // The port opened is the one just probed, whatever CommPort holds.
        comm.setPortName(text);
        if (comm.setPortOpen(true)) {
            // A COM port stays in the list under its plain name.
            const auto number = portNumberFromText(ss(Combo1->currentText()));
            const QString typed = number ? QStringLiteral("COM%1").arg(*number) : Combo1->currentText();
            if (!typedPorts_.contains(typed) && !portsPresent().contains(typed))
                typedPorts_ << typed;
            openedName_ = typed;
            greyConnect();
            startFrameSync();
            return;
        }
        reason = ss(text + QStringLiteral(": ") + comm.openError());
    }
    dialogs().message(QStringLiteral("port error!\n") + qs(reason));
}

void ConnectForm::Combo1_Click()
{
    // While disconnected a choice only changes the text; the next click of
    // the button uses it.
    if (!MSComm1().PortOpen())
        return;
    goDisconnected();
    announce(this, QStringLiteral("Disconnected from %1: logging stopped.").arg(openedName_));
}

void ConnectForm::greyConnect()
{
    btn_connTimer->stop();
    // A disabled button's focus would go on to the next control in the Tab
    // order, in another panel; the port list is where the user goes next.
    if (btn_conn->hasFocus())
        Combo1->setFocus(Qt::OtherFocusReason);
    btn_conn->setEnabled(false);
    btn_conn->setPicture(connButtonPicture(1));
}

void ConnectForm::portLost()
{
    goDisconnected();
    // The lamps alone would leave a screen-reader user measuring on while
    // nothing is logged.
    announce(this, QStringLiteral("Connection to %1 lost: logging stopped.").arg(openedName_));
}

void ConnectForm::goDisconnected()
{
    traverseMeterLost();
    MSComm& comm = MSComm1();
    comm.setPortOpen(false);
    comm.setRThreshold(0);
    // Nothing can arrive on a closed port, so no quiet line is waited for.
    Timer1->stop();
    btn_connTimer->start();
    btn_conn->setEnabled(true);
    showLamps(1);
    Label1[0]->show();
    Label1[1]->hide();
    showOfflineState();
}

void ConnectForm::startFrameSync()
{
    MSComm1().setRThreshold(0);
    Timer1->start();
}

void ConnectForm::Timer1_Timer()
{
    MSComm& comm = MSComm1();
    // The data log restarts the wait after its commands whether or not a
    // port is open; a closed port is no quiet line.
    if (!comm.PortOpen()) {
        Timer1->stop();
        return;
    }
    if (comm.InBufferCount() >= 1) {
        comm.setInBufferCount(0);
        return;
    }
    comm.setRThreshold(FrameThreshold);
    Timer1->stop();
    // The wait after a save or a print ends online again: nothing new to say.
    if (Label1[1]->isHidden())
        announce(this, QStringLiteral("Connected to %1: logging.").arg(openedName_));
    Label1[0]->hide();
    Label1[1]->show();
    showOnlineState();
    showLamps(2);
}

void ConnectForm::btn_connTimer_Timer()
{
    if (conn_image_index == 4)
        conn_image_index = 1;
    conn_image_index += 1;
    btn_conn->setPicture(connButtonPicture(conn_image_index));
}

void startFrameSync()
{
    if (ConnectForm* form = connectForm())
        form->startFrameSync();
    else
        MSComm1().setRThreshold(0);
}

void connectAtStartup(const std::string& sysfsRoot)
{
    ConnectForm* form = connectForm();
    if (!form)
        return;
#ifdef _WIN32
    // Windows keeps the bridge's port in the registry, not in a tree.
    (void)sysfsRoot;
    const auto name = findBridgePort();
#else
    const auto name = findBridgePort(sysfsRoot);
#endif
    if (!name)
        return;
    form->connectFoundPort(qs(*name));
}
