// Small fixtures for unit tests that touch the disk or the environment:
// a scratch folder below the system's temporary folder, files written as
// plain bytes, paths in the platform's own form, and environment overrides
// that are undone at the end of a test.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/os.h"

namespace unit {

// A path written with backslashes, in the platform's form.
inline std::wstring native(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'\\') c = os::kPathSeparator;
    }
    return path;
}

// A fresh, empty folder with an absolute path; removed with its content
// when the object goes.
class ScratchFolder {
public:
    ScratchFolder() {
        static std::atomic<unsigned> counter{0};
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        const std::string leaf = "vorn_unit_" + std::to_string(static_cast<unsigned long long>(ticks)) + "_" +
                                 std::to_string(counter++);
        path_ = std::filesystem::absolute(base / leaf);
        path_.make_preferred();
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder's path without a final separator.
    std::wstring path() const {
        std::wstring text = path_.wstring();
        while (text.size() > 1 && text.back() == os::kPathSeparator) text.pop_back();
        return text;
    }
    // A path inside the folder; `relative` is written with backslashes.
    std::wstring at(const std::wstring& relative) const {
        return path() + os::kPathSeparator + native(relative);
    }
    // Writes the bytes as they are (no line-ending translation) and gives
    // the file's path.
    std::wstring write(const std::wstring& relative, const std::string& bytes) const {
        const std::wstring file = at(relative);
        std::filesystem::path p(file);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << "cannot write " << p.string();
        return file;
    }

private:
    std::filesystem::path path_;
};

inline bool isFolder(const std::wstring& path) {
    std::error_code ignored;
    return std::filesystem::is_directory(std::filesystem::path(path), ignored);
}

inline bool exists(const std::wstring& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::path(path), ignored);
}

// Sets an environment variable for the life of the object and then puts
// back the value it had (an empty value when it was not set).
class EnvironmentOverride {
public:
    EnvironmentOverride(const std::wstring& name, const std::wstring& value) : name_(name) {
        wasSet_ = os::getEnvironment(name, old_);
        os::setEnvironment(name, value);
    }
    ~EnvironmentOverride() { os::setEnvironment(name_, wasSet_ ? old_ : std::wstring()); }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool wasSet_ = false;
};

// Narrow form of a wide text for failure messages.
inline std::string show(const std::wstring& text) { return os::toUtf8(text); }

}  // namespace unit
