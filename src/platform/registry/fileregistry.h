#pragma once

#include "platform/registry/memoryregistry.h"

#include <string>

// A registry in memory that a text file keeps between runs, for systems
// without one: read when it is made, written whole after a change that
// changed anything. A file that cannot be read or written leaves the
// registry as it is, as a registry class answers a failure it swallows.
class FileRegistry : public MemoryRegistry {
public:
    explicit FileRegistry(std::string path);

    long createKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override;
    long setValue(RegKey key, const std::string& valueName, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t size) override;
    long deleteValue(RegKey key, const std::string& valueName) override;
    long deleteKey(RegKey key, const std::string& subKey) override;

private:
    long kept(long rc);

    std::string path_;
    std::string written_;
    bool loading_ = true;
};

// Every key and value below HKEY_LOCAL_MACHINE, a line each: a key's path
// alone, or its path, a value's name, its type and its bytes in hex, parted
// by tabs. Keys in name order, values in the registry's order.
std::string registryText(RegistryApi& registry);
// Puts what such a text holds into the registry; false at the first line it
// cannot read (the lines before it are kept).
bool loadRegistryText(RegistryApi& registry, const std::string& text);
