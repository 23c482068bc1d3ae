// The meter simulator feeding the program over its pseudo-terminal, as a
// user tries Brevanti without a meter.

#include "meter/linkfixture.h"

#include <QProcess>

namespace {

class WithSimulator : public LinkFixture {
protected:
    // Starts the simulator and answers the device path it prints.
    QString start(const QStringList& arguments)
    {
        simulator_.start(QStringLiteral(BREVANTI_METERSIM), arguments);
        if (!simulator_.waitForStarted(5000) || !simulator_.waitForReadyRead(5000))
            return {};
        return QString::fromLocal8Bit(simulator_.readLine()).trimmed();
    }
    // Everything it printed after the path, once it has ended.
    QString finish()
    {
        simulator_.waitForFinished(20000);
        return QString::fromLocal8Bit(simulator_.readAllStandardOutput());
    }
    void TearDown() override
    {
        if (simulator_.state() != QProcess::NotRunning) {
            simulator_.terminate();
            simulator_.waitForFinished(5000);
        }
        LinkFixture::TearDown();
    }

    QProcess simulator_;
};

TEST_F(WithSimulator, EveryFrameOfARampIsStoredInOrder)
{
    // The frames start a second after the port is opened, when the quiet
    // line has long been found.
    const QString path = start({"--count", "10", "--interval", "100", "--delay", "1000", "--hold", "300",
                                "--reading", "ramp", "--value", "1", "--step", "1", "--top", "100",
                                "--decimals", "0", "--unit", "CFM", "--temp", "dew"});
    ASSERT_TRUE(path.startsWith("/dev/pts/")) << path.toStdString();
    form->Combo1->setEditText(path);
    QTest::mouseClick(form->btn_conn, Qt::LeftButton);
    ASSERT_TRUE(MSComm1().PortOpen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return SampleCount == 10; }, 15000)) << SampleCount;
    for (int n = 1; n <= 10; ++n) {
        EXPECT_DOUBLE_EQ(Samples[n].value, n);
        EXPECT_EQ(Samples[n].unit_text, "CFM");
        EXPECT_TRUE(Samples[n].trh_text.starts_with("DP")) << Samples[n].trh_text;
    }
    EXPECT_TRUE(finish().contains("frames sent: 10"));
}

TEST_F(WithSimulator, UnpluggingTheSimulatorDisconnects)
{
    const QString path = start({"--count", "100", "--interval", "50", "--delay", "300", "--unplug-after", "3",
                                "--burst"});
    ASSERT_FALSE(path.isEmpty());
    form->Combo1->setEditText(path);
    QTest::mouseClick(form->btn_conn, Qt::LeftButton);
    ASSERT_TRUE(MSComm1().PortOpen());
    ASSERT_TRUE(QTest::qWaitFor([] { return !MSComm1().PortOpen(); }, 15000));
    expectDisconnected();
    EXPECT_TRUE(finish().contains("frames sent: 3 (then unplugged)"));
}

} // namespace
