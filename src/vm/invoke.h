// Calling the main class, and launcher strings as Java objects.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

struct VmState;

// Loads the main class and calls its main method on the VM thread, then
// detaches the thread; false when the class or the method is missing.
bool invokeMain(VmState& vm);
// The JNI form of a class name: "/" between its parts.
std::wstring jniClassName(const std::wstring& name);
jstring newJavaString(JNIEnv* env, const std::wstring& text);
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& list);
void callSystemExit(JNIEnv* env, jint code);
// Whether the running VM is IBM's, from its "java.vm.vendor" and
// "java.vm.name" properties.
bool runningVmIsIbm(JNIEnv* env);
