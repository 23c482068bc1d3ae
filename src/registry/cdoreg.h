#pragma once

#include "platform/registry/registryapi.h"

#include <cstdint>
#include <string>
#include <variant>

// Keys and values below HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\". Every method opens
// what it needs with full access, closes every key it opened before it
// returns, and answers a failure with false, 0 or empty, never with an error.
// Texts are UTF-8 here and the user's 8-bit code page in the registry.
class CDoReg {
public:
    // What GetKeyValueLG finds: nothing, a REG_SZ text or a REG_DWORD number.
    using Value = std::variant<std::monostate, std::string, std::int32_t>;
    // What SetKeyValueLG takes: a text or a whole number, turned into the
    // type asked for.
    using Data = std::variant<std::string, std::int64_t>;

    static constexpr const char* BasePath = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

    CDoReg(); // the system's registry
    explicit CDoReg(RegistryApi& registry);

    bool IsExistKeyLG(const std::string& strSubKeyName);
    bool CreatKeyLG(const std::string& strSubKeyName);
    bool SetStringValueLG(const std::string& strSubKeyName, const std::string& strValueName,
                          const std::string& varValueData);
    bool SetLongValueLG(const std::string& strSubKeyName, const std::string& strValueName,
                        std::int32_t varValueData);
    bool SetKeyValueLG(const std::string& strSubKeyName, const std::string& strValueName,
                       std::int32_t lngValueType, const Data& varValueData);
    Value GetKeyValueLG(const std::string& strSubKeyName, const std::string& strValueName);
    bool DeleteKeyValueLG(const std::string& strSubKeyName, const std::string& strValueName);
    bool DeleteKeyLG(const std::string& strSubKeyName);
    std::int16_t SubKeyCount(const std::string& strSubKeyName);

private:
    bool DeleteSubKeyTree(RegKey parent, const std::string& name);

    RegistryApi& registry_;
};
