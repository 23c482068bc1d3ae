#pragma once

// The live display: a borderless 500 x 600 panel of the main window. Its upper
// half is the reading panel, its lower half the live trend chart with its
// scale list, step buttons, page buttons and hover read-out.

#include "display/controls.h"
#include "store/store.h"

#include <QWidget>

#include <array>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class ShowForm : public QWidget {
    Q_OBJECT
public:
    explicit ShowForm(QWidget* parent = nullptr);
    ~ShowForm() override;

    // Reading panel.
    void showSample(const SampleRecord& sample, const std::optional<std::string>& function_label);
    void resetMinMax();
    void showOfflineState();
    void showOnlineState();

    // Live chart.
    void refreshLiveChart();
    void Picture1_Paint(DrawingSurface& surface);
    void Combo1_Click();
    void Combo1_Clicktwo();
    void Image1_Click();
    void Image2_Click();
    void Image3_Click();
    void Image2_MouseDown();
    void Image2_MouseUp();
    void Image3_MouseDown();
    void Image3_MouseUp();
    void Picture1_MouseMove(double X, double Y);
    // Left, Right, Home and End while the chart has the focus: the read-out
    // moves from point to point as the pointer would; true when used.
    bool Picture1_Key(int key);

    // The chart page window.
    void setPageCaptions();
    // Picture2..Picture6 as button 0..4.
    void pageButton_MouseMove(int button, double X, double Y);
    void pageButton_Click(int button);

    // The scale list's text; setting it from code is not a pick from the list.
    QString scaleText() const;
    void setScaleText(const QString& text);

    // Reading area.
    QLabel* Label5 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* rangelabel = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    // Bar graph.
    LineControl* Lineshow[41] = {};
    LineControl* LineHH = nullptr;
    QLabel* labelline[5] = {};
    ShapeControl* Shapeline[4] = {};
    // Min/max row.
    QLabel* Label10 = nullptr;
    QLineEdit* TextMIN = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* TextMAX = nullptr;
    QPushButton* Command1 = nullptr;
    // Bottom line.
    QLabel* Label9 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label15 = nullptr;
    // Annunciators and symbols that never show.
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label19 = nullptr;
    QLabel* Label20 = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* Label22 = nullptr;
    QLabel* Label23 = nullptr;
    QLabel* Label24 = nullptr;
    QLabel* Picture7 = nullptr;
    QLabel* Picture8 = nullptr;
    // Live chart.
    QLabel* Label8[9] = {}; // 0..7 the Y axis, 8 "Y:"
    QComboBox* Combo1 = nullptr;
    ChartPicture* Picture1 = nullptr;
    QLabel* Label12 = nullptr; // inside Picture1
    LineControl* Line1 = nullptr; // inside Picture1
    QLabel* Label6 = nullptr;
    QLabel* Label7[3] = {};
    PictureButton* Image1 = nullptr;
    PictureButton* Image2 = nullptr;
    PictureButton* Image3 = nullptr;
    // Page buttons.
    PictureButton* Picture2 = nullptr;
    PictureButton* Picture3 = nullptr;
    PictureButton* Picture4 = nullptr;
    PictureButton* Picture5 = nullptr;
    PictureButton* Picture6 = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildReadingPanel();
    void buildChart();
    void buildPageButtons();
    void load();
    void hideHoverReadout();
    void showHoverReadout(double X, double Y);
    // What assistive technology reads.
    QString readingText() const;
    QString barText() const;
    QString chartDescription() const;
    QString chartReadout() const;
    // The read-out's value, T&RH and time boxes.
    std::array<std::string, 3> readoutTexts() const;
    void makeAccessible();
    // The read-out's page position, 0 while none shows.
    std::int32_t readoutSlot_ = 0;
    QWidget* readingArea_ = nullptr;
    QWidget* barArea_ = nullptr;
    // Label8(0)..Label8(7), each whole in its box.
    void showScaleCaptions(const std::array<std::string, 8>& captions);
    PictureButton* pageButton(int button) const;
};

// The live display while it exists, or nullptr.
ShowForm* showForm();
