#include "os/os.h"
#include "report/report.h"
#include "runtime/system_default.h"
#include "text/strings.h"

std::vector<std::wstring> systemDefaultRuntimes() {
    std::vector<std::wstring> homes;
    std::wstring value;
    if (folderVariable(L"JAVA_HOME", value)) {
        std::wstring home = os::realPath(value);
        if (!home.empty()) homes.push_back(home);
    }
    if (os::getEnvironment(L"PATH", value)) {
        for (const std::wstring& folder : splitText(value, L":")) {
            if (folder.empty() || !os::isAbsolutePath(folder)) continue;
            // bin/java of a runtime: two components up is its home; a Java 8
            // JDK's java lies in its jre folder.
            std::wstring java = os::realPath(folder + L"/java");
            if (java.empty()) continue;
            std::wstring home = os::stripComponents(java, 2);
            if (!home.empty()) homes.push_back(home);
            if (home.size() > 4 && home.compare(home.size() - 4, 4, L"/jre") == 0)
                homes.push_back(os::stripComponents(home, 1));
            break;
        }
    }
    return homes;
}
