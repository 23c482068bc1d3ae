#pragma once

// What the other windows call of the live display (reading panel, live chart
// and the chart page window shared by both charts).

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

// The chart page window.
void goFirstPage();
void goPreviousPage();
void goNextPage();
void goLastPage();
void followLastPage();
void showPage();
