#include "platform/registry/memoryregistry.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr long BadPathname = 161; // ERROR_BAD_PATHNAME

char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Splits a key path at its backslashes; empty parts (a doubled or closing
// backslash) are skipped as the system registry skips them. A leading
// backslash is a bad path name.
long splitPath(const std::string& path, std::vector<std::string>* parts)
{
    if (!path.empty() && path.front() == '\\')
        return BadPathname;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts->push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return RegSuccess;
}

// Rights a handle may be opened with; the 32/64-bit view flags mean nothing here.
std::uint32_t rightsOf(std::uint32_t access) { return access & ~std::uint32_t{0x0300}; }
} // namespace

bool MemoryRegistry::NameLess::operator()(const std::string& a, const std::string& b) const
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return fold(x) < fold(y); });
}

MemoryRegistry::MemoryRegistry() : root_(std::make_shared<Node>())
{
    root_->name = "HKEY_LOCAL_MACHINE";
}

MemoryRegistry::~MemoryRegistry() = default;

long MemoryRegistry::lookup(RegKey key, std::uint32_t needed, Handle* out) const
{
    if (key == RegLocalMachine) {
        *out = Handle{root_, KeyAllAccess};
    } else {
        auto it = handles_.find(key);
        if (it == handles_.end())
            return RegInvalidHandle;
        *out = it->second;
    }
    if (out->node->deleted)
        return RegKeyDeleted;
    if ((out->access & needed) != needed)
        return RegAccessDenied;
    return RegSuccess;
}

RegKey MemoryRegistry::newHandle(std::shared_ptr<Node> node, std::uint32_t access)
{
    RegKey h = nextHandle_;
    nextHandle_ += 4;
    handles_[h] = Handle{std::move(node), access};
    return h;
}

long MemoryRegistry::openKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result)
{
    Handle base;
    if (long rc = lookup(key, 0, &base); rc != RegSuccess)
        return rc;
    std::vector<std::string> parts;
    if (long rc = splitPath(subKey, &parts); rc != RegSuccess)
        return rc;
    std::shared_ptr<Node> node = base.node;
    for (const std::string& part : parts) {
        auto it = node->children.find(part);
        if (it == node->children.end())
            return RegFileNotFound;
        node = it->second;
    }
    if (node->denied & rightsOf(access))
        return RegAccessDenied;
    *result = newHandle(node, rightsOf(access));
    return RegSuccess;
}

long MemoryRegistry::createKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result)
{
    Handle base;
    if (long rc = lookup(key, 0, &base); rc != RegSuccess)
        return rc;
    std::vector<std::string> parts;
    if (long rc = splitPath(subKey, &parts); rc != RegSuccess)
        return rc;
    // Check the whole path first, so that a refused step leaves nothing behind.
    std::shared_ptr<Node> node = base.node;
    std::size_t existing = 0;
    for (; existing < parts.size(); ++existing) {
        auto it = node->children.find(parts[existing]);
        if (it == node->children.end())
            break;
        node = it->second;
    }
    if (existing < parts.size() && (node->denied & KeyCreateSubKey))
        return RegAccessDenied;
    if (existing == parts.size() && (node->denied & rightsOf(access)))
        return RegAccessDenied;
    for (std::size_t i = existing; i < parts.size(); ++i) {
        auto child = std::make_shared<Node>();
        child->name = parts[i];
        child->parent = node.get();
        node->children[parts[i]] = child;
        node = child;
    }
    *result = newHandle(node, rightsOf(access));
    return RegSuccess;
}

long MemoryRegistry::setValue(RegKey key, const std::string& valueName, std::uint32_t type,
                              const std::uint8_t* data, std::uint32_t size)
{
    Handle h;
    if (long rc = lookup(key, KeySetValue, &h); rc != RegSuccess)
        return rc;
    if (size > 0 && data == nullptr)
        return RegInvalidParameter;
    Value& v = h.node->values[valueName];
    v.type = type;
    v.data.assign(data, data + size);
    return RegSuccess;
}

long MemoryRegistry::queryValue(RegKey key, const std::string& valueName, std::uint32_t* type,
                                std::uint8_t* data, std::uint32_t* size)
{
    Handle h;
    if (long rc = lookup(key, KeyQueryValue, &h); rc != RegSuccess)
        return rc;
    if (data != nullptr && size == nullptr)
        return RegInvalidParameter;
    auto it = h.node->values.find(valueName);
    if (it == h.node->values.end())
        return RegFileNotFound;
    const Value& v = it->second;
    if (type != nullptr)
        *type = v.type;
    auto stored = static_cast<std::uint32_t>(v.data.size());
    if (data != nullptr) {
        if (*size < stored) {
            *size = stored;
            return RegMoreData;
        }
        std::copy(v.data.begin(), v.data.end(), data);
    }
    if (size != nullptr)
        *size = stored;
    return RegSuccess;
}

long MemoryRegistry::deleteValue(RegKey key, const std::string& valueName)
{
    Handle h;
    if (long rc = lookup(key, KeySetValue, &h); rc != RegSuccess)
        return rc;
    return h.node->values.erase(valueName) == 1 ? RegSuccess : RegFileNotFound;
}

long MemoryRegistry::deleteKey(RegKey key, const std::string& subKey)
{
    Handle base;
    if (long rc = lookup(key, 0, &base); rc != RegSuccess)
        return rc;
    std::vector<std::string> parts;
    if (long rc = splitPath(subKey, &parts); rc != RegSuccess)
        return rc;
    std::shared_ptr<Node> node = base.node;
    for (const std::string& part : parts) {
        auto it = node->children.find(part);
        if (it == node->children.end())
            return RegFileNotFound;
        node = it->second;
    }
    if (node == root_ || !node->children.empty() || (node->denied & KeyDelete))
        return RegAccessDenied;
    node->deleted = true;
    node->parent->children.erase(node->name);
    node->parent = nullptr;
    return RegSuccess;
}

long MemoryRegistry::enumKey(RegKey key, std::uint32_t index, char* name, std::uint32_t* nameChars)
{
    Handle h;
    if (long rc = lookup(key, KeyEnumerateSubKeys, &h); rc != RegSuccess)
        return rc;
    if (name == nullptr || nameChars == nullptr)
        return RegInvalidParameter;
    if (index >= h.node->children.size())
        return RegNoMoreItems;
    auto it = std::next(h.node->children.begin(), static_cast<std::ptrdiff_t>(index));
    const std::string& child = it->second->name;
    if (child.size() + 1 > *nameChars)
        return RegMoreData;
    std::memcpy(name, child.c_str(), child.size() + 1);
    *nameChars = static_cast<std::uint32_t>(child.size());
    return RegSuccess;
}

long MemoryRegistry::enumValue(RegKey key, std::uint32_t index, char* name, std::uint32_t* nameChars)
{
    Handle h;
    if (long rc = lookup(key, KeyQueryValue, &h); rc != RegSuccess)
        return rc;
    if (name == nullptr || nameChars == nullptr)
        return RegInvalidParameter;
    if (index >= h.node->values.size())
        return RegNoMoreItems;
    const std::string& value = std::next(h.node->values.begin(), static_cast<std::ptrdiff_t>(index))->first;
    if (value.size() + 1 > *nameChars)
        return RegMoreData;
    std::memcpy(name, value.c_str(), value.size() + 1);
    *nameChars = static_cast<std::uint32_t>(value.size());
    return RegSuccess;
}

long MemoryRegistry::closeKey(RegKey key)
{
    if (key == RegLocalMachine)
        return RegSuccess;
    return handles_.erase(key) == 1 ? RegSuccess : RegInvalidHandle;
}

bool MemoryRegistry::denyAccess(const std::string& path, std::uint32_t rights)
{
    std::vector<std::string> parts;
    if (splitPath(path, &parts) != RegSuccess)
        return false;
    std::shared_ptr<Node> node = root_;
    for (const std::string& part : parts) {
        auto it = node->children.find(part);
        if (it == node->children.end())
            return false;
        node = it->second;
    }
    node->denied = rights;
    return true;
}

std::size_t MemoryRegistry::openHandleCount() const { return handles_.size(); }
