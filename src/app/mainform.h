#pragma once

#include "platform/ui/placement.h"

#include <QWidget>

#include <string>

class ConnectForm;
class DataForm;
class ShowForm;

// The fixed-size main window. Its client area holds the three child panels:
// the connection bar at the top, the live display on the left and the data log
// on the right.
class MainForm : public QWidget {
    Q_OBJECT
public:
    explicit MainForm(QWidget* parent = nullptr);
    ~MainForm() override;

    // The client area's fixed size in pixels: the three panels side by side.
    static constexpr int ClientWidth = 938;
    static constexpr int ClientHeight = 640;
    // The outer size on Windows, borders and title bar included.
    static constexpr int OuterWidth = 950;
    static constexpr int OuterHeight = 678;

    // The last step of the load, once the window is shown: find the meter's
    // port and connect to it.
    void connectAtStartup(const std::string& sysfsRoot = "/sys");

    // Before the automatic connection: offers back the samples of a run that
    // ended without saving them, then starts this run's journal; the
    // traverses kept beside a restored journal come back with it, and one
    // that was not finished is offered to continue.
    void offerLeftSamples();

    // What closing the window does before the program ends: close the graph
    // window and offer to save the samples. It is never cancelled.
    void unload();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Centred in the screen's work area, its title bar always inside it.
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void load();
    // "Do you want to save data?" and the save dialog until a report is
    // written; true when the samples were saved or the user chose not to.
    bool offerToSaveStore();
    void showRestoredSamples();
    void offerToContinueTraverse();

    ConnectForm* connect_ = nullptr;
    ShowForm* show_ = nullptr;
    DataForm* data_ = nullptr;
    WorkAreaPlacement placement_;
};

// The main window while it exists, or nullptr.
MainForm* mainForm();
