/*
 * Serves the sample grid as a Qt table model over a list of sample numbers, fetching each row's
 * texts from the store's Samples records only when a cell is asked for. insertNewest and clear
 * change the list, each inside Qt's insert or reset notifications. cellText counts the heading row
 * as 0, while data() counts from the first sample row.
 */
#include "datalog/samplegridmodel.h"

#include "platform/ui/qtbridge.h"
#include "store/store.h"

#include <QApplication>
#include <QPalette>

const QStringList SampleGridModel::Headings = {QStringLiteral("NO."), QStringLiteral("T&RH"),
                                               QStringLiteral("DATA"), QStringLiteral("UNIT"),
                                               QStringLiteral("TIME")};

SampleGridModel::SampleGridModel(QObject* parent) : QAbstractTableModel(parent)
{
    numbers_.reserve(SampleCapacity);
}

int SampleGridModel::rowCount(const QModelIndex& parent) const
{
    // The extra row is the empty one kept below every sample.
    return parent.isValid() ? 0 : sampleRows() + 1;
}

int SampleGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QString SampleGridModel::cellText(int gridRow, int column) const
{
    if (column < 0 || column > 4)
        return {};
    if (gridRow == 0)
        return Headings[column];
    const int rows = sampleRows();
    if (gridRow < 1 || gridRow > rows)
        return {}; // the empty row, or outside the grid
    // Grid rows count down from the newest: with numbers_ {5, 6, 7}, grid row 1 reads index 2
    // (sample 7) and grid row 3 reads index 0 (sample 5).
    const std::int32_t n = numbers_[std::size_t(rows - gridRow)];
    if (column == 0)
        return QString::number(n);
    // The number column shows even a number outside 1 to SampleCapacity; only the record's texts
    // are withheld for it.
    if (n < 1 || n > SampleCapacity)
        return {};
    const SampleRecord& r = Samples[n];
    switch (column) {
    case 1: return qs(r.trh_text);
    case 2: return qs(r.data_text);
    case 3: return qs(r.unit_text);
    default: return qs(r.time_text);
    }
}

QVariant SampleGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // View row 0 is grid row 1, since the headings are the view's header rather than a model row.
    if (role == Qt::DisplayRole)
        return cellText(index.row() + 1, index.column());
    // The number column is fixed, like the heading row.
    if (role == Qt::BackgroundRole && index.column() == 0)
        return QApplication::palette().color(QPalette::Button);
    return {};
}

QVariant SampleGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 5)
        return Headings[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void SampleGridModel::insertNewest(std::int32_t n)
{
    // A row on top: the grid shifts what it shows down by one row and paints
    // only the new one.
    beginInsertRows(QModelIndex(), 0, 0);
    numbers_.push_back(n);
    endInsertRows();
}

void SampleGridModel::clear()
{
    beginResetModel();
    numbers_.clear();
    endResetModel();
}
