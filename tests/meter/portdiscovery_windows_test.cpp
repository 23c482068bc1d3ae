#include "meter/portdiscovery.h"
#include "platform/text/systemerror.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const SerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char* const Silabser = "\\Device\\silabser0";
const char* const Slabser = "\\Device\\slabser0";
const char* const Silabser1 = "\\Device\\silabser1";
const char* const Bridges[] = {Silabser, Slabser, Silabser1};

// Sets the bridge values of the system's SERIALCOMM key for one test
// (an empty text removes the value) and puts back what was there.
class SerialCommValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SerialComm, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        for (const char* name : Bridges) {
            char data[256];
            DWORD size = sizeof data;
            if (RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS)
                saved_[name] = std::string(data, size);
        }
    }
    void TearDown() override
    {
        for (const char* name : Bridges) {
            RegDeleteValueA(key_, name);
            if (saved_.count(name))
                RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(saved_[name].data()),
                               static_cast<DWORD>(saved_[name].size()));
        }
        RegCloseKey(key_);
    }
    void set(const char* name, const std::string& port)
    {
        RegDeleteValueA(key_, name);
        if (!port.empty()) {
            ASSERT_EQ(RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                                     static_cast<DWORD>(port.size() + 1)),
                      ERROR_SUCCESS);
        }
    }

    HKEY key_ = nullptr;
    std::map<std::string, std::string> saved_;
};

TEST_F(SerialCommValues, FindBridgePortReadsTheSystemRegistry)
{
    struct Case {
        std::string silabser, slabser;
        std::optional<std::string> found;
    };
    const std::vector<Case> cases = {
        {"COM4", "", "COM4"},
        {"COM4", "COM5", "COM4"},
        {"", "COM5", "COM5"},
        {"COM12", "", "COM12"},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silabser + "/" + c.slabser);
        set(Silabser, c.silabser);
        set(Slabser, c.slabser);
        EXPECT_EQ(findBridgePort(), c.found);
    }
}

// advapi32 lists the values in its own order; a second bridge is found after
// the first, and the port list carries every port above COM16 it lists.
TEST_F(SerialCommValues, EveryBridgeAndEveryHigherPortOfTheSystem)
{
    set(Silabser1, "COM23");
    set(Silabser, "");
    set(Slabser, "");
    EXPECT_EQ(findBridgePort(), "COM23");
    set(Slabser, "COM31");
    EXPECT_EQ(findBridgePortsInRegistry(systemRegistry()), (std::vector<std::string>{"COM31", "COM23"}));
    const std::vector<std::string> list = windowsPortList(listedPortsInRegistry(systemRegistry()));
    ASSERT_GE(list.size(), 18u);
    EXPECT_EQ(list[15], "COM16");
    EXPECT_NE(std::find(list.begin(), list.end(), "COM23"), list.end());
    EXPECT_NE(std::find(list.begin(), list.end(), "COM31"), list.end());
}

// No serial device exists in the test prefix, so the exclusive open is shown
// on a file: a handle that shares nothing keeps the probe out.
TEST(ProbePort, NeedsAnExistingDeviceNobodyHolds)
{
    char dir[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
    const std::string path = std::string(dir) + "brevanti-probe.tmp";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(probePort(path));
    CloseHandle(file);
    EXPECT_TRUE(probePort(path));
    DeleteFileA(path.c_str());
    EXPECT_FALSE(probePort(path));
    EXPECT_FALSE(probePort("\\\\.\\COM99"));
}

// The reason is the system's text for the failure, after the port's name.
TEST(ProbePort, SaysWhyAPortCannotBeHad)
{
    char dir[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof dir, dir), 0u);
    const std::string path = std::string(dir) + "brevanti-reason.tmp";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string reason;
    EXPECT_FALSE(probePort(path, reason));
    EXPECT_EQ(reason.rfind(path + ": ", 0), 0u) << reason;
    EXPECT_NE(reason.find("\nAnother program may be using the port."), std::string::npos) << reason;
    CloseHandle(file);
    EXPECT_TRUE(probePort(path, reason));
    EXPECT_EQ(reason, "");
    DeleteFileA(path.c_str());

    std::string words = systemErrorText(ERROR_FILE_NOT_FOUND);
    if (!words.empty() && words.back() == '.')
        words.pop_back();
    EXPECT_FALSE(probePort(path, reason));
    EXPECT_EQ(reason, path + ": " + words);
}

} // namespace
