#include "platform/qtbridge.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(QtRegional, SeparatorAndFormatsFollowTheLocale)
{
    QtRegional german(QLocale(QLocale::German, QLocale::Germany));
    QtRegional english(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(german.decimalSeparator(), ",");
    EXPECT_EQ(english.decimalSeparator(), ".");
    // Short date of the locale (dd.MM.yy) and a time with seconds but no zone.
    EXPECT_TRUE(QRegularExpression("^\\d{2}\\.\\d{2}\\.\\d{2}$").match(qs(german.currentDateText())).hasMatch())
        << german.currentDateText();
    EXPECT_TRUE(QRegularExpression("^\\d{2}:\\d{2}:\\d{2}$").match(qs(german.currentTimeText())).hasMatch())
        << german.currentTimeText();
}

TEST(QtBridge, TwipsRectAndFonts)
{
    EXPECT_EQ(twipsRect(600, 4440, 6135, 3735), QRect(40, 296, 409, 249));
    QFont f = vbFont("MS Sans Serif", 9.75, true);
    EXPECT_EQ(f.pixelSize(), 13);
    EXPECT_TRUE(f.bold());
    EXPECT_EQ(vbFont("Arial", 72).pixelSize(), 96);
    EXPECT_EQ(toQColor(0x000000C0), QColor(192, 0, 0));
}

} // namespace
