#pragma once

#include "platform/registry/registryapi.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A registry held in memory, for systems that have none and for tests. It
// answers as the Windows registry does for what the program uses: key and
// value names without regard to case, sub-keys enumerated in name order,
// handles with the rights they were opened with, keys that cannot be deleted
// while they have sub-keys, handles to a deleted key that answer
// ERROR_KEY_DELETED, and rights denied on chosen keys (as an access control
// list would: creating a sub-key needs KEY_CREATE_SUB_KEY on its parent,
// deleting a key needs DELETE on it).
class MemoryRegistry : public RegistryApi {
public:
    MemoryRegistry();
    ~MemoryRegistry() override;

    long openKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override;
    long createKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) override;
    long setValue(RegKey key, const std::string& valueName, std::uint32_t type, const std::uint8_t* data,
                  std::uint32_t size) override;
    long queryValue(RegKey key, const std::string& valueName, std::uint32_t* type, std::uint8_t* data,
                    std::uint32_t* size) override;
    long deleteValue(RegKey key, const std::string& valueName) override;
    long deleteKey(RegKey key, const std::string& subKey) override;
    long enumKey(RegKey key, std::uint32_t index, char* name, std::uint32_t* nameChars) override;
    long enumValue(RegKey key, std::uint32_t index, char* name, std::uint32_t* nameChars) override;
    long closeKey(RegKey key) override;

    // Refuses the given rights on the existing key at path (below
    // HKEY_LOCAL_MACHINE) to every later open; 0 grants everything again.
    // Returns false when there is no such key.
    bool denyAccess(const std::string& path, std::uint32_t rights);

    // Handles opened and not yet closed.
    std::size_t openHandleCount() const;

private:
    struct Node;
    struct NameLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    struct Value {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
    };
    struct Node {
        std::string name;
        Node* parent = nullptr;
        bool deleted = false;
        std::uint32_t denied = 0;
        std::map<std::string, std::shared_ptr<Node>, NameLess> children;
        std::map<std::string, Value, NameLess> values;
    };
    struct Handle {
        std::shared_ptr<Node> node;
        std::uint32_t access = 0;
    };

    // The node behind a handle and the rights it was opened with; null and an
    // error code when the handle is unknown or its key deleted.
    long lookup(RegKey key, std::uint32_t needed, Handle* out) const;
    RegKey newHandle(std::shared_ptr<Node> node, std::uint32_t access);

    std::shared_ptr<Node> root_;
    std::map<RegKey, Handle> handles_;
    RegKey nextHandle_ = 0x1000;
};
