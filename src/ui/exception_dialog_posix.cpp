#include <cstdio>
#include <string>

#include "os/os.h"
#include "ui/exception_dialog.h"

// Linux: the report and the trace on standard error; with no dialog to ask,
// the run counts as stopped, as a dialog that cannot be shown on Windows.
ExceptionChoice askAboutException(JNIEnv*, const std::wstring& trace) {
    std::string text = "Java Exception: The java process has thrown the following uncaught exception:\n" +
                       os::toUtf8(trace);
    if (text.empty() || text.back() != '\n') text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return ExceptionChoice::NoDialog;
}
