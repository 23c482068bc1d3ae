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

// Says that what the widget's description reads has changed, for a change
// the user asked for from the keyboard.
void tellDescriptionChanged(QWidget* widget);

// Enter, Return or Space: what a button acts on.
bool isPressKey(int key);
