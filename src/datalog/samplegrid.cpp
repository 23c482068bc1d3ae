#include "datalog/samplegrid.h"

#include "datalog/samplegridmodel.h"
#include "platform/ui/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>

#include <QPainter>
#include <QPointer>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// A new row changes the scroll range with every sample, yet the slider moves
// by a pixel only every few hundred rows; the bar is painted again only when
// what it shows has changed.
class GridScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void sliderChange(SliderChange change) override
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const Look now{style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                       value() == minimum(), value() == maximum()};
        if (change == SliderRangeChange && now == shown_)
            return;
        shown_ = now;
        QScrollBar::sliderChange(change);
    }

private:
    struct Look {
        QRect slider;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look&) const = default;
    };
    Look shown_;
};

class SampleGridAccessible;

// One cell of the grid for assistive technology; row -1 is a heading.
class GridCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    GridCellAccessible(SampleGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

    bool isValid() const override
    {
        return grid_ && row_ >= -1 && row_ < grid_->model()->sampleRows() && column_ >= 0
            && column_ < SampleGrid::Columns;
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name && t != QAccessible::Value)
            return {};
        return isValid() ? grid_->model()->cellText(row_ + 1, column_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = grid_->cellRect(row_, column_);
        return QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.readOnly = true;
        const QRect r = grid_->cellRect(row_, column_);
        s.invisible = !grid_->viewport()->rect().intersects(r);
        s.offscreen = s.invisible;
        if (row_ >= 0) {
            s.selectable = true;
            s.focusable = true;
            const QModelIndex current = grid_->currentIndex();
            s.selected = current.isValid() && current.row() == row_;
            s.focused = s.selected && current.column() == column_ && grid_->hasFocus();
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    bool isSelected() const override { return state().selected; }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<SampleGrid> grid_;
    int row_;
    int column_;
};

// The grid as a table: its five headings, then the sample rows, newest first.
// Cells are made when asked for and kept until the rows move.
class SampleGridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit SampleGridAccessible(SampleGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
    ~SampleGridAccessible() override { forgetCells(); }

    SampleGrid* grid() const { return static_cast<SampleGrid*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    int childCount() const override { return (rowCount() + 1) * SampleGrid::Columns; }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        return cell(index / SampleGrid::Columns - 1, index % SampleGrid::Columns);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child || child->role() == QAccessible::Client || !child->parent())
            return -1;
        auto* c = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
        if (!c)
            return -1;
        return (c->rowIndex() + 1) * SampleGrid::Columns + c->columnIndex();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint p = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        for (int row = -1; row < rowCount(); ++row) {
            const QRect r = grid()->cellRect(row, 0);
            if (r.bottom() < p.y() || r.top() > p.y())
                continue;
            for (int c = 0; c < SampleGrid::Columns; ++c)
                if (grid()->cellRect(row, c).contains(p))
                    return cell(row, c);
            return nullptr;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = grid()->currentIndex();
        if (!grid()->hasFocus() || !current.isValid() || current.row() >= rowCount())
            return nullptr;
        return cell(current.row(), current.column());
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= SampleGrid::Columns)
            return nullptr;
        return cell(row, column);
    }
    int selectedCellCount() const override { return selectedRowCount() * SampleGrid::Columns; }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (int row : selectedRows())
            for (int c = 0; c < SampleGrid::Columns; ++c)
                cells << cell(row, c);
        return cells;
    }
    QString columnDescription(int column) const override
    {
        return column >= 0 && column < SampleGrid::Columns ? SampleGridModel::Headings[column] : QString();
    }
    int columnCount() const override { return SampleGrid::Columns; }
    int rowCount() const override { return grid()->model()->sampleRows(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    QString rowDescription(int) const override { return {}; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const QModelIndex current = grid()->currentIndex();
        if (current.isValid() && current.row() < rowCount())
            return {current.row()};
        return {};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return selectedRows().contains(row); }
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override { forgetCells(); }

    QAccessibleInterface* cell(int row, int column) const
    {
        if (generation_ != grid()->rowsGeneration()) {
            forgetCells();
            generation_ = grid()->rowsGeneration();
        }
        const int key = (row + 1) * SampleGrid::Columns + column;
        auto found = cells_.constFind(key);
        if (found != cells_.cend())
            return QAccessible::accessibleInterface(*found);
        auto* made = new GridCellAccessible(grid(), row, column);
        cells_.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

private:
    void forgetCells() const
    {
        for (QAccessible::Id id : std::as_const(cells_))
            QAccessible::deleteAccessibleInterface(id);
        cells_.clear();
    }

    mutable QHash<int, QAccessible::Id> cells_;
    mutable int generation_ = -1;
};

QList<QAccessibleInterface*> GridCellAccessible::columnHeaderCells() const
{
    if (!grid_ || row_ < 0)
        return {};
    auto* table = static_cast<SampleGridAccessible*>(QAccessible::queryAccessibleInterface(grid_.data()));
    return {table->cell(-1, column_)};
}

QAccessibleInterface* sampleGridInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("SampleGrid") && object && object->isWidgetType())
        return new SampleGridAccessible(static_cast<SampleGrid*>(object));
    return nullptr;
}

} // namespace

SampleGrid::SampleGrid(SampleGridModel* model, QWidget* parent) : QAbstractScrollArea(parent), model_(model)
{
    static const bool tableForAssistiveTechnology = [] {
        QAccessible::installFactory(sampleGridInterface);
        return true;
    }();
    (void)tableForAssistiveTechnology;
    widths_.fill(100);
    viewport()->setFocusPolicy(Qt::NoFocus);
    // Tab reaches it; a click leaves the focus where it was, as before. (After
    // the viewport's: its policy goes on to the grid, its focus proxy.)
    setFocusPolicy(Qt::TabFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new GridScrollBar(Qt::Vertical, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(RowHeight);

    connect(model_, &QAbstractItemModel::rowsInserted, this, &SampleGrid::rowsInsertedAt);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &SampleGrid::rowsChanged);
    connect(model_, &QAbstractItemModel::modelReset, this, &SampleGrid::rowsChanged);
    connect(model_, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
    updateScrollRange();
}

void SampleGrid::setColumnWidth(int column, int width)
{
    if (column < 0 || column >= Columns)
        return;
    widths_[std::size_t(column)] = std::max(0, width);
    laidOut_[std::size_t(column)].clear();
    viewport()->update();
}

int SampleGrid::columnWidth(int column) const
{
    return column >= 0 && column < Columns ? widths_[std::size_t(column)] : 0;
}

void SampleGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        for (auto& texts : laidOut_)
            texts.clear();
    QAbstractScrollArea::changeEvent(event);
}

const QStaticText& SampleGrid::laidOut(int column, const QString& text)
{
    QHash<QString, QStaticText>& texts = laidOut_[std::size_t(column)];
    auto found = texts.constFind(text);
    if (found != texts.cend())
        return *found;
    // Bounded: a long log shows ever new numbers and times.
    if (texts.size() >= 4096)
        texts.clear();
    const QFontMetrics metrics(font());
    const int room = columnWidth(column) - 1 - 2 * textMargin();
    QStaticText laid(metrics.elidedText(text, Qt::ElideRight, room));
    laid.setTextFormat(Qt::PlainText);
    laid.prepare(QTransform(), font());
    return *texts.insert(text, laid);
}

int SampleGrid::textMargin() const
{
    return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
}

int SampleGrid::bodyRows() const { return model_->sampleRows() + 1; }

void SampleGrid::newestRowAdded()
{
    if (!placedByUser_ || !current_.isValid())
        current_ = model_->index(0, Columns - 1);
}

void SampleGrid::rowsChanged()
{
    ++generation_;
    if (model_->sampleRows() == 0)
        placedByUser_ = false;
    updateScrollRange();
    viewport()->update();
}

void SampleGrid::rowsInsertedAt(const QModelIndex& parent, int first, int last)
{
    ++generation_;
    updateScrollRange();
    const int body = viewport()->height() - HeaderHeight;
    const int shift = (last - first + 1) * RowHeight;
    // Rows on top push everything in sight down: what is already painted
    // moves along and only the strip that opens above it is painted anew.
    // The focus mark stays on the current cell, so it is painted afresh.
    if (!parent.isValid() && first == 0 && shift < body && !hasFocus())
        viewport()->scroll(0, shift, QRect(0, HeaderHeight, viewport()->width(), body));
    else
        viewport()->update();
}

void SampleGrid::updateScrollRange()
{
    const int bodyHeight = std::max(0, viewport()->height() - HeaderHeight);
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(std::max(RowHeight, bodyHeight));
    bar->setRange(0, std::max(0, bodyRows() * RowHeight - bodyHeight));
}

void SampleGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void SampleGrid::scrollContentsBy(int, int) { viewport()->update(); }

QRect SampleGrid::cellRect(int row, int column) const
{
    int x = 0;
    for (int c = 0; c < column && c < Columns; ++c)
        x += widths_[std::size_t(c)];
    const int w = column >= 0 && column < Columns ? widths_[std::size_t(column)] : 0;
    if (row < 0)
        return QRect(x, 0, w, HeaderHeight);
    return QRect(x, HeaderHeight + row * RowHeight - verticalScrollBar()->value(), w, RowHeight);
}

void SampleGrid::keyPressEvent(QKeyEvent* event)
{
    const int rows = model_->sampleRows();
    const int key = event->key();
    const bool moves = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown
                    || key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Left || key == Qt::Key_Right;
    if (!moves || rows == 0 || event->modifiers() & ~(Qt::KeypadModifier | Qt::ControlModifier)) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const QModelIndex current = current_;
    int column = current.isValid() ? current.column() : 0;
    int row = current.isValid() && current.row() < rows ? current.row() : -1;
    const int page = std::max(1, (viewport()->height() - HeaderHeight) / RowHeight - 1);
    switch (key) {
    case Qt::Key_Up: row = std::max(0, row - 1); break;
    case Qt::Key_Down: row = std::min(rows - 1, row + 1); break;
    case Qt::Key_PageUp: row = std::max(0, row - page); break;
    case Qt::Key_PageDown: row = std::min(rows - 1, row + page); break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = rows - 1; break;
    case Qt::Key_Left: row = std::max(0, row); column = std::max(0, column - 1); break;
    default: row = std::max(0, row); column = std::min(Columns - 1, column + 1); break;
    }
    current_ = model_->index(row, column);
    placedByUser_ = true;
    // The row in sight, whole.
    QScrollBar* bar = verticalScrollBar();
    const int body = viewport()->height() - HeaderHeight;
    const int top = row * RowHeight;
    if (top < bar->value())
        bar->setValue(top);
    else if (top + RowHeight > bar->value() + body)
        bar->setValue(top + RowHeight - body);
    viewport()->update();
    if (QAccessible::isActive())
        if (QAccessibleInterface* table = QAccessible::queryAccessibleInterface(this))
            if (QAccessibleInterface* cell = table->tableInterface()->cellAt(row, column)) {
                QAccessibleEvent focus(cell, QAccessible::Focus);
                QAccessible::updateAccessibility(&focus);
            }
}

void SampleGrid::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void SampleGrid::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void SampleGrid::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    p.setFont(font());
    const QRect area = viewport()->rect();
    const QPalette& pal = palette();
    const QFontMetrics metrics(font());
    const int margin = textMargin();
    // Centred in the cell, a spare half pixel going above the text.
    const int textTop = (RowHeight - metrics.ascent() - metrics.descent()) / 2;
    QStyleOption gridOption;
    gridOption.initFrom(this);
    const QColor gridColour =
        QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &gridOption, this)));

    int right = 0;
    for (int w : widths_)
        right += w;

    // The rows in sight below the heading row, from the scroll position alone.
    const int offset = verticalScrollBar()->value();
    const int rows = bodyRows();
    const int bodyTop = HeaderHeight;
    const int paintTop = std::max(bodyTop, event->rect().top());
    const int first = (offset + paintTop - bodyTop) / RowHeight;
    const int bottom = std::min(area.bottom(), event->rect().bottom());
    const int last = std::min(rows - 1, (offset + bottom - bodyTop) / RowHeight);

    p.save();
    p.setClipRect(QRect(0, bodyTop, area.width(), std::max(0, area.height() - bodyTop)));
    int bodyBottom = bodyTop;
    for (int r = first; r <= last; ++r) {
        const int y = bodyTop + r * RowHeight - offset;
        p.setPen(pal.color(QPalette::Text));
        int x = 0;
        for (int c = 0; c < Columns; ++c) {
            const int w = widths_[std::size_t(c)];
            const QRect cell(x, y, w - 1, RowHeight - 1);
            if (c == 0)
                p.fillRect(cell, pal.color(QPalette::Button));
            const QString text = model_->cellText(r + 1, c);
            if (!text.isEmpty())
                p.drawStaticText(QPointF(x + margin, y + textTop), laidOut(c, text));
            x += w;
        }
        bodyBottom = y + RowHeight;
    }
    lastPainted_ = first <= last ? std::pair{first + 1, last + 1} : std::pair{0, -1};

    // Grid lines at the right and bottom edge of every cell drawn.
    if (first <= last) {
        p.setPen(gridColour);
        const int top = bodyTop + first * RowHeight - offset;
        for (int y = top + RowHeight - 1; y < bodyBottom; y += RowHeight)
            p.drawLine(0, y, right - 1, y);
        int x = 0;
        for (int w : widths_) {
            x += w;
            p.drawLine(x - 1, top, x - 1, bodyBottom - 1);
        }
    }
    // The focus mark on the current cell, only while the grid has the focus:
    // Left and Right move it along the row.
    if (hasFocus() && current_.isValid() && current_.row() < model_->sampleRows())
        drawFocusMark(p, cellRect(current_.row(), current_.column()));
    p.restore();

    // The heading row stays on top whatever the scroll position.
    if (event->rect().top() >= HeaderHeight)
        return;
    QStyleOptionHeader heading;
    heading.initFrom(this);
    heading.state |= QStyle::State_Horizontal | QStyle::State_Raised;
    heading.orientation = Qt::Horizontal;
    heading.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int x = 0;
    for (int c = 0; c < Columns; ++c) {
        const int w = widths_[std::size_t(c)];
        heading.rect = QRect(x, 0, w, HeaderHeight);
        heading.section = c;
        heading.text = SampleGridModel::Headings[c];
        heading.position = c == 0 ? QStyleOptionHeader::Beginning
                         : c == Columns - 1 ? QStyleOptionHeader::End
                                            : QStyleOptionHeader::Middle;
        p.save();
        style()->drawControl(QStyle::CE_Header, &heading, &p, this);
        p.restore();
        x += w;
    }
    // Past the last heading the heading row is a plain button face.
    if (x < area.width())
        p.fillRect(QRect(x, 0, area.width() - x, HeaderHeight), pal.color(QPalette::Button));
}
