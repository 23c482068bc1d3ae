#include "fakewindows.h"

#include "datalog/datalog.h"
#include "display/chartpictures.h"
#include "display/display.h"

FakeWindows& fakeWindows()
{
    static FakeWindows f;
    return f;
}

void resetFakeWindows() { fakeWindows() = FakeWindows{}; }

QColor fakePageButtonColour(int index) { return QColor(20 * index, 0, 0); }
QColor fakeScaleButtonColour(int index) { return QColor(0, 50 * index, 0); }

QString liveScaleText() { return fakeWindows().liveScale; }
void applyScaleToLiveDisplay(const QString& text)
{
    fakeWindows().calls.push_back("applyScaleToLiveDisplay " + text.toStdString());
}
void focusGraphWindowButton() { fakeWindows().calls.push_back("focusGraphWindowButton"); }
void goFirstPage() { fakeWindows().calls.push_back("goFirstPage"); }
void goPreviousPage() { fakeWindows().calls.push_back("goPreviousPage"); }
void goNextPage() { fakeWindows().calls.push_back("goNextPage"); }
void goLastPage() { fakeWindows().calls.push_back("goLastPage"); }
QString clockCaption() { return fakeWindows().clock; }

QPixmap pageButtonPicture(int index)
{
    QPixmap p(60, 21);
    p.fill(fakePageButtonColour(index));
    return p;
}

QPixmap scaleButtonPicture(int index)
{
    QPixmap p(40, 40);
    p.fill(fakeScaleButtonColour(index));
    return p;
}
