#include "meter/portdiscovery.h"
#include "platform/registry/memoryregistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

TEST(PortNumberFromText, EveryComPortInAnyCaseWithOrWithoutTheDevicePrefix)
{
    for (int n = 1; n <= 255; ++n) {
        EXPECT_EQ(portNumberFromText("COM" + std::to_string(n)), n);
        EXPECT_EQ(portNumberFromText("\\\\.\\COM" + std::to_string(n)), n);
    }
    struct Case {
        const char* text;
        std::optional<int> number;
    };
    const Case cases[] = {
        {"com3", 3}, {"Com12", 12}, {"\\\\.\\com20", 20}, {"cOm255", 255},
        {"COM0", std::nullopt}, {"COM256", std::nullopt}, {"COM1000", std::nullopt}, {"COM03", std::nullopt},
        {" COM3", std::nullopt}, {"COM3 ", std::nullopt}, {"COM", std::nullopt}, {"", std::nullopt},
        {"\\\\.\\\\\\.\\COM20", std::nullopt}, {"\\\\?\\COM20", std::nullopt}, {"/dev/ttyUSB0", std::nullopt},
        {"COM1\n", std::nullopt}, {"COM-1", std::nullopt}, {"COM+1", std::nullopt}, {"LPT1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(portNumberFromText(c.text), c.number);
    }
}

// What the connection bar opens for a text, typed or found, after a port
// number set before: the same name for a COM port whatever came before, so
// that Windows, which opens a port above COM9 only as "\\.\COMn", opens it.
TEST(PortNameToOpen, ByTextAndPortBefore)
{
    struct Case {
        const char* text;
        int before;
        const char* windows;
    };
    const Case cases[] = {
        {"COM1", 16, "COM1"},
        {"COM9", 12, "COM9"},
        {"COM9", 3, "COM9"},
        {"COM10", 3, "\\\\.\\COM10"},
        {"COM12", 12, "\\\\.\\COM12"},
        {"COM16", 3, "\\\\.\\COM16"},
        {"COM17", 3, "\\\\.\\COM17"},
        {"COM23", 12, "\\\\.\\COM23"},
        {"COM255", 4, "\\\\.\\COM255"},
        {"com12", 3, "\\\\.\\COM12"},
        {"Com5", 12, "COM5"},
        {"\\\\.\\COM20", 3, "\\\\.\\COM20"},
        {"\\\\.\\COM20", 12, "\\\\.\\COM20"},
        {"\\\\.\\com7", 12, "COM7"},
        // Not a COM port's name: the prefix by the port before, never twice.
        {"COM256", 3, "COM256"},
        {"COM256", 12, "\\\\.\\COM256"},
        {"CNCA0", 10, "\\\\.\\CNCA0"},
        {"\\\\.\\CNCA0", 10, "\\\\.\\CNCA0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " after COM" + std::to_string(c.before));
        const int commPort = portNumberFromText(c.text).value_or(c.before);
        EXPECT_EQ(portNameToOpen(c.text, commPort, true), c.windows);
        EXPECT_EQ(portNameToOpen(c.text, commPort, false), c.text);
    }
    EXPECT_EQ(portNameToOpen("/dev/ttyUSB0", 12, false), "/dev/ttyUSB0");
}

TEST(WindowsPortList, TheSixteenThenEveryHigherPortOnce)
{
    std::vector<std::string> sixteen;
    for (int n = 1; n <= 16; ++n)
        sixteen.push_back("COM" + std::to_string(n));
    EXPECT_EQ(windowsPortList({}), sixteen);
    EXPECT_EQ(windowsPortList({"COM4", "COM1", "COM16"}), sixteen);
    std::vector<std::string> more = sixteen;
    for (const char* port : {"COM17", "COM23", "COM100", "COM255"})
        more.push_back(port);
    EXPECT_EQ(windowsPortList({"COM100", "COM23", "\\\\.\\COM17", "com23", "COM3", "COM255", "COM256", "CNCA0"}),
              more);
}

// The registry lookup runs here on the in-memory registry; the Windows build
// runs findBridgePort itself on the system's registry (see below).
class BridgeInRegistry : public ::testing::Test {
protected:
    const std::string SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
    void put(const std::string& valueName, const std::string& bytes)
    {
        RegKey key = 0;
        ASSERT_EQ(registry.createKey(RegLocalMachine, SerialComm, KeyAllAccess, &key), RegSuccess);
        ASSERT_EQ(registry.setValue(key, valueName, RegSz, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    static_cast<std::uint32_t>(bytes.size())),
                  RegSuccess);
        registry.closeKey(key);
    }
    void TearDown() override { EXPECT_EQ(registry.openHandleCount(), 0u); }
    MemoryRegistry registry;
};

// Every bridge of the driver, first by its device's number: a second bridge
// is found too, and the first stays the one found before.
TEST_F(BridgeInRegistry, EveryBridgeByItsDevicesNumber)
{
    put("\\Device\\Serial0", std::string("COM1\0", 5));
    put("\\Device\\slabser1", std::string("COM31\0", 6));
    put("\\Device\\silabser10", std::string("COM40\0", 6));
    put("\\Device\\SILABSER1", std::string("COM23\0", 6));
    put("\\Device\\silabser2x", std::string("COM50\0", 6));
    put("\\Device\\silabser", std::string("COM51\0", 6));
    EXPECT_EQ(findBridgePortsInRegistry(registry), (std::vector<std::string>{"COM23", "COM31", "COM40"}));
    EXPECT_EQ(findBridgePortInRegistry(registry), "COM23");
    put("\\Device\\slabser0", std::string("COM7\0", 5));
    EXPECT_EQ(findBridgePortInRegistry(registry), "COM7");
    put("\\Device\\silabser0", std::string("COM4\0", 5));
    EXPECT_EQ(findBridgePortsInRegistry(registry),
              (std::vector<std::string>{"COM4", "COM7", "COM23", "COM31", "COM40"}));
    std::vector<std::string> listed = listedPortsInRegistry(registry);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"COM1", "COM23", "COM31", "COM4", "COM40", "COM50", "COM51", "COM7"}));
}

TEST_F(BridgeInRegistry, TakesSilabser0ThenSlabser0)
{
    put("\\Device\\Serial0", std::string("COM1\0", 5));
    EXPECT_EQ(findBridgePortInRegistry(registry), std::nullopt);
    put("\\Device\\slabser0", std::string("COM7\0", 5));
    EXPECT_EQ(findBridgePortInRegistry(registry), "COM7");
    put("\\Device\\silabser0", std::string("COM4\0", 5));
    EXPECT_EQ(findBridgePortInRegistry(registry), "COM4");
}

TEST_F(BridgeInRegistry, NothingWithoutTheKey)
{
    EXPECT_EQ(findBridgePortInRegistry(registry), std::nullopt);
}

TEST_F(BridgeInRegistry, NothingWhenTheKeyCannotBeRead)
{
    put("\\Device\\silabser0", std::string("COM4\0", 5));
    registry.denyAccess(SerialComm, KeyQueryValue);
    EXPECT_EQ(findBridgePortInRegistry(registry), std::nullopt);
}

TEST_F(BridgeInRegistry, AValueTooLongForItsBufferFallsBack)
{
    put("\\Device\\silabser0", std::string(120, 'C') + '\0');
    put("\\Device\\slabser0", std::string("COM9\0", 5));
    EXPECT_EQ(findBridgePortInRegistry(registry), "COM9");
}

TEST_F(BridgeInRegistry, TheNameEndsAtItsZero)
{
    put("\\Device\\silabser0", "COM12"); // stored without the zero
    EXPECT_EQ(findBridgePortInRegistry(registry), "COM12");
    put("\\Device\\silabser0", std::string("COM5\0\0\0", 7));
    EXPECT_EQ(findBridgePortInRegistry(registry), "COM5");
}

} // namespace
