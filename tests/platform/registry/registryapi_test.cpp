// What the registry class relies on of a registry, checked on every registry
// of the build: in the Windows build the in-memory one answers as advapi32.
#include "platform/registry/memoryregistry.h"
#include "support/registrybackends.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string Root = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\BrevantiApiTest";

class RegistryApiOn : public ::testing::TestWithParam<RegistryBackend> {
protected:
    void SetUp() override
    {
        registry_ = GetParam().make();
        ASSERT_TRUE(wipeKey(*registry_, Root));
    }
    void TearDown() override
    {
        for (RegKey key : opened_)
            api().closeKey(key);
        EXPECT_TRUE(wipeKey(*registry_, Root));
    }
    RegistryApi& api() { return registry_->api(); }
    RegKey create(const std::string& path, std::uint32_t access = KeyAllAccess)
    {
        RegKey key = 0;
        EXPECT_EQ(api().createKey(RegLocalMachine, path, access, &key), RegSuccess) << path;
        opened_.push_back(key);
        return key;
    }
    std::vector<std::string> subKeys(RegKey key)
    {
        std::vector<std::string> names;
        for (std::uint32_t i = 0;; ++i) {
            char name[256];
            std::uint32_t chars = sizeof name;
            long rc = api().enumKey(key, i, name, &chars);
            if (rc != RegSuccess) {
                EXPECT_EQ(rc, RegNoMoreItems);
                return names;
            }
            names.emplace_back(name, chars);
        }
    }

    std::unique_ptr<RegistryUnderTest> registry_;
    std::vector<RegKey> opened_;
};

TEST_P(RegistryApiOn, NamesIgnoreCaseAndSubKeysComeInNameOrder)
{
    RegKey root = create(Root);
    for (const char* name : {"b", "A", "c"})
        create(Root + "\\" + name);
    EXPECT_EQ(subKeys(root), (std::vector<std::string>{"A", "b", "c"}));

    RegKey key = 0;
    ASSERT_EQ(api().openKey(RegLocalMachine, Root + "\\B", KeyRead, &key), RegSuccess);
    EXPECT_EQ(api().closeKey(key), RegSuccess);
    const std::uint8_t data[] = {'x', 0};
    ASSERT_EQ(api().setValue(root, "Name", RegSz, data, 2), RegSuccess);
    std::uint32_t size = 0;
    EXPECT_EQ(api().queryValue(root, "NAME", nullptr, nullptr, &size), RegSuccess);
    EXPECT_EQ(size, 2u);
}

TEST_P(RegistryApiOn, QueryTellsTheSizeAndRefusesASmallBuffer)
{
    RegKey root = create(Root);
    const std::uint8_t data[] = {'a', 'b', 'c', 0};
    ASSERT_EQ(api().setValue(root, "V", RegSz, data, 4), RegSuccess);
    std::uint32_t type = 0, size = 0;
    EXPECT_EQ(api().queryValue(root, "V", &type, nullptr, &size), RegSuccess);
    EXPECT_EQ(type, RegSz);
    EXPECT_EQ(size, 4u);
    std::uint8_t small[2];
    size = sizeof small;
    EXPECT_EQ(api().queryValue(root, "V", &type, small, &size), RegMoreData);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(api().queryValue(root, "Missing", &type, nullptr, &size), RegFileNotFound);
}

// The port list reads every value of a key by its name; the order is the
// registry's own, so only the set is compared.
TEST_P(RegistryApiOn, ValuesAreEnumeratedByNameWithTheirLength)
{
    RegKey root = create(Root);
    const std::uint8_t data[] = {'x', 0};
    for (const char* name : {"\\Device\\silabser1", "\\Device\\Serial0", "Value"})
        ASSERT_EQ(api().setValue(root, name, RegSz, data, 2), RegSuccess);
    std::vector<std::string> names;
    for (std::uint32_t i = 0;; ++i) {
        char name[256];
        std::uint32_t chars = sizeof name;
        const long rc = api().enumValue(root, i, name, &chars);
        if (rc != RegSuccess) {
            EXPECT_EQ(rc, RegNoMoreItems);
            break;
        }
        names.emplace_back(name, chars);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Value", "\\Device\\Serial0", "\\Device\\silabser1"}));
    char small[4];
    std::uint32_t chars = sizeof small;
    EXPECT_EQ(api().enumValue(root, 0, small, &chars), RegMoreData);
}

TEST_P(RegistryApiOn, AKeyWithSubKeysStaysAndADeletedKeysHandleIsDead)
{
    RegKey parent = create(Root + "\\Parent");
    create(Root + "\\Parent\\Child");
    EXPECT_EQ(api().deleteKey(parent, ""), RegAccessDenied);
    EXPECT_EQ(api().deleteKey(parent, "Child"), RegSuccess);
    EXPECT_EQ(api().deleteKey(parent, ""), RegSuccess);
    const std::uint8_t data[] = {0};
    EXPECT_EQ(api().setValue(parent, "V", RegSz, data, 1), RegKeyDeleted);
    RegKey key = 0;
    EXPECT_EQ(api().openKey(RegLocalMachine, Root + "\\Parent", KeyRead, &key), RegFileNotFound);
}

TEST_P(RegistryApiOn, AHandleHasOnlyTheRightsItWasOpenedWith)
{
    RegKey key = create(Root + "\\ReadOnly", KeyRead);
    const std::uint8_t data[] = {0};
    EXPECT_EQ(api().setValue(key, "V", RegSz, data, 1), RegAccessDenied);
    EXPECT_EQ(api().deleteValue(key, "V"), RegAccessDenied);
}

INSTANTIATE_TEST_SUITE_P(Registries, RegistryApiOn, ::testing::ValuesIn(registryBackends()),
                         [](const auto& info) { return info.param.name; });

TEST(MemoryRegistry, CountsTheHandlesItHoldsOpen)
{
    MemoryRegistry registry;
    RegKey a = 0, b = 0;
    ASSERT_EQ(registry.createKey(RegLocalMachine, "X\\Y", KeyAllAccess, &a), RegSuccess);
    ASSERT_EQ(registry.openKey(RegLocalMachine, "x\\y", KeyRead, &b), RegSuccess);
    EXPECT_NE(a, b);
    EXPECT_EQ(registry.openHandleCount(), 2u);
    EXPECT_EQ(registry.closeKey(a), RegSuccess);
    EXPECT_EQ(registry.closeKey(a), RegInvalidHandle);
    EXPECT_EQ(registry.closeKey(RegLocalMachine), RegSuccess); // predefined, never counted
    EXPECT_EQ(registry.openHandleCount(), 1u);
    EXPECT_EQ(registry.closeKey(b), RegSuccess);
    EXPECT_EQ(registry.openHandleCount(), 0u);
}

} // namespace
