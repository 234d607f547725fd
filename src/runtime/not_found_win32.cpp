#include "launcher/error.h"
#include "runtime/not_found.h"

bool askForRuntime(Launcher&, const std::wstring& message, std::wstring&, std::wstring&) {
    showErrorBox(message);
    return false;
}
