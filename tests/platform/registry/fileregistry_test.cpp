// Settings kept between runs where no registry is: what one run writes, the
// next reads, and a damaged file costs only what follows the damage.
#include "platform/registry/fileregistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class FileRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device r;
        folder_ = fs::temp_directory_path() / ("brevanti-fileregistry-" + std::to_string(r()));
        file_ = (folder_ / "Brevanti" / "settings").string();
    }
    void TearDown() override { fs::remove_all(folder_); }

    static void set(RegistryApi& r, const std::string& path, const std::string& name, const std::string& text)
    {
        RegKey key = 0;
        ASSERT_EQ(r.createKey(RegLocalMachine, path, KeyAllAccess, &key), RegSuccess);
        const std::string data = text + '\0';
        EXPECT_EQ(r.setValue(key, name, RegSz, reinterpret_cast<const std::uint8_t*>(data.data()),
                             std::uint32_t(data.size())),
                  RegSuccess);
        r.closeKey(key);
    }
    std::string fileText() const
    {
        std::ifstream in(file_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
    std::string file_;
};

TEST_F(FileRegistryTest, WhatOneRunKeepsTheNextReads)
{
    {
        FileRegistry first(file_);
        EXPECT_FALSE(fs::exists(file_)); // nothing changed yet, nothing written
        set(first, "SOFTWARE\\Brevanti\\Traverse", "Label", "AHU-1\tsupply 30 °C");
        RegKey key = 0;
        ASSERT_EQ(first.createKey(RegLocalMachine, "SOFTWARE\\Brevanti\\Traverse", KeyAllAccess, &key), RegSuccess);
        const std::uint32_t lines = 5;
        EXPECT_EQ(first.setValue(key, "Lines", RegDword, reinterpret_cast<const std::uint8_t*>(&lines), 4),
                  RegSuccess);
        first.closeKey(key);
        ASSERT_EQ(first.createKey(RegLocalMachine, "SOFTWARE\\Brevanti\\Empty", KeyAllAccess, &key), RegSuccess);
        first.closeKey(key);
        set(first, "SOFTWARE\\Brevanti\\Gone", "x", "y");
        ASSERT_EQ(first.openKey(RegLocalMachine, "SOFTWARE\\Brevanti", KeyAllAccess, &key), RegSuccess);
        EXPECT_EQ(first.deleteKey(key, "Gone"), RegSuccess);
        first.closeKey(key);
    }
    FileRegistry second(file_);
    EXPECT_EQ(registryText(second), fileText());
    EXPECT_EQ(fileText(), "SOFTWARE\\Brevanti\\Empty\n"
                          "SOFTWARE\\Brevanti\\Traverse\tLabel\t1\t4148552d3109737570706c7920333020c2b04300\n"
                          "SOFTWARE\\Brevanti\\Traverse\tLines\t4\t05000000\n");
    RegKey key = 0;
    ASSERT_EQ(second.openKey(RegLocalMachine, "SOFTWARE\\Brevanti\\Traverse", KeyRead, &key), RegSuccess);
    char text[64] = {};
    std::uint32_t size = sizeof text, type = 0;
    ASSERT_EQ(second.queryValue(key, "Label", &type, reinterpret_cast<std::uint8_t*>(text), &size), RegSuccess);
    EXPECT_EQ(type, RegSz);
    EXPECT_EQ(std::string(text), "AHU-1\tsupply 30 °C");
    second.closeKey(key);
    EXPECT_FALSE(fs::exists(file_ + ".tmp"));
}

TEST_F(FileRegistryTest, ADamagedFileKeepsWhatComesBeforeTheDamage)
{
    fs::create_directories(fs::path(file_).parent_path());
    std::ofstream(file_, std::ios::binary) << "SOFTWARE\\A\tv\t4\t07000000\n"
                                              "SOFTWARE\\B\tv\t4\t0700zz\n"
                                              "SOFTWARE\\C\n";
    FileRegistry r(file_);
    EXPECT_EQ(registryText(r), "SOFTWARE\\A\tv\t4\t07000000\nSOFTWARE\\B\n");
}

} // namespace
