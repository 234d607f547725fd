// The report of an exception that escaped the main method ("Failure Check").
#pragma once

#include <jni.h>

#include <string>

// What the exception's printStackTrace writes, as UTF-16 exactly as Java
// holds it; empty when a step fails. An exception thrown while printing is
// described on the VM's standard error and the text written so far is kept.
std::wstring renderStackTrace(JNIEnv* env, jthrowable exception);
// Takes and clears the pending exception and asks the user about it: true
// when the application is to stop (Stop, Escape, the close box, or no
// dialog could be shown); false when the user ignores it or there is no
// text to show.
bool reportUncaughtException(JNIEnv* env);
