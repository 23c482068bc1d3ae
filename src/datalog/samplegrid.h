#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPersistentModelIndex>
#include <QStaticText>

#include <array>

class SampleGridModel;

// The sample grid of the data log: a fixed heading row on top, a fixed number
// column, grid lines, read only. It paints only the rows in sight, straight
// from the model, and its scroll range follows from the row count alone, so a
// new row costs the same with 50000 rows in the grid as with ten.
class SampleGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit SampleGrid(SampleGridModel* model, QWidget* parent = nullptr);

    // The pitch the rows had in the item view this grid replaces.
    static constexpr int RowHeight = 19;
    static constexpr int HeaderHeight = 19;
    static constexpr int Columns = 5;

    SampleGridModel* model() const { return model_; }

    void setColumnWidth(int column, int width);
    int columnWidth(int column) const;

    // A remembered cell; making a cell current never scrolls the grid. The
    // arrow keys move it by row and by column once Tab has given the grid the
    // focus, and the grid scrolls to show it then.
    QModelIndex currentIndex() const { return current_; }
    void setCurrentIndex(const QModelIndex& index) { current_ = index; }
    // A new row on top: the current cell is the new row's time until the user
    // moves it; from then on it stays on the user's sample, pushed down with
    // it, until the grid is emptied.
    void newestRowAdded();

    // Counts the changes of the rows, so that what assistive technology was
    // told of the cells is renewed when they have moved.
    int rowsGeneration() const { return generation_; }
    // A cell's place in the viewport; row -1 is the heading row.
    QRect cellRect(int row, int column) const;

    // The grid rows (1 is the top sample row) the last paint drew, first and
    // last; {0, -1} when it drew none.
    std::pair<int, int> lastPaintedRows() const { return lastPainted_; }

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The sample rows and the empty row below them.
    int bodyRows() const;
    int textMargin() const;
    void rowsChanged();
    void rowsInsertedAt(const QModelIndex& parent, int first, int last);
    void updateScrollRange();
    // A cell text laid out once, cut to its column; the rows in sight mostly
    // show texts painted before, and laying a text out costs far more than
    // drawing it.
    const QStaticText& laidOut(int column, const QString& text);

    SampleGridModel* model_;
    std::array<int, Columns> widths_{};
    QPersistentModelIndex current_;
    bool placedByUser_ = false;
    std::pair<int, int> lastPainted_{0, -1};
    std::array<QHash<QString, QStaticText>, Columns> laidOut_;
    int generation_ = 0;
};
