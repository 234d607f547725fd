// Linux: the machine figures behind memory shares, taken from the kernel's
// own reports (/proc) rather than from the functions the launcher uses.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "vm/vm_parameters.h"

namespace {

// MemTotal of /proc/meminfo, in KiB.
uint64_t memTotalKiB() {
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MemTotal:", 0) == 0) return std::stoull(line.substr(9));
    }
    return 0;
}

// The soft "Max address space" of /proc/self/limits in bytes, or 0 when
// unlimited.
uint64_t addressSpaceLimit() {
    std::ifstream in("/proc/self/limits");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Max address space", 0) != 0) continue;
        std::istringstream fields(line.substr(17));
        std::string soft;
        fields >> soft;
        return soft == "unlimited" ? 0 : std::stoull(soft);
    }
    return 0;
}

TEST(ApplyMemoryShare, AgreesWithTheKernelsFigures) {
    const uint64_t physicalKiB = memTotalKiB();
    ASSERT_GT(physicalKiB, 0u);
    std::wstring token = L"-Xmx50P";
    applyMemoryShare(token);
    EXPECT_EQ(token, L"-Xmx" + std::to_wstring(physicalKiB / 2) + L"K");

    // "T": the 128 TiB of an x86-64 process or the address-space limit,
    // and no more than the physical memory.
    uint64_t spaceKiB = (uint64_t(1) << 47) / 1024;
    if (const uint64_t limit = addressSpaceLimit()) spaceKiB = limit / 1024;
    const uint64_t expected = spaceKiB < physicalKiB ? spaceKiB : physicalKiB;
    token = L"-Xmx100T";
    applyMemoryShare(token);
    EXPECT_EQ(token, L"-Xmx" + std::to_wstring(expected) + L"K");
    token = L"-Xmx25T";
    applyMemoryShare(token);
    EXPECT_EQ(token, L"-Xmx" + std::to_wstring(expected / 4) + L"K");
}

}  // namespace

#endif
