#pragma once

// What the other windows call of the live display (reading panel, live chart
// and the chart page window shared by both charts).

#include "display/chartpage.h"
#include "store/store.h"

#include <QString>

#include <optional>
#include <string>

void showSample(const SampleRecord& sample, const std::optional<std::string>& function_label);
void resetMinMax();
void showOfflineState();
void showOnlineState();
void refreshLiveChart();

// The text of the live display's scale list (ShowForm.Combo1).
QString liveScaleText();
// Writes the text into the live display's scale list and runs its
// Combo1_Clicktwo: the live chart takes the scale, nothing is passed back.
void applyScaleToLiveDisplay(const QString& text);
// Activates the main window with the keyboard focus on the live display's
// graph window button (Image1).
void focusGraphWindowButton();

// The chart page window.
void goFirstPage();
void goPreviousPage();
void goNextPage();
void goLastPage();
void followLastPage();
void showPage();

// The chart keys that move the read-out (arrows, Home, End), or nothing.
inline std::optional<ReadoutMove> readoutMoveOf(int key)
{
    switch (key) {
    case Qt::Key_Left:
        return ReadoutMove::Left;
    case Qt::Key_Right:
        return ReadoutMove::Right;
    case Qt::Key_Home:
        return ReadoutMove::Home;
    case Qt::Key_End:
        return ReadoutMove::End;
    default:
        return std::nullopt;
    }
}
