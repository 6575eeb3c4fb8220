#pragma once

// setenv and unsetenv for the tests on Windows, which has _putenv_s instead (an empty value
// removes the variable there). Included ahead of every test source of the Windows build, so
// the tests set their environment the same way on both systems. Windows takes its temporary
// folder from TMP, so a test that moves TMPDIR moves TMP with it.

#include <cstdlib>
#include <string>

inline bool is_tmpdir(const char* name) {
    return std::string(name) == "TMPDIR";
}

// TMP as the process found it, for when TMPDIR is removed again.
inline const std::string& original_tmp() {
    static const std::string tmp = std::getenv("TMP") != nullptr ? std::getenv("TMP") : "";
    return tmp;
}

inline int setenv(const char* name, const char* value, int overwrite) {
    if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
    if (is_tmpdir(name)) {
        original_tmp();
        _putenv_s("TMP", value);
    }
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name) {
    if (is_tmpdir(name)) _putenv_s("TMP", original_tmp().c_str());
    return _putenv_s(name, "");
}

// A path's value: Windows paths are wide.
inline int setenv(const char* name, const wchar_t* value, int overwrite) {
    if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
    std::wstring wide_name;
    for (const char* c = name; *c != '\0'; ++c) wide_name += static_cast<wchar_t>(*c);
    if (is_tmpdir(name)) {
        original_tmp();
        _wputenv_s(L"TMP", value);
    }
    return _wputenv_s(wide_name.c_str(), value);
}
