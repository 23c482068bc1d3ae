#pragma once

#include "platform/registry/registryapi.h"

#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <set>
#include <string>

// The registries the registry tests run on: the in-memory one everywhere, and
// the system's own (advapi32) in the Windows build.
class RegistryUnderTest {
public:
    virtual ~RegistryUnderTest() = default;
    virtual RegistryApi& api() = 0;
    // Refuses every right on the existing key at path (below
    // HKEY_LOCAL_MACHINE) to everyone, as an empty access control list does;
    // allowAll gives them back.
    virtual void denyAll(const std::string& path) = 0;
    virtual void allowAll(const std::string& path) = 0;
    // The text value as the system itself names and reads it (UTF-8 in and
    // out): the wide-character functions on Windows; here, where the
    // in-memory registry stands for the ANSI side, names and data in
    // Windows-1252. Nothing when the key or value is not found by that name.
    virtual std::optional<std::string> systemText(const std::string& path, const std::string& valueName) = 0;
    // Handles the registry itself still holds open, where it can tell.
    virtual long handlesHeld() const { return -1; }
};

struct RegistryBackend {
    std::string name;
    std::function<std::unique_ptr<RegistryUnderTest>()> make;
};

// Every registry available in this build.
std::vector<RegistryBackend> registryBackends();

// Passes every call through and keeps the handles it handed out and that
// were not closed yet.
class CountingRegistry : public RegistryApi {
public:
    explicit CountingRegistry(RegistryApi& inner) : inner_(inner) {}

    long openKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override
    {
        long rc = inner_.openKey(key, subKey, access, result);
        if (rc == RegSuccess)
            open_.insert(*result);
        return rc;
    }
    long createKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override
    {
        long rc = inner_.createKey(key, subKey, access, result);
        if (rc == RegSuccess)
            open_.insert(*result);
        return rc;
    }
    long setValue(RegKey key, const std::string& name, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t size) override
    {
        return inner_.setValue(key, name, type, data, size);
    }
    long queryValue(RegKey key, const std::string& name, std::uint32_t* type, std::uint8_t* data,
                    std::uint32_t* size) override
    {
        return inner_.queryValue(key, name, type, data, size);
    }
    long deleteValue(RegKey key, const std::string& name) override { return inner_.deleteValue(key, name); }
    long deleteKey(RegKey key, const std::string& subKey) override { return inner_.deleteKey(key, subKey); }
    long enumKey(RegKey key, std::uint32_t index, char* name, std::uint32_t* chars) override
    {
        return inner_.enumKey(key, index, name, chars);
    }
    long enumValue(RegKey key, std::uint32_t index, char* name, std::uint32_t* chars) override
    {
        return inner_.enumValue(key, index, name, chars);
    }
    long closeKey(RegKey key) override
    {
        long rc = inner_.closeKey(key);
        if (rc == RegSuccess)
            open_.erase(key);
        return rc;
    }

    std::size_t openHandles() const { return open_.size(); }

private:
    RegistryApi& inner_;
    std::set<RegKey> open_;
};

// Removes the key at path (below HKEY_LOCAL_MACHINE) with everything below
// it, straight through the registry's own calls; false when something stays.
bool wipeKey(RegistryUnderTest& registry, const std::string& path);

// Reads a value's type and bytes straight from the registry.
bool readRawValue(RegistryApi& registry, const std::string& path, const std::string& valueName,
                  std::uint32_t* type, std::string* bytes);
bool writeRawValue(RegistryApi& registry, const std::string& path, const std::string& valueName,
                   std::uint32_t type, const std::string& bytes);

// Names the registry in test output instead of dumping the object's bytes.
inline void PrintTo(const RegistryBackend& backend, std::ostream* os) { *os << backend.name; }
