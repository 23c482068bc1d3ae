/*
 * Reads and writes the program-path entries under the base key through a RegistryApi, either the
 * system's or one passed in. Each public method joins BasePath and the sub-key name, opens that
 * key through an OpenedKey that closes it on every way out, and converts names and texts to the
 * 8-bit code page going in and back coming out. Any exception, a failed code-page conversion
 * included, is caught in the method itself and becomes its failure answer. SetKeyValueLG turns its
 * Data into the requested type with longOf or textOf, and DeleteKeyLG falls back to removing the
 * tree child by child.
 */
#include "registry/cdoreg.h"

#include "platform/text/codepage.h"
#include "platform/text/regional.h"
#include "platform/text/rounding.h"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

namespace {

// One key handle, closed when it goes out of scope, whatever path is taken.
class OpenedKey {
public:
    explicit OpenedKey(RegistryApi& registry) : registry_(registry) {}
    OpenedKey(const OpenedKey&) = delete;
    OpenedKey& operator=(const OpenedKey&) = delete;
    // Closes only a key that was actually opened, so a failed open leaves nothing to release.
    ~OpenedKey()
    {
        if (open_)
            registry_.closeKey(key_);
    }

    bool open(RegKey parent, const std::string& path)
    {
        // open_ records success so the destructor knows whether key_ holds a handle.
        open_ = registry_.openKey(parent, path, KeyAllAccess, &key_) == RegSuccess;
        return open_;
    }
    bool create(RegKey parent, const std::string& path)
    {
        open_ = registry_.createKey(parent, path, KeyAllAccess, &key_) == RegSuccess;
        return open_;
    }
    RegKey key() const { return key_; }

private:
    RegistryApi& registry_;
    RegKey key_ = 0;
    bool open_ = false;
};

// The registry's ANSI functions take key and value names, like the data, in
// the 8-bit code page. A text the system cannot convert throws
// (std::bad_optional_access), which every call turns into its failure answer.
std::string fullPath(const std::string& subKeyName) { return toAnsiCodePage(CDoReg::BasePath + subKeyName).value(); }
std::string valueName(const std::string& name) { return toAnsiCodePage(name).value(); }

// A whole number written as text, with the user's decimal separator; a
// fraction is rounded half to even. Nothing for anything else or for a
// number outside the 32-bit range.
std::optional<std::int32_t> longFromText(const std::string& text)
{
    // The separator comes from the user's regional settings: with "," the text " 12,5 " reads as
    // 12.5, while "12.5" fails on the point.
    const std::string separator = regional().decimalSeparator();
    std::size_t i = 0;
    auto skipSpaces = [&] {
        while (i < text.size() && text[i] == ' ')
            ++i;
    };
    skipSpaces();
    std::string plain; // sign, digits and a point, for from_chars
    // Only a minus reaches plain; a plus is accepted and dropped, as from_chars takes no leading
    // plus.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        if (text[i] == '-')
            plain.push_back('-');
        ++i;
    }
    auto isDigit = [&] { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    // digits counts both sides of the separator, so ",5" is accepted as 0.5 while "+" or "-,"
    // alone is not.
    int digits = 0;
    for (; isDigit(); ++i, ++digits)
        plain.push_back(text[i]);
    if (!separator.empty() && text.compare(i, separator.size(), separator) == 0) {
        i += separator.size();
        plain.push_back('.');
        for (; isDigit(); ++i, ++digits)
            plain.push_back(text[i]);
    }
    skipSpaces();
    // Anything left after the trailing spaces, such as a second separator or a letter, makes the
    // whole text fail.
    if (digits == 0 || i != text.size())
        return std::nullopt;
    // A text ending in the separator, such as "12,", reaches here as "12." and becomes "12.0".
    if (plain.back() == '.')
        plain.push_back('0');
    double value = 0;
    // from_chars reads the plain form with a point whatever the locale.
    if (std::from_chars(plain.data(), plain.data() + plain.size(), value).ec != std::errc())
        return std::nullopt;
    // Exactly the numbers that round into the 32-bit range (a half goes to
    // the even neighbour, so -2147483648.5 still fits and 2147483647.5 not).
    if (!(value >= -2147483648.5 && value < 2147483647.5))
        return std::nullopt;
    return roundHalfEven(value);
}

// A number passes only when it fits in 32 bits: 2147483648 gives nothing rather than wrapping.
std::optional<std::int32_t> longOf(const CDoReg::Data& data)
{
    if (const auto* number = std::get_if<std::int64_t>(&data)) {
        if (*number < std::numeric_limits<std::int32_t>::min() || *number > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(*number);
    }
    return longFromText(std::get<std::string>(data));
}

std::string textOf(const CDoReg::Data& data)
{
    if (const auto* number = std::get_if<std::int64_t>(&data))
        return std::to_string(*number);
    return std::get<std::string>(data);
}

bool writeDword(RegistryApi& registry, RegKey key, const std::string& valueName, std::int32_t number)
{
    // Stored as the four little-endian bytes of the two's-complement bits: -2 becomes FE FF FF FF,
    // 258 becomes 02 01 00 00.
    auto bits = static_cast<std::uint32_t>(number);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    return registry.setValue(key, valueName, RegDword, bytes, 4) == RegSuccess;
}

} // namespace

CDoReg::CDoReg() : registry_(systemRegistry()) {}

CDoReg::CDoReg(RegistryApi& registry) : registry_(registry) {}

bool CDoReg::IsExistKeyLG(const std::string& strSubKeyName)
{
    try {
        OpenedKey key(registry_);
        // Existence is tested by opening, so a key that exists but cannot be opened with full
        // access also answers false.
        return key.open(RegLocalMachine, fullPath(strSubKeyName));
    } catch (...) {
        return false;
    }
}

bool CDoReg::CreatKeyLG(const std::string& strSubKeyName)
{
    try {
        OpenedKey key(registry_);
        return key.create(RegLocalMachine, fullPath(strSubKeyName));
    } catch (...) {
        return false;
    }
}

bool CDoReg::SetStringValueLG(const std::string& strSubKeyName, const std::string& strValueName,
                              const std::string& varValueData)
{
    try {
        OpenedKey key(registry_);
        if (!key.open(RegLocalMachine, fullPath(strSubKeyName)))
            return false;
        std::string bytes = toAnsiCodePage(varValueData).value();
        // The stored string includes its terminating zero, so "abc" is written as four bytes;
        // GetKeyValueLG strips it again.
        bytes.push_back('\0');
        return registry_.setValue(key.key(), valueName(strValueName), RegSz, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                  static_cast<std::uint32_t>(bytes.size())) == RegSuccess;
    } catch (...) {
        return false;
    }
}

bool CDoReg::SetLongValueLG(const std::string& strSubKeyName, const std::string& strValueName,
                            std::int32_t varValueData)
{
    try {
        OpenedKey key(registry_);
        if (!key.open(RegLocalMachine, fullPath(strSubKeyName)))
            return false;
        return writeDword(registry_, key.key(), valueName(strValueName), varValueData);
    } catch (...) {
        return false;
    }
}

bool CDoReg::SetKeyValueLG(const std::string& strSubKeyName, const std::string& strValueName,
                           std::int32_t lngValueType, const Data& varValueData)
{
    try {
        OpenedKey key(registry_);
        if (!key.open(RegLocalMachine, fullPath(strSubKeyName)))
            return false;
        switch (lngValueType) {
        case RegSz:
            // A text goes through SetStringValueLG, which opens the key again by name.
            return SetStringValueLG(strSubKeyName, strValueName, textOf(varValueData));
        case RegDword: {
            // A DWORD takes a number that fits in 32 bits or a text longFromText accepts; anything
            // else fails without writing.
            std::optional<std::int32_t> number = longOf(varValueData);
            return number && writeDword(registry_, key.key(), valueName(strValueName), *number);
        }
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

CDoReg::Value CDoReg::GetKeyValueLG(const std::string& strSubKeyName, const std::string& strValueName)
{
    try {
        OpenedKey key(registry_);
        if (!key.open(RegLocalMachine, fullPath(strSubKeyName)))
            return {};
        const std::string name = valueName(strValueName);
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        // This first query passes no buffer and learns only the type and the size in bytes.
        if (registry_.queryValue(key.key(), name, &type, nullptr, &size) != RegSuccess)
            return {};
        if (type == RegSz) {
            std::vector<std::uint8_t> buffer(size);
            // An empty REG_SZ (size 0) skips the second read and yields an empty text.
            if (size > 0 && registry_.queryValue(key.key(), name, &type, buffer.data(), &size) != RegSuccess)
                return {};
            std::string bytes(buffer.begin(), buffer.begin() + size);
            // The terminating zero; a value stored without one keeps its last character.
            if (!bytes.empty() && bytes.back() == '\0')
                bytes.pop_back();
            return fromAnsiCodePage(bytes);
        }
        if (type == RegDword) {
            std::uint8_t b[4] = {};
            std::uint32_t n = sizeof b;
            // A DWORD must come back as exactly four bytes; any other length answers empty.
            if (registry_.queryValue(key.key(), name, &type, b, &n) != RegSuccess || n != 4)
                return {};
            return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                             std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
        }
        return {};
    } catch (...) {
        return {};
    }
}

bool CDoReg::DeleteKeyValueLG(const std::string& strSubKeyName, const std::string& strValueName)
{
    try {
        OpenedKey key(registry_);
        if (!key.open(RegLocalMachine, fullPath(strSubKeyName)))
            return false;
        return registry_.deleteValue(key.key(), valueName(strValueName)) == RegSuccess;
    } catch (...) {
        return false;
    }
}

bool CDoReg::DeleteKeyLG(const std::string& strSubKeyName)
{
    try {
        // A name that is empty or all backslashes names the base key itself:
        // deleting it would take every program's entry with it.
        if (strSubKeyName.find_first_not_of('\\') == std::string::npos)
            return false;
        OpenedKey key(registry_);
        if (!key.open(RegLocalMachine, fullPath(strSubKeyName)))
            return false;
        // The empty name aims deleteKey at the opened key itself; when that does not succeed,
        // DeleteSubKeyTree removes the children and tries again.
        if (registry_.deleteKey(key.key(), "") == RegSuccess)
            return true;
        return DeleteSubKeyTree(key.key(), "");
    } catch (...) {
        return false;
    }
}

std::int16_t CDoReg::SubKeyCount(const std::string& strSubKeyName)
{
    try {
        OpenedKey key(registry_);
        if (!key.open(RegLocalMachine, fullPath(strSubKeyName)))
            return 0;
        std::int32_t count = 0;
        for (;;) {
            char name[256];
            std::uint32_t chars = sizeof name;
            // Indexes 0, 1, 2 and on are enumerated until enumKey answers anything but success, so
            // any failure ends the count too; chars is reset each turn because the name length
            // comes back in it.
            if (registry_.enumKey(key.key(), static_cast<std::uint32_t>(count), name, &chars) != RegSuccess)
                break;
            ++count;
        }
        // The count is a 16-bit number: more sub-keys than it holds is a failure.
        if (count > std::numeric_limits<std::int16_t>::max())
            return 0;
        return static_cast<std::int16_t>(count);
    } catch (...) {
        return 0;
    }
}

bool CDoReg::DeleteSubKeyTree(RegKey parent, const std::string& name)
{
    try {
        OpenedKey key(registry_);
        if (!key.open(parent, name))
            return false;
        if (registry_.deleteKey(key.key(), "") == RegSuccess)
            return true;
        for (;;) {
            // Always index 0: each deleted sub-key moves the next one there.
            char child[256];
            std::uint32_t chars = sizeof child;
            if (registry_.enumKey(key.key(), 0, child, &chars) != RegSuccess)
                break;
            // The child is opened relative to this key by the name enumKey gave, its length taken
            // from chars; a child that cannot be removed ends the loop, so it cannot spin on index
            // 0.
            if (!DeleteSubKeyTree(key.key(), std::string(child, chars)))
                break;
        }
        return registry_.deleteKey(key.key(), "") == RegSuccess;
    } catch (...) {
        return false;
    }
}
