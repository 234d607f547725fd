// Path operations that are the same on every platform.
#include "os/os.h"

namespace os {

std::wstring stripComponents(const std::wstring& path, int count) {
    std::wstring result = path;
    for (int i = 0; i < count; ++i) {
        size_t last = result.rfind(kPathSeparator);
        if (last == std::wstring::npos) break;
        result.resize(last);
    }
    return result;
}

std::wstring nativeSeparators(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'\\' || c == L'/') c = kPathSeparator;
    }
    return path;
}

std::wstring absoluteSeparators(std::wstring path) {
    for (wchar_t& c : path) {
        if (c == L'/') c = kPathSeparator;
    }
    return path;
}

std::wstring fromFolder(const std::wstring& folder, const std::wstring& path) {
    if (path.empty()) return path;
    if (isAbsolutePath(path)) return absoluteSeparators(path);
    std::wstring native = nativeSeparators(path);
    if (native[0] == kPathSeparator) return folder + native;
    return folder + kPathSeparator + native;
}

}  // namespace os
