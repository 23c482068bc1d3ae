#include "platform/ui/accessibility.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAccessibleWidget>
#include <QHash>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace {

QHash<const QObject*, AccessibleFacts>& described()
{
    static QHash<const QObject*, AccessibleFacts> facts;
    return facts;
}

QSet<const QObject*>& leftOut()
{
    static QSet<const QObject*> widgets;
    return widgets;
}

QHash<const QObject*, QAccessible::Role>& panels()
{
    static QHash<const QObject*, QAccessible::Role> widgets;
    return widgets;
}

void forgetWhenGone(QWidget* widget)
{
    QObject::connect(widget, &QObject::destroyed, [](QObject* gone) {
        described().remove(gone);
        leftOut().remove(gone);
        panels().remove(gone);
    });
}

bool inTree(const QWidget* w)
{
    return !w->isWindow() && !w->isHidden() && !leftOut().contains(w);
}

// The children a described widget or a panel shows the tree.
QList<QWidget*> shownChildren(const QWidget* parent)
{
    QList<QWidget*> list;
    for (QObject* o : parent->children())
        if (o->isWidgetType() && inTree(static_cast<QWidget*>(o)))
            list << static_cast<QWidget*>(o);
    return list;
}

class ShownChildrenWidget : public QAccessibleWidget {
public:
    ShownChildrenWidget(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}

    int childCount() const override { return int(shownChildren(widget()).size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<QWidget*> list = shownChildren(widget());
        if (index < 0 || index >= list.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(list.at(index));
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return int(shownChildren(widget()).indexOf(static_cast<QWidget*>(child->object())));
    }
};

class DescribedWidget : public ShownChildrenWidget {
public:
    DescribedWidget(QWidget* w, const AccessibleFacts& facts) : ShownChildrenWidget(w, facts.role), facts_(facts) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && facts_.name)
            return facts_.name();
        if (t == QAccessible::Description && facts_.description)
            return facts_.description();
        if (t == QAccessible::Value && facts_.value)
            return facts_.value();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (facts_.press && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& action) override
    {
        if (action == pressAction() && facts_.press && widget()->isEnabled())
            facts_.press();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    AccessibleFacts facts_;
};

QAccessibleInterface* brevantiInterface(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    auto found = described().constFind(object);
    if (found != described().cend())
        return new DescribedWidget(w, *found);
    auto panel = panels().constFind(object);
    if (panel != panels().cend())
        return new ShownChildrenWidget(w, w->isWindow() ? QAccessible::Window : *panel);
    return nullptr;
}

void installFactoryOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(brevantiInterface);
        return true;
    }();
    (void)installed;
}

class EnterClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto* button = static_cast<QAbstractButton*>(watched);
        if (button->isEnabled() && !key->isAutoRepeat())
            button->click();
        return true;
    }
};

} // namespace

void describeAccessibly(QWidget* widget, AccessibleFacts facts)
{
    installFactoryOnce();
    if (!described().contains(widget) && !leftOut().contains(widget) && !panels().contains(widget))
        forgetWhenGone(widget);
    described().insert(widget, std::move(facts));
}

void hideFromAccessibility(QWidget* widget)
{
    installFactoryOnce();
    if (!described().contains(widget) && !leftOut().contains(widget) && !panels().contains(widget))
        forgetWhenGone(widget);
    leftOut().insert(widget);
}

void exposeShownChildrenOnly(QWidget* panel, QAccessible::Role role)
{
    installFactoryOnce();
    if (!described().contains(panel) && !leftOut().contains(panel) && !panels().contains(panel))
        forgetWhenGone(panel);
    panels().insert(panel, role);
}

void clickOnEnter(QAbstractButton* button)
{
    static EnterClicks* filter = new EnterClicks(qApp);
    button->installEventFilter(filter);
}

void drawFocusMark(QPainter& painter, const QRect& rect)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    QPen dots(Qt::white, 1, Qt::DotLine);
    painter.setPen(dots);
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
}

namespace {

ReaderBridge& chosenBridge()
{
#if defined(Q_OS_WIN)
    static ReaderBridge bridge = ReaderBridge::UiAutomation;
#else
    static ReaderBridge bridge = ReaderBridge::AtSpi;
#endif
    return bridge;
}

// The notification object of a window: a pixel in its corner that draws
// nothing and takes neither the mouse nor the focus.
class Announcement : public QWidget {
public:
    Announcement(QWidget* window, const QString& first) : QWidget(window), message(first)
    {
        setObjectName(QStringLiteral("announcement"));
        setGeometry(0, 0, 1, 1);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        describeAccessibly(this, {QAccessible::Notification, [this] { return message; }, {},
                                  [this] { return message; }, {}});
    }
    QString message;
};

} // namespace

ReaderBridge readerBridge() { return chosenBridge(); }

void chooseReaderBridge(ReaderBridge bridge) { chosenBridge() = bridge; }

void tellReadoutChanged(QWidget* widget)
{
    if (!QAccessible::isActive())
        return;
    if (readerBridge() == ReaderBridge::AtSpi) {
        QAccessibleEvent event(widget, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
        return;
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    // An empty value would be said as nothing; the description says the rest.
    const QString value = iface ? iface->text(QAccessible::Value) : QString();
    if (value.isEmpty())
        return;
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}

void announce(QWidget* window, const QString& message)
{
    QWidget* top = window ? window->window() : QApplication::activeWindow();
    if (!top) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        auto shown = std::find_if(windows.cbegin(), windows.cend(), [](QWidget* w) { return w->isVisible(); });
        if (shown == windows.cend())
            return;
        top = *shown;
    }
    auto* place = top->findChild<Announcement*>(QStringLiteral("announcement"), Qt::FindDirectChildrenOnly);
    if (!place) {
        place = new Announcement(top, message);
        // Showing it is the first notification that shows.
        place->show();
        if (readerBridge() == ReaderBridge::AtSpi)
            return;
    }
    place->message = message;
    if (!QAccessible::isActive())
        return;
    if (readerBridge() == ReaderBridge::AtSpi) {
        QAccessibleEvent named(place, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
        QAccessibleEvent shows(place, QAccessible::ObjectShow);
        QAccessible::updateAccessibility(&shows);
        return;
    }
    QAccessibleValueChangeEvent event(place, message);
    QAccessible::updateAccessibility(&event);
}

bool isPressKey(int key) { return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter; }
