// The runtime search alone: findInstalledRuntime over the installed
// runtimes of this machine (the registry on Windows, the runtime folders on
// Linux), as the launcher calls it at start-up with the default settings.
// Prints the time of one search (median, mean, fastest over the runs) and,
// from one traced search, how many runtimes were listed and which was taken.
//
//   vorn_bench_runtime [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os.h"
#include "report/report.h"
#include "runtime/selection.h"

namespace {

int gListed = 0;
int gPassed = 0;
void countLine(const std::wstring& line) {
    if (line.find(L": listed,") != std::wstring::npos) ++gListed;
    if (line.find(L": passed over,") != std::wstring::npos &&
        line.find(L"ranked after") == std::wstring::npos &&
        line.find(L"to match preferred") == std::wstring::npos) {
        ++gPassed;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    RuntimePolicy policy;  // the settings' defaults: JDKs and JREs, Sun preferred
    policy.wantJdk = policy.wantJre = true;

    std::wstring home;
    setTraceSink(countLine);
    const bool found = findInstalledRuntime(policy, Machine::Own, home);
    setTraceSink(nullptr);

    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        std::wstring chosen;
        const auto start = std::chrono::steady_clock::now();
        findInstalledRuntime(policy, Machine::Own, chosen);
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    std::printf("runtimes listed %d, passed over %d, taken %s\n", gListed, gPassed,
                found ? os::toUtf8(home).c_str() : "(none)");
    std::printf("search time over %d runs: median %.3f ms, mean %.3f ms, fastest %.3f ms\n", runs,
                times[times.size() / 2], sum / times.size(), times.front());
    return found ? 0 : 1;
}
