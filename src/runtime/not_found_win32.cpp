#include "report/report.h"
#include "runtime/not_found.h"

bool askForRuntime(const std::wstring& message, std::wstring&, std::wstring&) {
    showErrorBox(message);
    return false;
}
