#include "platform/ui/qtbridge.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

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

// Some locales keep the time-zone field inside the format, in brackets
// ("HH:mm:ss (t)", "Bh:mm:ss [t]"), others before or after it: no time text
// may show a zone or what is left of its brackets.
TEST(QtRegional, TimeTextHasNoTimeZoneInAnyLocale)
{
    const QTime time(13, 9, 53);
    const QString zone = QDateTime(QDate::currentDate(), time).timeZoneAbbreviation();
    ASSERT_FALSE(zone.isEmpty());
    struct Case {
        const char* locale;
        const char* hour; // the hour as the locale writes it
    };
    const Case cases[] = {{"ca_ES", "13"}, {"eu_ES", "13"}, {"hr_HR", "13"}, {"zh_TW", "13"}, {"en_US", "1"},
                          {"de_DE", "13"}, {"fr_FR", "13"}, {"ja_JP", "13"}, {"zh_CN", "13"}, {"es_ES", "13"}};
    for (const Case& c : cases) {
        const QLocale locale{QString::fromLatin1(c.locale)};
        SCOPED_TRACE(std::string(c.locale) + " " + locale.timeFormat(QLocale::LongFormat).toStdString());
        ASSERT_TRUE(locale.timeFormat(QLocale::LongFormat).contains(u't')); // the case is a real one
        const QString text = qs(QtRegional(locale).timeText(time));
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(zone));
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[()\\[\\]\uFF08\uFF09]"))));
        EXPECT_EQ(text, text.trimmed());
        EXPECT_FALSE(text.contains(u'B')); // no day-period letter printed as it stands
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.hour)));
        EXPECT_TRUE(text.contains(QStringLiteral("09")));
        EXPECT_TRUE(text.contains(QStringLiteral("53")));
    }
}

// The field goes with its brackets and the space that parted it from the
// rest, wherever it stands; quoted text is left alone.
TEST(QtRegional, TimeFormatWithoutZone)
{
    const std::pair<const char*, const char*> cases[] = {
        {"HH:mm:ss", "HH:mm:ss"},          {"HH:mm:ss t", "HH:mm:ss"},     {"t HH:mm:ss", "HH:mm:ss"},
        {"H:mm:ss (t)", "H:mm:ss"},        {"Bh:mm:ss [t]", "h:mm:ss"},   {"h:mm:ss AP t", "h:mm:ss AP"},
        {"(t) HH:mm:ss", "HH:mm:ss"},      {"HH:mm t ss", "HH:mm ss"},     {"HH:mm:ss 'at' t", "HH:mm:ss 'at'"},
        {"HH:mm:ss ( t )", "HH:mm:ss"},    {"HH:mm:ss (UTC t)", "HH:mm:ss (UTC)"}, {"B h:mm:ss", "h:mm:ss"},
        {"'B' HH:mm:ss", "'B' HH:mm:ss"},
    };
    for (const auto& [format, expected] : cases)
        EXPECT_EQ(timeFormatWithoutZone(QString::fromUtf8(format)).toStdString(), expected) << format;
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
