#include "platform/registry/fileregistry.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace {

const char Hex[] = "0123456789abcdef";

struct Opened {
    RegistryApi& registry;
    RegKey key = 0;
    ~Opened()
    {
        if (key)
            registry.closeKey(key);
    }
};

void describe(RegistryApi& registry, RegKey key, const std::string& path, std::string& out)
{
    bool any = false;
    for (std::uint32_t i = 0;; ++i) {
        char name[256];
        std::uint32_t chars = sizeof name;
        if (registry.enumValue(key, i, name, &chars) != RegSuccess)
            break;
        const std::string valueName(name, chars);
        std::uint32_t type = 0, size = 0;
        if (registry.queryValue(key, valueName, &type, nullptr, &size) != RegSuccess)
            continue;
        std::vector<std::uint8_t> data(size);
        if (registry.queryValue(key, valueName, &type, data.data(), &size) != RegSuccess)
            continue;
        out += path + '\t' + valueName + '\t' + std::to_string(type) + '\t';
        for (std::uint32_t b = 0; b < size; ++b) {
            out += Hex[data[b] >> 4];
            out += Hex[data[b] & 15];
        }
        out += '\n';
        any = true;
    }
    std::vector<std::string> children;
    for (std::uint32_t i = 0;; ++i) {
        char name[256];
        std::uint32_t chars = sizeof name;
        if (registry.enumKey(key, i, name, &chars) != RegSuccess)
            break;
        children.emplace_back(name, chars);
    }
    // A key on the way to others, or with values, needs no line of its own.
    if (!any && children.empty() && !path.empty())
        out += path + '\n';
    for (const std::string& child : children) {
        Opened sub{registry};
        if (registry.openKey(key, child, KeyRead, &sub.key) == RegSuccess)
            describe(registry, sub.key, path.empty() ? child : path + '\\' + child, out);
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

std::string registryText(RegistryApi& registry)
{
    std::string out;
    describe(registry, RegLocalMachine, "", out);
    return out;
}

bool loadRegistryText(RegistryApi& registry, const std::string& text)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() != 1 && fields.size() != 4)
            return false;
        Opened key{registry};
        if (fields[0].empty() || registry.createKey(RegLocalMachine, fields[0], KeyAllAccess, &key.key) != RegSuccess)
            return false;
        if (fields.size() == 1)
            continue;
        const std::string& hex = fields[3];
        std::uint32_t type = 0;
        std::istringstream typeText(fields[2]);
        if (!(typeText >> type) || hex.size() % 2 != 0)
            return false;
        std::vector<std::uint8_t> data;
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
            if (hi < 0 || lo < 0)
                return false;
            data.push_back(std::uint8_t(hi * 16 + lo));
        }
        if (registry.setValue(key.key, fields[1], type, data.data(), std::uint32_t(data.size())) != RegSuccess)
            return false;
    }
    return true;
}

FileRegistry::FileRegistry(std::string path) : path_(std::move(path))
{
    std::ifstream in(path_, std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        loadRegistryText(*this, text.str());
        written_ = registryText(*this);
    }
    loading_ = false;
}

long FileRegistry::kept(long rc)
{
    if (rc != RegSuccess || loading_ || path_.empty())
        return rc;
    const std::string text = registryText(*this);
    if (text == written_)
        return rc;
    // A few hundred bytes: written beside it and renamed over it, so a
    // crash leaves the old file or the new one.
    namespace fs = std::filesystem;
    const fs::path target(path_);
    std::error_code e;
    fs::create_directories(target.parent_path(), e);
    const fs::path temp = target.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return rc;
    }
    fs::rename(temp, target, e);
    if (!e)
        written_ = text;
    return rc;
}

long FileRegistry::createKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result)
{
    return kept(MemoryRegistry::createKey(key, subKey, access, result));
}

long FileRegistry::setValue(RegKey key, const std::string& valueName, std::uint32_t type, const std::uint8_t* data,
                            std::uint32_t size)
{
    return kept(MemoryRegistry::setValue(key, valueName, type, data, size));
}

long FileRegistry::deleteValue(RegKey key, const std::string& valueName)
{
    return kept(MemoryRegistry::deleteValue(key, valueName));
}

long FileRegistry::deleteKey(RegKey key, const std::string& subKey)
{
    return kept(MemoryRegistry::deleteKey(key, subKey));
}
