// Error reporting: one kind of box, texts from the string table 202 to 230.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ErrorKind { Plain, Formatted, WindowsError, JniError };

// One argument of a format: a text or a signed 32-bit integer.
struct ErrorArgument {
    bool isNumber = false;
    std::wstring text;
    int32_t number = 0;
    ErrorArgument(const std::wstring& t) : text(t) {}
    ErrorArgument(const wchar_t* t) : text(t) {}
    ErrorArgument(int32_t n) : isNumber(true), number(n) {}
};

struct LauncherError {
    ErrorKind kind = ErrorKind::Plain;
    int text = 0;
    std::vector<ErrorArgument> arguments;  // up to two
};

// Text numbers of the string table.
enum TextId : int {
    kTextWindowsException = 202,
    kTextJniException = 203,
    kTextComError = 204,
    kTextJniExceptionShort = 205,
    kTextJreNotFoundServer = 206,
    kTextJreNotFound = 207,
    kTextModulePath = 208,
    kTextNoClassPath = 209,
    kTextNoMainClass = 210,
    kTextLoadMainClass = 211,
    kTextNoCreateJavaVm = 212,
    kTextCreateVm = 213,
    kTextBrowseTitle = 214,
    kTextMainClassNotFound = 215,
    kTextNoMainMethod = 216,
    kTextLatestVersion = 217,
    kTextMaximumVersion = 218,
    kTextMinimumVersion = 219,
    kTextVersionRequired = 220,
    kTextVersionBetween = 221,
    kTextLoadVmLibrary = 222,
    kTextInitialize = 223,
    kTextInitializeModule = 224,
    kTextReasonFirst = 225,  // 225..230 for JNI results -1..-6
};

// The text of a string-table number; the empty text for a number not in it.
std::wstring loadText(int id);
// Fills "%s" and "%d" in the manner of the wide printf family.
std::wstring formatText(const std::wstring& format, const std::vector<ErrorArgument>& arguments);
// The reason text of a JNI result code; empty outside -1 to -6.
std::wstring jniReasonText(int32_t code);
// Builds the text of an error (reading the last-error code for
// WindowsError, which the caller puts in arguments[0] as the code).
std::wstring errorText(const LauncherError& error);
void reportError(const LauncherError& error);
// The modal error box (Windows) or a line on standard error (Linux).
void showErrorBox(const std::wstring& text);

// Short forms.
void reportPlain(int text);
void reportFormatted(int text, const std::vector<ErrorArgument>& arguments);
// Reports WindowsError with operation text `operation` and the given
// last-error code.
void reportWindowsError(int operation, int32_t code);
void reportJniError(int operation, int32_t result);
