#pragma once

// Switches the C library's numeric locale to one with a decimal comma, as Qt
// does at start when the environment names such a locale, and back at the
// end of the scope. Where the machine has no such locale installed, one is
// generated with localedef into a private folder that LOCPATH then names.

#include <clocale>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#endif

class CommaNumericLocale {
public:
    CommaNumericLocale()
    {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        old_ = old ? old : "C";
#ifdef _WIN32
        for (const char* name : {"de-DE", "German_Germany.1252", "German"})
            if (std::setlocale(LC_NUMERIC, name)) {
                active_ = true;
                break;
            }
        if (!active_)
            why_ = "the C library knows no German locale here";
#else
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
            active_ = true;
        } else if (generate()) {
            active_ = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
            if (!active_)
                why_ = "the generated de_DE.UTF-8 does not load";
        }
#endif
        if (active_ && std::localeconv()->decimal_point[0] != ',') {
            active_ = false;
            why_ = "de_DE has no decimal comma here";
        }
    }
    ~CommaNumericLocale() { std::setlocale(LC_NUMERIC, old_.c_str()); }
    CommaNumericLocale(const CommaNumericLocale&) = delete;
    CommaNumericLocale& operator=(const CommaNumericLocale&) = delete;

    bool active() const { return active_; }
    // Why it is not active (for the skip message).
    const std::string& why() const { return why_; }

private:
#ifndef _WIN32
    bool generate()
    {
        static std::string folder; // one generation per test program
        if (folder.empty()) {
            if (access("/usr/bin/localedef", X_OK) != 0) {
                why_ = "localedef is missing, so no de_DE locale can be made";
                return false;
            }
            char templ[] = "/tmp/brevanti-locale.XXXXXX";
            if (!mkdtemp(templ)) {
                why_ = "no folder for a private locale";
                return false;
            }
            const std::string command = std::string("/usr/bin/localedef -c -i de_DE -f UTF-8 ") + templ +
                                        "/de_DE.UTF-8 >/dev/null 2>&1";
            // localedef answers 1 for mere warnings; the locale is made then too.
            const int rc = std::system(command.c_str());
            struct stat st {};
            if (rc == -1 || stat((std::string(templ) + "/de_DE.UTF-8").c_str(), &st) != 0) {
                why_ = "localedef could not make de_DE.UTF-8";
                return false;
            }
            folder = templ;
            std::atexit([] {
                const std::string remove = "rm -rf '" + folder + "'";
                if (std::system(remove.c_str()) != 0) {
                }
            });
        }
        setenv("LOCPATH", folder.c_str(), 1);
        return true;
    }
#endif
    std::string old_;
    bool active_ = false;
    std::string why_;
};
