// Calling the main class, and launcher strings as Java objects.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

struct Launcher;

bool invokeMain(Launcher& launcher);
jstring newJavaString(JNIEnv* env, const std::wstring& text);
jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& list);
void callSystemExit(Launcher& launcher, jint code);
