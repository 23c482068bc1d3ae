/*
 * Tests CDoReg once for each backend that registryBackends() lists, with the backend wrapped in a
 * CountingRegistry so that open handles can be counted. Each test works below its own key Own.
 * SetUp wipes Own and creates it again. TearDown checks that no handle is still open and wipes Own
 * again. The raw helpers read values through the backend's api and bypass CDoReg, so the tests can
 * check both what CDoReg reads back and the type and bytes actually stored. Two further tests use
 * a default-constructed CDoReg and, on Windows only, userRegistry().
 */
#include "registry/cdoreg.h"
#include "support/registrybackends.h"
#include "support/scopedregional.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Paths given to reg_ are relative to Base. Paths given to the backend or to the raw helpers are
// Base + sub, joined as they stand with no separator added here.
const std::string Base = CDoReg::BasePath;
const std::string Own = "BrevantiRegistryTest"; // all test keys live below it

class CDoRegOn : public ::testing::TestWithParam<RegistryBackend> {
protected:
    void SetUp() override
    {
        // The order of these steps matters: counting_ wraps registry_'s api, and reg_ works only
        // through counting_, so every key CDoReg opens is counted.
        registry_ = GetParam().make();
        counting_ = std::make_unique<CountingRegistry>(registry_->api());
        reg_ = std::make_unique<CDoReg>(*counting_);
        // Wiping before creating gives each test an empty Own, even when an earlier run left keys
        // behind.
        ASSERT_TRUE(wipeKey(*registry_, Base + Own));
        ASSERT_TRUE(reg_->CreatKeyLG(Own));
    }
    void TearDown() override
    {
        // Whatever a test did, every key the class opened is closed again.
        EXPECT_EQ(counting_->openHandles(), 0u);
        // A negative count is taken as the backend not reporting its handles, so the check runs
        // only for a count of zero or more.
        if (registry_->handlesHeld() >= 0) {
            EXPECT_EQ(registry_->handlesHeld(), 0);
        }
        EXPECT_TRUE(wipeKey(*registry_, Base + Own));
    }

    // 0xFFFFFFFF is the answer when the raw read fails; valueExists relies on that.
    std::uint32_t rawType(const std::string& sub, const std::string& value)
    {
        std::uint32_t type = 0;
        std::string bytes;
        return readRawValue(registry_->api(), Base + sub, value, &type, &bytes) ? type : 0xFFFFFFFFu;
    }
    // The read's result is ignored, so a failed read gives an empty string.
    std::string rawBytes(const std::string& sub, const std::string& value)
    {
        std::uint32_t type = 0;
        std::string bytes;
        readRawValue(registry_->api(), Base + sub, value, &type, &bytes);
        return bytes;
    }
    bool valueExists(const std::string& sub, const std::string& value) { return rawType(sub, value) != 0xFFFFFFFFu; }

    std::unique_ptr<RegistryUnderTest> registry_;
    std::unique_ptr<CountingRegistry> counting_;
    std::unique_ptr<CDoReg> reg_;
};

using Value = CDoReg::Value;

// Key and value names go to the registry's ANSI functions in the code page
// too: the system, asked by the names' own characters, finds them.
TEST_P(CDoRegOn, NonAsciiKeyAndValueNamesAreTheSystemsNames)
{
    // The key, the value name and the text all hold non-ASCII characters. systemText then checks
    // that the system finds the value by those same characters.
    const std::string sub = Own + "\\Brevanti Caf\u00E9.exe";
    const std::string name = "Na\u00EFve";
    const std::string text = "Cr\u00E8me 25\u00B0C";
    ASSERT_TRUE(reg_->CreatKeyLG(sub));
    ASSERT_TRUE(reg_->SetStringValueLG(sub, name, text));
    EXPECT_EQ(registry_->systemText(Base + sub, name), std::optional<std::string>(text));
    EXPECT_EQ(reg_->GetKeyValueLG(sub, name), Value(text));
    EXPECT_TRUE(reg_->IsExistKeyLG(sub));
    // The result is 1 because SetUp left Own empty and sub is its only child.
    EXPECT_EQ(reg_->SubKeyCount(Own), 1);

    ASSERT_TRUE(reg_->SetKeyValueLG(sub, "Gr\u00F6\u00DFe", RegSz, std::string("\u00FCber")));
    EXPECT_EQ(registry_->systemText(Base + sub, "Gr\u00F6\u00DFe"), std::optional<std::string>("\u00FCber"));
    ASSERT_TRUE(reg_->SetLongValueLG(sub, "Z\u00E4hler", 7));
    EXPECT_EQ(reg_->GetKeyValueLG(sub, "Z\u00E4hler"), Value(std::int32_t{7}));

    EXPECT_TRUE(reg_->DeleteKeyValueLG(sub, name));
    EXPECT_EQ(registry_->systemText(Base + sub, name), std::nullopt);
    EXPECT_TRUE(reg_->DeleteKeyLG(sub));
    EXPECT_FALSE(reg_->IsExistKeyLG(sub));
}

TEST_P(CDoRegOn, TextReadsBackUnchangedAndIsStoredAsZeroTerminatedCodePageBytes)
{
    struct Case {
        std::string text;
        std::string stored; // bytes in the registry, the zero included
    };
    // Each non-ASCII character is stored as one byte. For example, "25°C Über €" has 11
    // characters, with € stored as 0x80, and the terminating zero makes 12 bytes. Empty text is
    // stored as the zero byte alone.
    const std::vector<Case> cases = {
        {"C:\\Program Files\\Brevanti\\brevanti.exe", std::string("C:\\Program Files\\Brevanti\\brevanti.exe\0", 39)},
        {"", std::string("\0", 1)},
        {"25\u00B0C \u00DCber \u20AC", std::string("25\xB0" "C \xDC" "ber \x80\0", 12)},
        {std::string(300, 'x'), std::string(300, 'x') + '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(reg_->SetStringValueLG(Own, "Path", c.text));
        EXPECT_EQ(reg_->GetKeyValueLG(Own, "Path"), Value(c.text));
        EXPECT_EQ(rawType(Own, "Path"), RegSz);
        EXPECT_EQ(rawBytes(Own, "Path"), c.stored);
    }
}

TEST_P(CDoRegOn, NumberReadsBackAsFourBytesLeastSignificantFirst)
{
    struct Case {
        std::int32_t number;
        std::string stored;
    };
    // The bytes are little-endian. 0x12345678 is stored as 78 56 34 12, and INT32_MIN as 00 00 00
    // 80.
    const std::vector<Case> cases = {
        {0, std::string("\0\0\0\0", 4)},
        {0x12345678, "\x78\x56\x34\x12"},
        {-1, "\xFF\xFF\xFF\xFF"},
        {std::numeric_limits<std::int32_t>::min(), std::string("\0\0\0\x80", 4)},
        {std::numeric_limits<std::int32_t>::max(), "\xFF\xFF\xFF\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_TRUE(reg_->SetLongValueLG(Own, "Count", c.number));
        EXPECT_EQ(reg_->GetKeyValueLG(Own, "Count"), Value(c.number));
        EXPECT_EQ(rawType(Own, "Count"), RegDword);
        EXPECT_EQ(rawBytes(Own, "Count"), c.stored);
    }
}

TEST_P(CDoRegOn, SetKeyValueTurnsTheDataIntoTheTypeAskedFor)
{
    // The decimal separator is a comma for this scope, so "2,5" parses as a number and "2.5" is
    // refused.
    ScopedRegional comma(",");
    struct Case {
        std::int32_t type;
        CDoReg::Data data;
        bool written;
        Value readBack;
    };
    // Type 1 writes text and type 4 writes a 32-bit number; 3, 0 and 7 are refused. Fractions
    // round half to even, so 2,5 gives 2 and 3,5 gives 4, and -7,6 rounds to the nearest value,
    // -8. 2147483648 and -2147483649 each lie one step outside int32 and are refused.
    const std::vector<Case> cases = {
        {1, std::string("abc"), true, Value(std::string("abc"))},
        {1, std::int64_t{-42}, true, Value(std::string("-42"))},
        {4, std::int64_t{42}, true, Value(std::int32_t{42})},
        {4, std::string(" 17 "), true, Value(std::int32_t{17})},
        {4, std::string("2,5"), true, Value(std::int32_t{2})},  // half to even
        {4, std::string("3,5"), true, Value(std::int32_t{4})},
        {4, std::string("-7,6"), true, Value(std::int32_t{-8})},
        {4, std::string("2.5"), false, Value()},                // not this user's separator
        {4, std::string("abc"), false, Value()},
        {4, std::string(""), false, Value()},
        {4, std::int64_t{2147483648LL}, false, Value()},
        {4, std::string("-2147483649"), false, Value()},
        {3, std::string("abc"), false, Value()},
        {3, std::int64_t{1}, false, Value()},
        {0, std::string("abc"), false, Value()},
        {7, std::string("abc"), false, Value()},
    };
    for (const Case& c : cases) {
        // The pointer difference gives the case's index, so a failure shows which row it came
        // from.
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " case " << (&c - cases.data()));
        // The delete may fail only when V is absent, so each case starts without V whatever the
        // previous case wrote.
        ASSERT_TRUE(reg_->DeleteKeyValueLG(Own, "V") || !valueExists(Own, "V"));
        EXPECT_EQ(reg_->SetKeyValueLG(Own, "V", c.type, c.data), c.written);
        EXPECT_EQ(valueExists(Own, "V"), c.written);
        EXPECT_EQ(reg_->GetKeyValueLG(Own, "V"), c.readBack);
    }
}

TEST_P(CDoRegOn, WritesNeedAnExistingKeyAndCreateNone)
{
    const std::string missing = Own + "\\Missing";
    EXPECT_FALSE(reg_->SetStringValueLG(missing, "V", "text"));
    EXPECT_FALSE(reg_->SetLongValueLG(missing, "V", 1));
    EXPECT_FALSE(reg_->SetKeyValueLG(missing, "V", 1, std::string("text")));
    EXPECT_FALSE(reg_->SetKeyValueLG(missing, "V", 4, std::int64_t{1}));
    EXPECT_FALSE(reg_->IsExistKeyLG(missing));
    EXPECT_EQ(reg_->GetKeyValueLG(missing, "V"), Value());
    EXPECT_FALSE(reg_->DeleteKeyValueLG(missing, "V"));
}

TEST_P(CDoRegOn, GetKeyValueIsEmptyForMissingValuesAndOtherTypes)
{
    // These values are written directly with type 3 (binary) and type 2 (expandable string), which
    // CDoReg never writes. GetKeyValueLG must give an empty Value for both of them.
    ASSERT_TRUE(writeRawValue(registry_->api(), Base + Own, "Binary", 3, "\x01\x02"));
    ASSERT_TRUE(writeRawValue(registry_->api(), Base + Own, "Expand", 2, std::string("%PATH%\0", 7)));
    EXPECT_EQ(reg_->GetKeyValueLG(Own, "Binary"), Value());
    EXPECT_EQ(reg_->GetKeyValueLG(Own, "Expand"), Value());
    EXPECT_EQ(reg_->GetKeyValueLG(Own, "Nothing"), Value());
}

TEST_P(CDoRegOn, CreatKeyMakesTheWholePathAndKeepsWhatExists)
{
    ASSERT_TRUE(reg_->CreatKeyLG(Own + "\\A\\B\\C"));
    EXPECT_TRUE(reg_->IsExistKeyLG(Own + "\\A"));
    EXPECT_TRUE(reg_->IsExistKeyLG(Own + "\\A\\B\\C"));
    ASSERT_TRUE(reg_->SetLongValueLG(Own + "\\A", "Kept", 5));
    // Creating a key that already exists succeeds and keeps its value and its child B.
    EXPECT_TRUE(reg_->CreatKeyLG(Own + "\\A"));
    EXPECT_EQ(reg_->GetKeyValueLG(Own + "\\A", "Kept"), Value(std::int32_t{5}));
    EXPECT_EQ(reg_->SubKeyCount(Own + "\\A"), 1);
}

TEST_P(CDoRegOn, DeleteKeyValueRemovesOnlyThatValue)
{
    ASSERT_TRUE(reg_->SetStringValueLG(Own, "Gone", "x"));
    ASSERT_TRUE(reg_->SetStringValueLG(Own, "Stays", "y"));
    EXPECT_TRUE(reg_->DeleteKeyValueLG(Own, "Gone"));
    EXPECT_FALSE(reg_->DeleteKeyValueLG(Own, "Gone"));
    EXPECT_EQ(reg_->GetKeyValueLG(Own, "Gone"), Value());
    EXPECT_EQ(reg_->GetKeyValueLG(Own, "Stays"), Value(std::string("y")));
}

TEST_P(CDoRegOn, DeleteKeyRemovesATwoLevelTreeAndNothingBeside)
{
    // Tree has the child A and the child B, and B has children of its own. Beside is a sibling
    // that must survive.
    for (const char* key : {"\\Tree\\A", "\\Tree\\B\\B1", "\\Tree\\B\\B2", "\\Beside"})
        ASSERT_TRUE(reg_->CreatKeyLG(Own + key));
    ASSERT_TRUE(reg_->SetStringValueLG(Own + "\\Tree\\B\\B1", "V", "x"));
    ASSERT_TRUE(reg_->SetLongValueLG(Own + "\\Tree", "N", 1));

    EXPECT_TRUE(reg_->DeleteKeyLG(Own + "\\Tree"));
    EXPECT_FALSE(reg_->IsExistKeyLG(Own + "\\Tree"));
    EXPECT_TRUE(reg_->IsExistKeyLG(Own + "\\Beside"));
    EXPECT_EQ(reg_->SubKeyCount(Own), 1);

    // Deleting a key that no longer exists, or never existed, returns false.
    EXPECT_FALSE(reg_->DeleteKeyLG(Own + "\\Tree"));
    EXPECT_FALSE(reg_->DeleteKeyLG(Own + "\\NeverThere"));
    EXPECT_TRUE(reg_->DeleteKeyLG(Own + "\\Beside")); // a key without sub-keys
    EXPECT_EQ(reg_->SubKeyCount(Own), 0);
}

TEST_P(CDoRegOn, DeleteKeyNeverTakesTheBaseKeyItself)
{
    // All three names resolve to the base key itself. DeleteKeyLG must refuse each of them and
    // leave both the base key and Own in place.
    for (const char* name : {"", "\\", "\\\\"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(reg_->DeleteKeyLG(name));
        EXPECT_TRUE(reg_->IsExistKeyLG(""));
        EXPECT_TRUE(reg_->IsExistKeyLG(Own));
    }
}

TEST_P(CDoRegOn, DeleteKeyStopsAtASubKeyItMayNotDelete)
{
    ASSERT_TRUE(reg_->CreatKeyLG(Own + "\\Tree\\Locked\\Inner"));
    // Only the grandchild Locked is denied. The delete of Tree fails part way, and once access is
    // restored Inner is still present beneath it.
    registry_->denyAll(Base + Own + "\\Tree\\Locked");
    EXPECT_FALSE(reg_->DeleteKeyLG(Own + "\\Tree"));
    EXPECT_TRUE(reg_->IsExistKeyLG(Own + "\\Tree"));
    registry_->allowAll(Base + Own + "\\Tree\\Locked");
    EXPECT_TRUE(reg_->IsExistKeyLG(Own + "\\Tree\\Locked\\Inner"));
}

TEST_P(CDoRegOn, SubKeyCountCountsDirectSubKeysOnly)
{
    ASSERT_TRUE(reg_->CreatKeyLG(Own + "\\Leaf"));
    EXPECT_EQ(reg_->SubKeyCount(Own + "\\Leaf"), 0);
    for (const char* key : {"\\Three\\a", "\\Three\\b\\deeper", "\\Three\\c"})
        ASSERT_TRUE(reg_->CreatKeyLG(Own + key));
    EXPECT_EQ(reg_->SubKeyCount(Own + "\\Three"), 3);
    EXPECT_EQ(reg_->SubKeyCount(Own + "\\Missing"), 0);
}

TEST_P(CDoRegOn, EveryMethodFailsQuietlyWhereAccessIsDenied)
{
    const std::string key = Own + "\\Denied";
    ASSERT_TRUE(reg_->CreatKeyLG(key + "\\Child"));
    ASSERT_TRUE(reg_->SetStringValueLG(key, "Text", "kept"));
    ASSERT_TRUE(reg_->SetLongValueLG(key, "Number", 9));
    // The values and the child are written before access is denied, so what is read after allowAll
    // shows that none of the denied calls changed anything.
    registry_->denyAll(Base + key);

    EXPECT_FALSE(reg_->IsExistKeyLG(key));
    EXPECT_FALSE(reg_->CreatKeyLG(key));
    EXPECT_FALSE(reg_->SetStringValueLG(key, "Text", "changed"));
    EXPECT_FALSE(reg_->SetLongValueLG(key, "Number", 10));
    EXPECT_FALSE(reg_->SetKeyValueLG(key, "Text", 1, std::string("changed")));
    EXPECT_FALSE(reg_->SetKeyValueLG(key, "Number", 4, std::int64_t{10}));
    EXPECT_EQ(reg_->GetKeyValueLG(key, "Text"), Value());
    EXPECT_EQ(reg_->GetKeyValueLG(key, "Number"), Value());
    EXPECT_FALSE(reg_->DeleteKeyValueLG(key, "Text"));
    EXPECT_FALSE(reg_->DeleteKeyLG(key));
    // A denied key counts as having no sub-keys, the same as a missing key.
    EXPECT_EQ(reg_->SubKeyCount(key), 0);

    registry_->allowAll(Base + key);
    EXPECT_EQ(reg_->GetKeyValueLG(key, "Text"), Value(std::string("kept")));
    EXPECT_EQ(reg_->GetKeyValueLG(key, "Number"), Value(std::int32_t{9}));
    EXPECT_EQ(reg_->SubKeyCount(key), 1);
}

// Without a registry given, the class works on the system's: advapi32 on
// Windows, elsewhere the in-memory one, which has the base key ready.
TEST(CDoRegOnTheSystemRegistry, FindsTheBaseKeyAndWorksBelowIt)
{
    // The test keys are not under Own, so the test cleans up with DeleteKeyLG itself and then
    // checks that they are gone.
    CDoReg reg;
    EXPECT_TRUE(reg.IsExistKeyLG(""));
    ASSERT_TRUE(reg.CreatKeyLG("BrevantiDefaultTest\\Sub"));
    EXPECT_TRUE(reg.SetStringValueLG("BrevantiDefaultTest", "Path", "x"));
    EXPECT_EQ(reg.GetKeyValueLG("BrevantiDefaultTest", "Path"), Value(std::string("x")));
    EXPECT_EQ(reg.SubKeyCount("BrevantiDefaultTest"), 1);
    EXPECT_TRUE(reg.DeleteKeyLG("BrevantiDefaultTest"));
    EXPECT_FALSE(reg.IsExistKeyLG("BrevantiDefaultTest"));
}

// Each backend's name becomes the suffix of the instantiated test names.
INSTANTIATE_TEST_SUITE_P(Registries, CDoRegOn, ::testing::ValuesIn(registryBackends()),
                         [](const auto& info) { return info.param.name; });

#ifdef _WIN32
// What a user chooses is kept under HKEY_CURRENT_USER, which a user without
// administrator rights may write. Wine lets anyone write HKEY_LOCAL_MACHINE,
// so where the key lands is what is checked.
TEST(UserRegistry, KeepsTheProgramsPathsUnderTheCurrentUser)
{
    const std::string key = "BrevantiUserTest";
    const std::string path = std::string(CDoReg::BasePath) + key;
    // The check opens the full path read-only under the given root through advapi32, bypassing
    // CDoReg. On success it closes the handle again, so the check holds nothing open.
    auto exists = [&](HKEY root) {
        HKEY h = nullptr;
        const LONG rc = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &h);
        if (rc == ERROR_SUCCESS)
            RegCloseKey(h);
        return rc == ERROR_SUCCESS;
    };
    // userRegistry() is the backend passed in. The two exists checks then show which root the key
    // was written under.
    CDoReg user(userRegistry());
    ASSERT_TRUE(user.CreatKeyLG(key));
    ASSERT_TRUE(user.SetStringValueLG(key, "Label", "AHU-1"));
    EXPECT_TRUE(exists(HKEY_CURRENT_USER));
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE));
    EXPECT_EQ(user.GetKeyValueLG(key, "Label"), CDoReg::Value(std::string("AHU-1")));
    EXPECT_TRUE(user.DeleteKeyLG(key));
    EXPECT_FALSE(exists(HKEY_CURRENT_USER));
}
#endif

} // namespace
