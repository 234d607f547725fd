#include "report/report.h"

#include "os/os.h"
#include "text/strings.h"

std::wstring formatText(const std::wstring& format, const std::vector<ErrorArgument>& arguments) {
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        wchar_t c = format[i];
        if (c != L'%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        wchar_t conversion = format[++i];
        if (conversion == L'%') {
            out += L'%';
        } else if (conversion == L's' || conversion == L'd') {
            if (next < arguments.size()) {
                const ErrorArgument& a = arguments[next++];
                out += a.isNumber ? decimalText(a.number) : a.text;
            }
        } else {
            out += L'%';
            out += conversion;
        }
    }
    return out;
}

std::wstring jniReasonText(int32_t code) {
    if (code >= -6 && code <= -1) return loadText(kTextReasonFirst - 1 - code);
    return std::wstring();
}

std::wstring errorText(const LauncherError& error) {
    std::wstring format = loadText(error.text);
    switch (error.kind) {
        case ErrorKind::Plain: return format;
        case ErrorKind::Formatted: return formatText(format, error.arguments);
        case ErrorKind::WindowsError:
        case ErrorKind::JniError: {
            // arguments: the operation's text number, then the code.
            int operation = error.arguments.size() > 0 ? error.arguments[0].number : 0;
            int32_t code = error.arguments.size() > 1 ? error.arguments[1].number : 0;
            if (error.kind == ErrorKind::WindowsError) return formatText(format, {loadText(operation), code});
            return formatText(format, {loadText(operation), jniReasonText(code)});
        }
    }
    return format;
}

void reportError(const LauncherError& error) { showErrorBox(errorText(error)); }

void reportPlain(int text) { reportError({ErrorKind::Plain, text, {}}); }

void reportFormatted(int text, const std::vector<ErrorArgument>& arguments) {
    reportError({ErrorKind::Formatted, text, arguments});
}

void reportWindowsError(int operation, int32_t code) {
    reportError({ErrorKind::WindowsError, kTextWindowsException, {operation, code}});
}

void reportJniError(int operation, int32_t result) {
    reportError({ErrorKind::JniError, kTextJniException, {operation, result}});
}

// ---- trace ---------------------------------------------------------------------
namespace {
TraceSink gTraceSink = nullptr;
int64_t gTraceStart = 0;
}  // namespace

void setTraceSink(TraceSink sink) {
    gTraceSink = sink;
    gTraceStart = os::monotonicMicroseconds();
}

std::wstring traceRecord(const std::wstring& line) {
    int64_t micro = os::monotonicMicroseconds() - gTraceStart;
    std::wstring fraction = decimalText(micro % 1000);
    fraction.insert(0, 3 - fraction.size(), L'0');
    return L"[vorn " + decimalText(os::processId()) + L" " + decimalText(micro / 1000) + L"." +
           fraction + L" ms] " + line;
}

bool traceOn() { return gTraceSink != nullptr; }

void traceLine(const std::wstring& line) {
    if (gTraceSink) gTraceSink(line);
}
