// Saves a picture of the data log panel with a few samples logged, to look
// at it as a user would: dataform_screenshot <file.png> [<toolbar.png>]; the
// second picture is the toolbar enlarged six times.
#include "datalog/dataform.h"
#include "datalog/datalog.h"
#include "meter/numbertext.h"
#include "platform/ui/qtbridge.h"
#include "store/store.h"

#include <QApplication>
#include <QToolBar>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: dataform_screenshot <file.png>\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    setRegional(std::make_unique<QtRegional>(QLocale(QLocale::English, QLocale::UnitedKingdom)));
    DataForm form;
    struct Row {
        const char* trh;
        const char* unit;
        double value;
    };
    const Row rows[] = {{"DP25.3\xC2\xB0" "C 45.5%", "m/s", 12.34},  {" 70.2\xC2\xB0" "F 38.1%", "ft/m", 65535},
                        {"WB-10\xC2\xB0" "C 0%", "CMM", 0.5},         {"DP25.3 45.5%", "knots", 0.001},
                        {" 22.8\xC2\xB0" "C 51.2%", "mil/h", 104.5}, {"DP12\xC2\xB0" "C 80.1%", "km/h", 3.25}};
    for (int i = 0; i < 40; ++i) {
        const Row& r = rows[i % 6];
        char time[32];
        std::snprintf(time, sizeof time, "05/01/2024\\13:%02d:%02d", 40 + i / 60, i % 60);
        const std::int32_t n = appendSample(r.trh, std::string(r.unit), r.value, numberText(r.value), time);
        addSampleRow(n);
    }
    form.show();
    app.processEvents();
    const QPixmap panel = form.grab();
    if (argc > 2) {
        const QPixmap bar = panel.copy(form.Toolbar1->geometry().adjusted(-4, -4, 4, 4));
        bar.scaled(bar.size() * 6, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(QString::fromLocal8Bit(argv[2]));
    }
    return panel.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
