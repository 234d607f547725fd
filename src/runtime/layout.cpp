// The runtime's home and programs from the path of its VM library.
#include "runtime/layout.h"

#include "os/os.h"

std::wstring runtimeHome(const std::wstring& vmLibrary) {
    for (size_t i = 0; i < kVmLibraryLocationCount; ++i) {
        const VmLibraryLocation& location = kVmLibraryLocations[i];
        const std::wstring tail = os::kPathSeparator + std::wstring(location.path);
        // The tail starts with a separator, so a folder that merely ends in the same letters does
        // not match, and something must be left in front of it.
        if (vmLibrary.size() <= tail.size() ||
            vmLibrary.compare(vmLibrary.size() - tail.size(), tail.size(), tail) != 0) {
            continue;
        }
        std::wstring home = vmLibrary.substr(0, vmLibrary.size() - tail.size());
        // /opt/jdk8/jre/lib/amd64/server/libjvm.so is cut to /opt/jdk8, then gets its jre back.
        if (*location.home) home += os::kPathSeparator + std::wstring(location.home);
        return home;
    }
    return os::stripComponents(vmLibrary, 3);
}

std::wstring runtimeBinFolder(const std::wstring& vmLibrary) {
    return runtimeHome(vmLibrary) + os::kPathSeparator + L"bin";
}
