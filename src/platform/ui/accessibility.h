#pragma once

// What a control tells assistive technology (AT-SPI on Linux, UI Automation on
// Windows: Qt hands both the same QAccessible tree) beyond what Qt knows of
// its class, and the keyboard's share in the picture buttons.

#include <QAccessible>
#include <QRect>
#include <QString>

#include <functional>

class QAbstractButton;
class QPainter;
class QWidget;

struct AccessibleFacts {
    QAccessible::Role role = QAccessible::Client;
    // Read when a screen reader asks, never pushed at it.
    std::function<QString()> name;
    std::function<QString()> description;
    // What the widget shows now that the user moves through (UI Automation's
    // Value).
    std::function<QString()> value;
    // The press of a widget that acts as a button without being Qt's.
    std::function<void()> press;
};

// Must come before anything asks the tree about the widget (its constructor).
void describeAccessibly(QWidget* widget, AccessibleFacts facts);

// Left out of the tree: drawings, decorations and captions that another
// object already says.
void hideFromAccessibility(QWidget* widget);

// A panel whose tree holds only its shown children, without the hidden ones
// (ONLINE while OFFLINE shows) and the ones left out above.
void exposeShownChildrenOnly(QWidget* panel, QAccessible::Role role = QAccessible::Client);

// Enter and Return click the button, as Space does.
void clickOnEnter(QAbstractButton* button);

// The mark of the keyboard focus, a dotted frame inside `rect`, seen on light
// and dark pictures alike.
void drawFocusMark(QPainter& painter, const QRect& rect);

// What each bridge passes on to the screen reader decides how a change is
// said. AT-SPI (Linux) passes a description change, which Orca speaks for the
// focused object, and a notification object that shows, which it speaks
// wherever the focus is. Qt 6.4's UI Automation bridge passes neither (nor an
// alert), but raises a value change that carries a text as a UI Automation
// notification, which Narrator speaks wherever the focus is.
enum class ReaderBridge { AtSpi, UiAutomation };
// This system's bridge unless a test chose the other.
ReaderBridge readerBridge();
void chooseReaderBridge(ReaderBridge bridge);

// Says that what the widget reads has changed, for a change the user asked
// for from the keyboard: its description, and its value, the part that
// changed, which is also what Windows speaks.
void tellReadoutChanged(QWidget* widget);

// Says `message` to the user of `window`'s window (without one, the active
// or a shown window) once, wherever the focus is: news the window only shows
// in lamps or not at all. The window keeps the last message in the tree, as a
// notification object named with it.
void announce(QWidget* window, const QString& message);

// Enter, Return or Space: what a button acts on.
bool isPressKey(int key);
