// What Explorer and the task bar read from brevanti.exe, read back the way
// they read it: the version block (GetFileVersionInfo), the icon
// (ExtractIconEx and the icon group's sizes) and the manifest.
//
//   exeresources_test PATH-OF-brevanti.exe

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::wstring exePath;

std::wstring widen(const std::string& s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

// A Unix path (the build folder) as Wine's drive Z: shows it.
std::wstring windowsPath(std::string path)
{
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return widen(path);
}

std::vector<unsigned char> versionBlock()
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exePath.c_str(), &ignored);
    std::vector<unsigned char> block(size);
    if (size == 0 || !GetFileVersionInfoW(exePath.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

std::wstring versionString(std::vector<unsigned char>& block, const wchar_t* name)
{
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), &value, &length) || length == 0)
        return L"<none>";
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(ExeResources, VersionBlockCarriesTheProjectsVersionAndNames)
{
    std::vector<unsigned char> block = versionBlock();
    ASSERT_FALSE(block.empty()) << "no version resource, error " << GetLastError();

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    const DWORD parts[4] = {BREVANTI_VERSION_PARTS};
    EXPECT_EQ(fixed->dwFileVersionMS, (parts[0] << 16) | parts[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, (parts[2] << 16) | parts[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));

    // One version everywhere: the texts Explorer shows read the fixed
    // version's first three numbers, the fourth is always 0.
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
    const std::wstring threeNumbers = std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
                                      std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." +
                                      std::to_wstring(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(versionString(block, L"FileVersion"), threeNumbers);
    EXPECT_EQ(versionString(block, L"ProductVersion"), threeNumbers);
    EXPECT_NE(versionString(block, L"LegalCopyright").find(L"GNU GPL version 3 or later"), std::wstring::npos)
        << "licence not named";

    EXPECT_EQ(versionString(block, L"ProductName"), L"Brevanti");
    EXPECT_EQ(versionString(block, L"FileVersion"), widen(BREVANTI_VERSION));
    EXPECT_EQ(versionString(block, L"ProductVersion"), widen(BREVANTI_VERSION));
    EXPECT_EQ(versionString(block, L"CompanyName"), widen(BREVANTI_PUBLISHER));
    EXPECT_EQ(versionString(block, L"OriginalFilename"), L"brevanti.exe");
    const std::wstring description = versionString(block, L"FileDescription");
    EXPECT_NE(description.find(L"Brevanti"), std::wstring::npos);
}

class Resources : public testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryExW(exePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
    }
    void TearDown() override
    {
        if (module)
            FreeLibrary(module);
    }
    std::string resource(LPCWSTR type, LPCWSTR name)
    {
        HRSRC found = FindResourceW(module, name, type);
        if (!found)
            return {};
        HGLOBAL loaded = LoadResource(module, found);
        const char* bytes = static_cast<const char*>(LockResource(loaded));
        return bytes ? std::string(bytes, SizeofResource(module, found)) : std::string();
    }
    HMODULE module = nullptr;
};

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The icon Explorer and the task bar take: every size from 16 to 256
// pixels, and each of them an icon Windows can draw.
TEST_F(Resources, IconHoldsEverySizeFrom16To256)
{
    EXPECT_GE(ExtractIconExW(exePath.c_str(), -1, nullptr, nullptr, 0), 1u);
    HICON large = nullptr;
    HICON small = nullptr;
    ASSERT_EQ(ExtractIconExW(exePath.c_str(), 0, &large, &small, 1), 2u);
    EXPECT_NE(large, nullptr);
    EXPECT_NE(small, nullptr);
    DestroyIcon(large);
    DestroyIcon(small);

    // Under the name Qt's window class loads it by; any other name leaves
    // the running program's windows with the blank icon of Windows.
    const std::string group = resource(MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, L"IDI_ICON1");
    ASSERT_GE(group.size(), 6u);
    const WORD count = *reinterpret_cast<const WORD*>(group.data() + 4);
    ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry));
    std::vector<int> sizes;
    for (WORD k = 0; k < count; ++k) {
        GroupIconEntry e;
        memcpy(&e, group.data() + 6 + k * sizeof e, sizeof e);
        const int size = e.width == 0 ? 256 : e.width;
        sizes.push_back(size);
        const std::string image = resource(MAKEINTRESOURCEW(3) /* RT_ICON */, MAKEINTRESOURCEW(e.id));
        ASSERT_EQ(image.size(), e.bytes) << size;
        HICON icon = CreateIconFromResourceEx(reinterpret_cast<PBYTE>(const_cast<char*>(image.data())), DWORD(image.size()),
                                              TRUE, 0x00030000, 0, 0, LR_DEFAULTCOLOR);
        ASSERT_NE(icon, nullptr) << "icon of " << size << " pixels, error " << GetLastError();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        if (info.hbmColor)
            DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    for (int wanted : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), wanted), sizes.end()) << wanted;
}

// The manifest: Windows 10 and 11, sharp on every monitor, the common
// controls of version 6, the invoking user's rights, the system's code page
// left as it is, and paths longer than 260 characters.
TEST_F(Resources, ManifestDeclaresWhatTheProgramNeeds)
{
    const std::string manifest = resource(MAKEINTRESOURCEW(24) /* RT_MANIFEST */, MAKEINTRESOURCEW(1));
    ASSERT_FALSE(manifest.empty()) << "no manifest";
    auto has = [&](const char* text) { return manifest.find(text) != std::string::npos; };
    EXPECT_TRUE(has("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"));
    EXPECT_TRUE(has(">PerMonitorV2</dpiAwareness>"));
    EXPECT_TRUE(has("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    EXPECT_TRUE(has("<requestedExecutionLevel level=\"asInvoker\""));
    EXPECT_FALSE(has("activeCodePage"));
    EXPECT_TRUE(has(">true</longPathAware>"));
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: exeresources_test PATH-OF-brevanti.exe\n");
        return 2;
    }
    exePath = windowsPath(argv[1]);
    return RUN_ALL_TESTS();
}
