#include "report/report.h"
#include "runtime/not_found.h"

// Linux has no runtime chooser: the message names where to get a runtime.
bool askForRuntime(const std::wstring& message, std::wstring&, std::wstring&) {
    showErrorBox(message + L" https://jdk.java.net/");
    return false;
}
