#pragma once

// GraphForm: the separate "Graph" window with the large chart of the current
// page, its scale list and steps, page buttons, hover read-out and Print.

#include "platform/draw/drawsurface.h"
#include "platform/ui/placement.h"

#include <array>
#include <QLabel>
#include <QWidget>

#include <cstdint>

class QComboBox;
class QPushButton;

// A picture that acts as a button: mouse down, mouse up and, when the left
// button is released over it, a click after the mouse up; Space and Enter
// click it once Tab has given it the focus.
class GraphPictureButton : public QLabel {
    Q_OBJECT
public:
    // `name` is what it does, for the tool tip and assistive technology; a
    // description, if any, tells it from a button of the same name.
    GraphPictureButton(QWidget* parent, const QString& name, const QString& description = {});

signals:
    void mouseDown();
    void mouseUp();
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class GraphForm;

// Picture1: paints the chart from the shared state on every paint request and
// hands every pointer move to the form.
class GraphChartArea : public QWidget {
    Q_OBJECT
public:
    GraphChartArea(GraphForm* form, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    GraphForm* form_;
};

// Line1: the hover cursor, a one-pixel dotted vertical line.
class GraphCursorLine : public QWidget {
    Q_OBJECT
public:
    explicit GraphCursorLine(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class GraphForm : public QWidget {
    Q_OBJECT
public:
    GraphForm();
    ~GraphForm() override;

    // The client area in pixels: the outer 818 pixels less the two 3-pixel
    // borders of a fixed dialog frame, and tall enough for the x-axis
    // captions under the chart.
    static constexpr int ClientWidth = 812;
    static constexpr int ClientHeight = 562;

    // Picture1_Paint: the chart on any surface (the window paints through it).
    void Picture1_Paint(DrawingSurface& surface);
    // Erase and redraw the chart.
    void refreshChart();

    void Combo1_Click();
    void Combo1_Clicktwo();
    void Image2_Click();
    void Image3_Click();
    void Command1_Click();
    void Picture1_MouseMove(double x, double y);
    // Left, Right, Home and End while the chart has the focus: the read-out
    // moves from point to point as the pointer would; true when used.
    bool Picture1_Key(int key);
    // The read-out gone, as when the pointer leaves the chart.
    void hideReadout();

    // The opening steps: the live display's scale text, the scale it stands
    // for with the Y-axis captions, and the x-axis captions of the page.
    void openWith(const QString& scaleText);
    // The x-axis captions of the current page.
    void setPageCaptions();

    // Controls, named as the window's layout names them. Label8[8] is the
    // "Y:" caption beside Combo1; the axis captions are Label8[0..7],
    // Label6 and Label8[9..16].
    QLabel* Label8[17] = {};
    QLabel* Label6 = nullptr;
    QComboBox* Combo1 = nullptr;
    GraphPictureButton* imgbtnfirst = nullptr;
    GraphPictureButton* imgbtnleft = nullptr;
    GraphPictureButton* imgbtncenter = nullptr;
    GraphPictureButton* imgbtnright = nullptr;
    GraphPictureButton* imgbtnend = nullptr;
    QPushButton* Command1 = nullptr;
    GraphChartArea* Picture1 = nullptr;
    QLabel* Label1 = nullptr; // temperature/humidity box
    QLabel* Label2 = nullptr; // value box
    QLabel* Label3 = nullptr; // time box
    GraphCursorLine* Line1 = nullptr;
    QLabel* numlabel1[3] = {};
    GraphPictureButton* Image2 = nullptr; // one full scale smaller
    GraphPictureButton* Image3 = nullptr; // one full scale larger

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void setAxisCaptions(std::int32_t fullScale);
    void stepScale(bool larger);
    void showReadout(double x, double y);
    QString chartDescription() const;
    QString chartReadout() const;
    // The read-out's value, T&RH and time boxes.
    std::array<std::string, 3> readoutTexts() const;

    // The read-out's page position, 0 while none shows.
    std::int32_t readoutSlot_ = 0;

    WorkAreaPlacement placement_;
};

// The graph window while it exists, or nullptr.
GraphForm* graphForm();
