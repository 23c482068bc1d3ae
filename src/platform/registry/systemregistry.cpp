#include "platform/registry/registryapi.h"

#ifdef _WIN32

#include <windows.h>

namespace {
HKEY toHkey(RegKey key) { return reinterpret_cast<HKEY>(key); }

class Advapi32Registry : public RegistryApi {
public:
    long openKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override
    {
        HKEY h = nullptr;
        LONG rc = RegOpenKeyExA(toHkey(key), subKey.c_str(), 0, access, &h);
        if (rc == ERROR_SUCCESS)
            *result = reinterpret_cast<RegKey>(h);
        return rc;
    }
    long createKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override
    {
        HKEY h = nullptr;
        DWORD disposition = 0;
        LONG rc = RegCreateKeyExA(toHkey(key), subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                  nullptr, &h, &disposition);
        if (rc == ERROR_SUCCESS)
            *result = reinterpret_cast<RegKey>(h);
        return rc;
    }
    long setValue(RegKey key, const std::string& valueName, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t size) override
    {
        return RegSetValueExA(toHkey(key), valueName.c_str(), 0, type, data, size);
    }
    long queryValue(RegKey key, const std::string& valueName, std::uint32_t* type, std::uint8_t* data,
                    std::uint32_t* size) override
    {
        DWORD t = 0;
        DWORD n = size ? *size : 0;
        LONG rc = RegQueryValueExA(toHkey(key), valueName.c_str(), nullptr, type ? &t : nullptr, data,
                                   size ? &n : nullptr);
        if (type)
            *type = t;
        if (size)
            *size = n;
        return rc;
    }
    long deleteValue(RegKey key, const std::string& valueName) override
    {
        return RegDeleteValueA(toHkey(key), valueName.c_str());
    }
    long deleteKey(RegKey key, const std::string& subKey) override
    {
        return RegDeleteKeyA(toHkey(key), subKey.c_str());
    }
    long enumKey(RegKey key, std::uint32_t index, char* name, std::uint32_t* nameChars) override
    {
        DWORD n = *nameChars;
        LONG rc = RegEnumKeyExA(toHkey(key), index, name, &n, nullptr, nullptr, nullptr, nullptr);
        *nameChars = n;
        return rc;
    }
    long enumValue(RegKey key, std::uint32_t index, char* name, std::uint32_t* nameChars) override
    {
        DWORD n = *nameChars;
        LONG rc = RegEnumValueA(toHkey(key), index, name, &n, nullptr, nullptr, nullptr, nullptr);
        *nameChars = n;
        return rc;
    }
    long closeKey(RegKey key) override { return RegCloseKey(toHkey(key)); }
};
// The same, with HKEY_LOCAL_MACHINE's paths under HKEY_CURRENT_USER.
class CurrentUserRegistry : public Advapi32Registry {
public:
    long openKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override
    {
        return Advapi32Registry::openKey(user(key), subKey, access, result);
    }
    long createKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override
    {
        return Advapi32Registry::createKey(user(key), subKey, access, result);
    }
    long deleteKey(RegKey key, const std::string& subKey) override
    {
        return Advapi32Registry::deleteKey(user(key), subKey);
    }

private:
    static RegKey user(RegKey key)
    {
        return key == RegLocalMachine ? reinterpret_cast<RegKey>(HKEY_CURRENT_USER) : key;
    }
};
} // namespace

RegistryApi& systemRegistry()
{
    static Advapi32Registry registry;
    return registry;
}

RegistryApi& userRegistry()
{
    static CurrentUserRegistry registry;
    return registry;
}

#else

#include "platform/registry/fileregistry.h"
#include "platform/registry/memoryregistry.h"

#include <cstdlib>

RegistryApi& systemRegistry()
{
    // No registry here: an empty one with the keys every Windows system has.
    static MemoryRegistry registry;
    static const bool laidOut = [] {
        for (const char* path : {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths",
                                 "HARDWARE\\DEVICEMAP\\SERIALCOMM"}) {
            RegKey key = 0;
            if (registry.createKey(RegLocalMachine, path, KeyAllAccess, &key) == RegSuccess)
                registry.closeKey(key);
        }
        return true;
    }();
    (void)laidOut;
    return registry;
}

RegistryApi& userRegistry()
{
    // The user's settings folder, as the desktop's other programs keep theirs.
    std::string folder;
    if (const char* v = std::getenv("XDG_CONFIG_HOME"); v && *v == '/')
        folder = v;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::string(home) + "/.config";
    static FileRegistry registry(folder.empty() ? std::string() : folder + "/Brevanti/settings");
    return registry;
}

#endif
