// The paths the VM and the application's native code find their libraries
// by: the environment variables naming the runtime, the process search path
// and the native library path ("-Djava.library.path" on Windows,
// LD_LIBRARY_PATH on Linux).
#pragma once

#include <string>

// Sets VORN_JVM_PATH, VORN_JVM_HOME and the search path for the runtime of
// the VM library, and hands "Library Path" to the VM; gives the library
// path option, or the empty text (no "Library Path", or Linux).
std::string prepareNativePaths(const std::wstring& vmLibrary, const std::wstring& executable,
                               const std::wstring& libraryPath, const std::wstring& systemPath);

// Platform half: the native library path made of "Library Path" (already
// joined with the platform's separator and ending in it), the executable's
// folder with its separator and the runtime's lib folder. Windows gives the
// "-Djava.library.path=" option; Linux sets LD_LIBRARY_PATH and gives the
// empty text.
std::string publishLibraryPath(const std::wstring& libraryList, const std::wstring& executableFolder,
                               const std::wstring& runtimeLibFolder);
