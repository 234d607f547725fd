#pragma once

#include <string>

// Tells the user that no runtime fits. Until the runtime chooser exists the
// message is shown as an error and there is nothing to choose: false.
bool askForRuntime(const std::wstring& message, std::wstring& folder, std::wstring& vmLibrary);
