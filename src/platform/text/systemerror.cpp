#include "platform/text/systemerror.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <system_error>
#endif

std::string systemErrorText(unsigned long code)
{
#ifdef _WIN32
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                            | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (length > 0) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
        message.assign(std::size_t(n > 0 ? n : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, int(length), message.data(), n, nullptr, nullptr);
    }
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message;
#else
    return std::error_code(int(code), std::system_category()).message();
#endif
}
