// The live display's calls for the other windows, and the chart page window's
// operations. Each page operation shows the page only when its guard let it
// move.

#include "display/display.h"

#include "display/chartpage.h"
#include "display/showform.h"
#include "graph/graph.h"

void showSample(const SampleRecord& sample, const std::optional<std::string>& function_label)
{
    if (ShowForm* form = showForm())
        form->showSample(sample, function_label);
}

void resetMinMax()
{
    if (ShowForm* form = showForm())
        form->resetMinMax();
}

void showOfflineState()
{
    if (ShowForm* form = showForm())
        form->showOfflineState();
}

void showOnlineState()
{
    if (ShowForm* form = showForm())
        form->showOnlineState();
}

void refreshLiveChart()
{
    if (ShowForm* form = showForm())
        form->refreshLiveChart();
}

QString liveScaleText()
{
    if (ShowForm* form = showForm())
        return form->scaleText();
    return QStringLiteral("40");
}

void focusGraphWindowButton()
{
    if (ShowForm* form = showForm()) {
        form->window()->activateWindow();
        form->Image1->setFocus(Qt::OtherFocusReason);
    }
}

void applyScaleToLiveDisplay(const QString& text)
{
    if (ShowForm* form = showForm()) {
        form->setScaleText(text);
        form->Combo1_Clicktwo();
    }
}

void goFirstPage()
{
    if (moveToFirstPage())
        showPage();
}

void goPreviousPage()
{
    if (moveToPreviousPage())
        showPage();
}

void goNextPage()
{
    if (moveToNextPage())
        showPage();
}

void goLastPage()
{
    if (moveToLastPage())
        showPage();
}

void followLastPage()
{
    if (moveWithNewestSample())
        showPage();
}

void showPage()
{
    if (ShowForm* form = showForm()) {
        form->setPageCaptions();
        form->refreshLiveChart();
    }
    if (graphWindowVisible())
        graphShowPage();
}
