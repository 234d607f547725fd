// The Java standard streams sent to files.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>

#include "os/os.h"

// "Output File" and "Error File": a name may hold a %picture% of the time.
struct OutputFiles {
    std::wstring outputFile;
    std::wstring errorFile;
    bool outputAppend = false;
    bool errorAppend = false;
};

void redirectOutput(JNIEnv* env, OutputFiles files);
std::wstring stampFileName(const std::wstring& name, const os::LocalTime& time);
int32_t createFoldersFor(const std::wstring& path);
