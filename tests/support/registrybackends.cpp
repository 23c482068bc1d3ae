#include "support/registrybackends.h"

#include "platform/text/codepage.h"
#include "platform/registry/memoryregistry.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

class InMemory : public RegistryUnderTest {
public:
    InMemory()
    {
        RegKey key = 0;
        if (registry_.createKey(RegLocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
                                KeyAllAccess, &key) == RegSuccess)
            registry_.closeKey(key);
    }
    RegistryApi& api() override { return registry_; }
    void denyAll(const std::string& path) override { registry_.denyAccess(path, KeyAllAccess); }
    void allowAll(const std::string& path) override { registry_.denyAccess(path, 0); }
    long handlesHeld() const override { return static_cast<long>(registry_.openHandleCount()); }
    std::optional<std::string> systemText(const std::string& path, const std::string& valueName) override
    {
        std::uint32_t type = 0;
        std::string bytes;
        if (!readRawValue(registry_, toWindows1252(path), toWindows1252(valueName), &type, &bytes) || type != RegSz)
            return std::nullopt;
        if (!bytes.empty() && bytes.back() == '\0')
            bytes.pop_back();
        return fromWindows1252(bytes);
    }

private:
    MemoryRegistry registry_;
};

#ifdef _WIN32
class Advapi32 : public RegistryUnderTest {
public:
    RegistryApi& api() override { return systemRegistry(); }
    void denyAll(const std::string& path) override { setDacl(path, true); }
    void allowAll(const std::string& path) override { setDacl(path, false); }
    std::optional<std::string> systemText(const std::string& path, const std::string& valueName) override
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return std::nullopt;
        std::optional<std::string> text;
        const std::wstring name = wide(valueName);
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
            std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
            if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
                ERROR_SUCCESS) {
                data.resize(size / sizeof(wchar_t));
                if (!data.empty() && data.back() == L'\0')
                    data.pop_back();
                text = utf8(data);
            }
        }
        RegCloseKey(key);
        return text;
    }

private:
    static std::wstring wide(const std::string& utf8)
    {
        const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
        std::wstring w(std::size_t(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
        return w;
    }
    static std::string utf8(const std::wstring& w)
    {
        const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
        std::string s(std::size_t(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
        return s;
    }

    // An empty list refuses everything to everyone; no list at all (a null
    // one) allows everything. The owner may always change the list.
    static void setDacl(const std::string& path, bool empty)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS)
            return;
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        ACL acl;
        InitializeAcl(&acl, sizeof acl, ACL_REVISION);
        SetSecurityDescriptorDacl(&sd, TRUE, empty ? &acl : nullptr, FALSE);
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
        RegCloseKey(key);
    }
};
#endif

bool wipeBelow(RegistryUnderTest& registry, const std::string& path)
{
    registry.allowAll(path);
    RegistryApi& api = registry.api();
    RegKey key = 0;
    if (api.openKey(RegLocalMachine, path, KeyAllAccess, &key) != RegSuccess)
        return false;
    std::vector<std::string> children;
    for (std::uint32_t i = 0;; ++i) {
        char name[256];
        std::uint32_t chars = sizeof name;
        if (api.enumKey(key, i, name, &chars) != RegSuccess)
            break;
        children.emplace_back(name, chars);
    }
    api.closeKey(key);
    bool ok = true;
    for (const std::string& child : children)
        ok = wipeBelow(registry, path + "\\" + child) && ok;
    return api.deleteKey(RegLocalMachine, path) == RegSuccess && ok;
}

} // namespace

std::vector<RegistryBackend> registryBackends()
{
    std::vector<RegistryBackend> backends{{"InMemory", [] { return std::make_unique<InMemory>(); }}};
#ifdef _WIN32
    backends.push_back({"Advapi32", [] { return std::make_unique<Advapi32>(); }});
#endif
    return backends;
}

bool wipeKey(RegistryUnderTest& registry, const std::string& path)
{
    RegKey key = 0;
    if (registry.api().openKey(RegLocalMachine, path, KeyRead, &key) == RegFileNotFound)
        return true;
    if (key != 0)
        registry.api().closeKey(key);
    return wipeBelow(registry, path);
}

bool readRawValue(RegistryApi& registry, const std::string& path, const std::string& valueName,
                  std::uint32_t* type, std::string* bytes)
{
    RegKey key = 0;
    if (registry.openKey(RegLocalMachine, path, KeyRead, &key) != RegSuccess)
        return false;
    std::uint32_t size = 0;
    bool ok = registry.queryValue(key, valueName, type, nullptr, &size) == RegSuccess;
    if (ok) {
        std::vector<std::uint8_t> buffer(size + 1);
        ok = registry.queryValue(key, valueName, type, buffer.data(), &size) == RegSuccess;
        bytes->assign(buffer.begin(), buffer.begin() + size);
    }
    registry.closeKey(key);
    return ok;
}

bool writeRawValue(RegistryApi& registry, const std::string& path, const std::string& valueName,
                   std::uint32_t type, const std::string& bytes)
{
    RegKey key = 0;
    if (registry.createKey(RegLocalMachine, path, KeyAllAccess, &key) != RegSuccess)
        return false;
    bool ok = registry.setValue(key, valueName, type, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                static_cast<std::uint32_t>(bytes.size())) == RegSuccess;
    registry.closeKey(key);
    return ok;
}
