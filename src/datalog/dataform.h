#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class SampleGrid;
class SampleGridModel;

// The data log panel: the sample grid, newest first, with the sample count,
// the capacity caption, a running clock, and the toolbar that starts a new
// log, saves it, exports it and prints it.
class DataForm : public QWidget {
    Q_OBJECT
public:
    explicit DataForm(QWidget* parent = nullptr);
    ~DataForm() override;

    static constexpr int PanelLeft = 500;
    static constexpr int PanelTop = 40;
    static constexpr int PanelWidth = 438;
    static constexpr int PanelHeight = 600;

    // The toolbar's click, given the clicked button's key ("new", "save",
    // "to_xls", "print"); any other key does nothing.
    void Toolbar1_ButtonClick(const QString& key);
    // The clock's tick.
    void Timer1_Timer();

    QToolBar* Toolbar1 = nullptr;
    // In the light-blue strip at the top: opens the traverse window.
    QToolButton* traverseButton = nullptr;
    QLabel* Label1 = nullptr; // the clock
    QLabel* Label2 = nullptr; // "MAX:  50000"
    QLabel* Label3 = nullptr; // "DataNo."
    QLabel* Label4 = nullptr; // the sample count
    SampleGrid* MSFlexGrid1 = nullptr;
    SampleGridModel* gridModel = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void newLog();
    // Shows the save dialog with filter and hands the chosen name and type to
    // write, which answers false with the reason when it could not write.
    void saveLog(const QString& filter, const std::function<bool(const QString&, int, std::string*)>& write);
    void printLog();
};

// What the panel calls of the other windows, kept as a table so that the
// tests can watch the calls.
struct DataLogCallOuts {
    void (*startFrameSync)();
    void (*refreshLiveChart)();
};
DataLogCallOuts& dataLogCallOuts();

// The data log panel while it exists, or nullptr.
DataForm* dataForm();

// The clock text: the date, one space, the time, in the user's formats.
QString clockText();

// Prints the data report on the default printer; a failure shows
// "print data error!".
void printDataReport();

// Writes the Excel workbook of samples 1 to SampleCount to path, from a copy
// taken now, on a thread of its own; meanwhile the progress shows "Writing
// sample %1 of %2" once it takes a moment, and the program's events run.
// False with the reason when it could not be written; true also when the
// user cancelled (nothing is written then, the old file stays).
bool saveWorkbook(const std::string& path, std::string* reason);
