// Section names of the settings file.
#pragma once

constexpr const wchar_t* kProductSection = L"Product Information";
constexpr const wchar_t* kRuntimeSection = L"Java Runtime Environment";
constexpr const wchar_t* kApplicationSection = L"Application";
constexpr const wchar_t* kClassPathSection = L"Class Path";
constexpr const wchar_t* kDisplaySection = L"Display";
constexpr const wchar_t* kEnvironmentSection = L"Environment";
