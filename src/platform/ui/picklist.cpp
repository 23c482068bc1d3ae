#include "platform/ui/picklist.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {
// Qt takes Enter on an editable list for a pick when the text matches an
// entry; here only a choice from the list is one.
class SwallowEnter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Qt also raises a pick when editing ends (focus leaves the list) on a text
// that matches an entry other than the current one. Keeping the current entry
// on the text's entry whenever the text changes, typed or set from code,
// leaves nothing for that rule to pick.
void followTextWithCurrentEntry(QComboBox* list)
{
    const int index = list->findText(list->lineEdit()->text(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (index < 0 || index == list->currentIndex())
        return;
    const QSignalBlocker quiet(list);
    const int cursor = list->lineEdit()->cursorPosition();
    list->setCurrentIndex(index);
    list->lineEdit()->setCursorPosition(cursor);
}
} // namespace

void makePickOnlyList(QComboBox* list)
{
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setCompleter(nullptr);
    auto* filter = new SwallowEnter(list);
    list->installEventFilter(filter);
    list->lineEdit()->installEventFilter(filter);
    QObject::connect(list->lineEdit(), &QLineEdit::textChanged, list, [list] { followTextWithCurrentEntry(list); });
}
