#pragma once

#include <string>

// Where a user gets a Java runtime; named after the runtime-not-found text.
inline constexpr const wchar_t* kRuntimeDownloadAddress = L"https://jdk.java.net/";

// Tells the user that no runtime fits. Until the runtime chooser exists the
// message, followed by the download address, is shown as an error and there
// is nothing to choose: false.
bool askForRuntime(const std::wstring& message, std::wstring& folder, std::wstring& vmLibrary);
