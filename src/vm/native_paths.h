// The paths the VM and the application's native code find their libraries
// by: the environment variables naming the runtime, the process search path
// and the "-Djava.library.path" option.
#pragma once

#include <string>

// Sets VORN_JVM_PATH, VORN_JVM_HOME and the search path for the runtime of
// the VM library; gives the library path option ("Library Path" given) or
// the empty text.
std::string prepareNativePaths(const std::wstring& vmLibrary, const std::wstring& executable,
                               const std::wstring& libraryPath, const std::wstring& systemPath);
