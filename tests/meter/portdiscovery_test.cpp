#include "meter/portdiscovery.h"
#include "platform/registry/memoryregistry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(PortNumberFromText, OnlyTheSixteenExactNames)
{
    for (int n = 1; n <= 16; ++n)
        EXPECT_EQ(portNumberFromText("COM" + std::to_string(n)), n);
    for (const char* text : {"com3", "Com3", "COM17", "COM0", " COM3", "COM3 ", "COM03", "COM", "", "\\\\.\\COM12",
                             "/dev/ttyUSB0", "COM1\n", "COM-1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(portNumberFromText(text), std::nullopt);
    }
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
