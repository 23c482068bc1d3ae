// The "held by another program" that matters most on Linux: a port that Qt's
// serial port (the program's own serial layer, or a second Brevanti) holds.
#include "meter/portdiscovery.h"

#include <QSerialPort>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

TEST(ProbePort, APortQtsSerialPortHoldsIsTaken)
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);

    EXPECT_TRUE(probePort(device));
    {
        QSerialPort holder(QString::fromStdString(device));
        ASSERT_TRUE(holder.open(QIODevice::ReadWrite)) << holder.errorString().toStdString();
        EXPECT_FALSE(probePort(device));
    }
    EXPECT_TRUE(probePort(device));
    ::close(master);
}

} // namespace
