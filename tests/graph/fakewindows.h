#pragma once

// Stand-ins for the other windows, so the graph window's tests see exactly
// which of their calls it makes: the live display's scale and page
// operations, the data log's clock and the button pictures.

#include <QColor>
#include <QString>

#include <string>
#include <vector>

struct FakeWindows {
    QString liveScale = QStringLiteral("40");
    QString clock = QStringLiteral("2024-01-05 13:45:10");
    std::vector<std::string> calls; // "goFirstPage", "applyScaleToLiveDisplay 100", ...
};

FakeWindows& fakeWindows();
void resetFakeWindows();

// Each picture is one plain colour, so a test can tell which one a button shows.
QColor fakePageButtonColour(int index);
QColor fakeScaleButtonColour(int index);
