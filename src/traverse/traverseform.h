#pragma once

#include "traverse/capture.h"
#include "traverse/positions.h"
#include "traverse/traversesetup.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;
class Printer;
class RegistryApi;
struct ReportHeader;
struct TraverseRecord;
enum class TraversePrintResult;

// The traverse window: the set-up on the left, the cross-section's picture
// with its points in the middle, the capture and the results on the right,
// the points' table below. Its rules are src/traverse's; it only places
// controls and passes events to them.
class TraverseForm : public QWidget {
    Q_OBJECT
public:
    explicit TraverseForm(RegistryApi& registry);
    ~TraverseForm() override;

    // The seconds the dwell measures against; a steady clock unless a test
    // sets another.
    std::function<double()> clock;

    // A new traverse from the set-up fields (remembered for the next run);
    // false when the set-up gives no points, the reason in the message line.
    bool startTraverse();
    void take();
    void skip();
    void redoLast();
    void cancelDwell();
    void goToPoint(int index);
    void meterReading(const MeterReading& reading);
    void meterLost();
    void tick();
    // The run's traverses: reopens one at its next point, or removes one
    // (asked first); false while a dwell is under way or when declined.
    bool reopenTraverse(int index);
    bool removeTraverse(int index);

    const TraverseCapture& capture() const { return *capture_; }
    const TraverseLayout& layout() const { return layout_; }
    const TraverseSetup& setup() const { return setup_; }
    // Counts the layouts the window has had, so a picture of one is known old.
    int layoutGeneration() const { return layoutGeneration_; }
    TraverseResults results() const;
    // The traverse as the report and the files take it, dated now.
    TraverseRecord record() const;
    ReportHeader reportHeader() const;
    // The flows the results show, which its report and sheet show too.
    std::vector<FlowUnit> shownFlowUnits() const;

    // The outputs: the report and the marking sheet through the default
    // printer with the pages' progress, the files through the save dialog.
    void printReport();
    void printMarkingSheet();
    void saveReport();
    void saveCsv();

    // The set-up.
    QComboBox* shapeBox = nullptr;
    QComboBox* unitBox = nullptr;
    QDoubleSpinBox* widthBox = nullptr;
    QDoubleSpinBox* heightBox = nullptr;
    QDoubleSpinBox* diameterBox = nullptr;
    QComboBox* methodBox = nullptr;
    QSpinBox* linesBox = nullptr;
    QSpinBox* pointsPerLineBox = nullptr;
    QComboBox* pointsPerDiameterBox = nullptr;
    QComboBox* diametersBox = nullptr;
    QLineEdit* labelEdit = nullptr;
    QDoubleSpinBox* designBox = nullptr;
    QComboBox* designUnitBox = nullptr;
    QDoubleSpinBox* toleranceBox = nullptr;
    QDoubleSpinBox* pressureBox = nullptr;
    QDoubleSpinBox* elevationBox = nullptr;
    QComboBox* dwellKindBox = nullptr;
    QDoubleSpinBox* dwellSecondsBox = nullptr;
    QSpinBox* dwellReadingsBox = nullptr;
    QDoubleSpinBox* limitBox = nullptr;
    QPushButton* startButton = nullptr;
    QLabel* areaLabel = nullptr;

    // The capture.
    QWidget* picture = nullptr; // the cross-section with its points
    QLabel* nextLabel = nullptr;
    QProgressBar* dwellBar = nullptr;
    QPushButton* takeButton = nullptr;
    QPushButton* skipButton = nullptr;
    QPushButton* redoButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* messageLabel = nullptr;
    QCheckBox* soundCheck = nullptr;

    // The results.
    QCheckBox* flowUnitChecks[4] = {};
    QCheckBox* heatMapCheck = nullptr;
    QLabel* resultsLabel = nullptr;
    QTableWidget* pointsTable = nullptr;

    // The run's traverses.
    QListWidget* traverseList = nullptr;
    QPushButton* reopenButton = nullptr;
    QPushButton* removeButton = nullptr;
    // Prints the report of the one chosen in the list.
    QPushButton* printTraverseButton = nullptr;
    // The report: who measured with what (kept between runs), and the outputs.
    QLineEdit* serialEdit = nullptr;
    QLineEdit* calibrationEdit = nullptr;
    QLineEdit* technicianEdit = nullptr;
    QPushButton* printReportButton = nullptr;
    QPushButton* markingSheetButton = nullptr;
    QPushButton* saveReportButton = nullptr;
    QPushButton* saveCsvButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showSetup(const TraverseSetup& s);
    TraverseSetup setupFromFields() const;
    void showShapeFields();
    void showCapture();
    void showResults();
    void showPointRow(int index);
    void showDwell();
    void showCaptureEvent(const CaptureEvent& e);
    void say(QLabel* label, const QString& text);
    // The layout, capture and their views for setup_, with these points.
    void showTraverse(const std::vector<PointResult>& points, std::optional<VelocityUnit> unit);
    // The points changed: the run's list and its file get them.
    void keepPoints();
    void showTraverseList();
    QWidget* buildReportBox();
    bool hasPoints();
    void printRecord(const TraverseRecord& r);
    void print(const QString& what, int pages,
               const std::function<TraversePrintResult(Printer&, const std::function<bool(int, int)>&)>& run);
    void saveFile(const QString& filter,
                  const std::function<std::optional<std::string>(const TraverseRecord&, std::string*)>& build);

    RegistryApi& registry_;
    TraverseSetup setup_;
    TraverseLayout layout_;
    std::unique_ptr<TraverseCapture> capture_;
    QTimer* timer_ = nullptr;
    int layoutGeneration_ = 0;
    std::int64_t started_ms_ = 0;
};

// The window while it exists, or nullptr.
TraverseForm* traverseForm();
