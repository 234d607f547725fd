// Reporting, below every subsystem: the message texts (one list,
// report/texts.def), the error box and its owner window, and the trace.
// A failure is reported once, where it is detected.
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

// Text numbers of the string table: kTextReasonFirst to kTextReasonArguments
// are the reasons of JNI results -1 to -6.
enum TextId : int {
#define VORN_TEXT(number, name, text) kText##name = number,
#include "report/texts.def"
#undef VORN_TEXT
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
// A message that ends the start, for a user who may have started the
// application from a desktop menu. Windows: the error box. Linux: standard
// error, and when that is no terminal and a display is there, also a dialog
// of zenity, kdialog or xmessage (the first found on PATH) with `title`,
// waited for until closed; VORN_NO_DESKTOP_DIALOG=1 keeps to standard error.
void showDesktopMessage(const std::wstring& title, const std::wstring& text);
// Linux: the absolute path of the program `name` in an absolute folder of
// PATH (relative entries skipped); empty when there is none.
std::string findSystemProgram(const char* name);
// Gives a window of the launcher the executable's own icon, for its caption,
// the task bar and the window switcher (Windows; nothing on Linux).
void showApplicationIcon(void* window);
// The same box, shown by a thread of its own: the caller goes on at once
// (the box stays until the user closes it or the process ends).
void showErrorBoxAside(const std::wstring& text);
// The window that owns the error boxes from now on (a native window
// handle; nullptr: none). Set by whoever owns that window.
void setErrorBoxOwner(void* window);
// Whether windows may be shown. Not for a service, nor where the window
// station is not visible (Windows: the flags of the process's window
// station, or VORN_TEST_INVISIBLE_STATION=1), nor for a console program
// (its own header says so: a copy made with vornbrand's --console). A modal
// window there would wait
// for ever, so error boxes become lines on standard error, and no splash or
// dialog is shown. Always true on Linux.
bool windowsShown();
void setServiceRun();

// Short forms.
void reportPlain(int text);
void reportFormatted(int text, const std::vector<ErrorArgument>& arguments);
// Reports WindowsError with operation text `operation` and the given
// last-error code.
void reportWindowsError(int operation, int32_t code);
void reportJniError(int operation, int32_t result);

// ---- trace ---------------------------------------------------------------------
// One entry point for tracing the launcher's steps. With no sink set it
// costs a test of one flag: VORN_TRACE does not even build its text.
using TraceSink = void (*)(const std::wstring& line);
void setTraceSink(TraceSink sink);  // nullptr turns the trace off
bool traceOn();
void traceLine(const std::wstring& line);
// A line as the trace writes it: the process id and the time since the
// trace started in front, so that the launches of one application (a
// second instance, the pair product) can share a trace file.
std::wstring traceRecord(const std::wstring& line);
// Turns the trace on when the environment variable VORN_TRACE is set:
// "1" writes to standard error (on Windows, when the launcher has none,
// to the console it was started from, if any); any other value names a
// file the lines are appended to, in UTF-8. Without the variable nothing
// happens. Platform half (report_win32.cpp, report_posix.cpp).
void startTrace();

// A narrow string literal (or macro) as a wide one.
#define VORN_WIDEN2(text) L##text
#define VORN_WIDEN(text) VORN_WIDEN2(text)

#define VORN_TRACE(text)                \
    do {                                \
        if (traceOn()) traceLine(text); \
    } while (0)

// The value of an environment variable that names a folder (JAVA_HOME, HOME,
// XDG_*, USERPROFILE, LOCALAPPDATA): false when it is unset or empty, and,
// with a trace line, when it is a relative path, which would name a folder
// in the current folder (report/folder_variable.cpp).
bool folderVariable(const std::wstring& name, std::wstring& value);
