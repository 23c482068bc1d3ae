#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include <cstdint>
#include <vector>

// The rows of the sample grid: the newest sample on top, then the older ones,
// then one empty row that always stays last. The heading row is the view's
// header. A row keeps only its sample number and shows that record's texts
// from the store; the store never changes a record while its row is shown,
// since a number is reused only after the grid has been emptied.
class SampleGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit SampleGridModel(QObject* parent = nullptr);

    static const QStringList Headings;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Inserts the row of sample n directly below the headings.
    void insertNewest(std::int32_t n);
    // Back to the empty layout: no sample rows, only the empty row.
    void clear();

    int sampleRows() const { return int(numbers_.size()); }
    // A cell as the grid numbers them: row 0 is the heading row, the last
    // row is the empty one.
    QString cellText(int gridRow, int column) const;

private:
    // Oldest first, so the newest row is added at the end in constant time.
    std::vector<std::int32_t> numbers_;
};
