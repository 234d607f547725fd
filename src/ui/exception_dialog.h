// The "Java Exception" dialog: shows the stack trace of an exception that
// escaped the main method and asks whether to ignore it or to stop the
// application. Windows shows the dialog of the executable's resources; Linux
// makes the same dialog with Swing in the running VM when a display is
// there, and otherwise writes the report on standard error.
#pragma once

#include <jni.h>

#include <string>

enum class ExceptionChoice {
    Ignore,    // the application goes on
    Stop,      // Stop, Escape or the close box
    NoDialog,  // the dialog could not be shown
};

// Runs on the VM thread, with no exception pending; `env` is that thread's
// environment (used on Linux only).
ExceptionChoice askAboutException(JNIEnv* env, const std::wstring& trace);
