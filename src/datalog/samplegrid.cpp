#include "datalog/samplegrid.h"

#include "datalog/samplegridmodel.h"

#include <QPainter>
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

} // namespace

SampleGrid::SampleGrid(SampleGridModel* model, QWidget* parent) : QAbstractScrollArea(parent), model_(model)
{
    widths_.fill(100);
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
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

void SampleGrid::rowsChanged()
{
    updateScrollRange();
    viewport()->update();
}

void SampleGrid::rowsInsertedAt(const QModelIndex& parent, int first, int last)
{
    updateScrollRange();
    const int body = viewport()->height() - HeaderHeight;
    const int shift = (last - first + 1) * RowHeight;
    // Rows on top push everything in sight down: what is already painted
    // moves along and only the strip that opens above it is painted anew.
    if (!parent.isValid() && first == 0 && shift < body)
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
