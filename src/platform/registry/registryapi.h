#pragma once

#include <cstdint>
#include <string>

// The handful of registry operations the program uses, shaped like their
// advapi32 counterparts (ANSI forms) so that the Windows implementation is a
// plain pass-through: the same arguments, the same Win32 error codes. Where
// no registry exists, an in-memory one stands in (memoryregistry.h).

using RegKey = std::uintptr_t;

// The predefined root key; never needs closing.
inline constexpr RegKey RegLocalMachine = 0x80000002u;

// Win32 error codes the registry answers with.
inline constexpr long RegSuccess = 0;           // ERROR_SUCCESS
inline constexpr long RegFileNotFound = 2;      // ERROR_FILE_NOT_FOUND
inline constexpr long RegAccessDenied = 5;      // ERROR_ACCESS_DENIED
inline constexpr long RegInvalidHandle = 6;     // ERROR_INVALID_HANDLE
inline constexpr long RegInvalidParameter = 87; // ERROR_INVALID_PARAMETER
inline constexpr long RegMoreData = 234;        // ERROR_MORE_DATA
inline constexpr long RegNoMoreItems = 259;     // ERROR_NO_MORE_ITEMS
inline constexpr long RegKeyDeleted = 1018;     // ERROR_KEY_DELETED

// Value types.
inline constexpr std::uint32_t RegSz = 1;    // REG_SZ
inline constexpr std::uint32_t RegDword = 4; // REG_DWORD

// Access rights.
inline constexpr std::uint32_t KeyQueryValue = 0x0001;
inline constexpr std::uint32_t KeySetValue = 0x0002;
inline constexpr std::uint32_t KeyCreateSubKey = 0x0004;
inline constexpr std::uint32_t KeyEnumerateSubKeys = 0x0008;
inline constexpr std::uint32_t KeyNotify = 0x0010;
inline constexpr std::uint32_t KeyCreateLink = 0x0020;
inline constexpr std::uint32_t KeyDelete = 0x00010000;     // DELETE
inline constexpr std::uint32_t KeyReadControl = 0x00020000; // READ_CONTROL
inline constexpr std::uint32_t KeyWriteDac = 0x00040000;   // WRITE_DAC
inline constexpr std::uint32_t KeyWriteOwner = 0x00080000; // WRITE_OWNER
inline constexpr std::uint32_t KeyRead = 0x00020019;       // KEY_READ
inline constexpr std::uint32_t KeyAllAccess = 0x000F003F;  // KEY_ALL_ACCESS

class RegistryApi {
public:
    virtual ~RegistryApi() = default;

    // RegOpenKeyExA. An empty subKey opens another handle to key itself.
    virtual long openKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) = 0;
    // RegCreateKeyExA: a non-volatile key with no class and default security,
    // creating every missing key on the path; opens the key if it exists.
    virtual long createKey(RegKey key, const std::string& subKey, std::uint32_t access, RegKey* result) = 0;
    // RegSetValueExA.
    virtual long setValue(RegKey key, const std::string& valueName, std::uint32_t type,
                          const std::uint8_t* data, std::uint32_t size) = 0;
    // RegQueryValueExA: type and data may be null; *size is the buffer's size
    // on entry and the value's size on return (ERROR_MORE_DATA when the
    // buffer is too small).
    virtual long queryValue(RegKey key, const std::string& valueName, std::uint32_t* type,
                            std::uint8_t* data, std::uint32_t* size) = 0;
    // RegDeleteValueA.
    virtual long deleteValue(RegKey key, const std::string& valueName) = 0;
    // RegDeleteKeyA: the key must have no sub-keys; an empty subKey deletes
    // key itself.
    virtual long deleteKey(RegKey key, const std::string& subKey) = 0;
    // RegEnumKeyExA: *nameChars is the buffer's size in characters on entry
    // and the name's length (without the zero) on return.
    virtual long enumKey(RegKey key, std::uint32_t index, char* name, std::uint32_t* nameChars) = 0;
    // RegEnumValueA, the value's name only, in no order one may rely on;
    // *nameChars as for enumKey.
    virtual long enumValue(RegKey key, std::uint32_t index, char* name, std::uint32_t* nameChars) = 0;
    // RegCloseKey.
    virtual long closeKey(RegKey key) = 0;
};

// advapi32 on Windows; elsewhere one in-memory registry for the whole run.
RegistryApi& systemRegistry();
// Where what a user chooses is kept (a traverse's set-up): on Windows the
// same paths as systemRegistry()'s, under HKEY_CURRENT_USER instead of
// HKEY_LOCAL_MACHINE, which a user without administrator rights cannot
// write; elsewhere a registry kept in the file Brevanti/settings of the
// user's settings folder ($XDG_CONFIG_HOME, or ~/.config).
RegistryApi& userRegistry();
