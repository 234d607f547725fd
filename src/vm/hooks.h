// How the launcher learns that the VM ends the process: the VM's own end
// while it is being created (a start that failed) and the application's end
// (System.exit, Runtime.halt). Whatever the VM is handed as an option it
// also lists among its input arguments, which applications copy to start
// themselves again; so a hook is handed only where the platform gives the
// same information no other way. Windows: the "vfprintf" and "abort" hooks
// (a window program has no standard error the VM could write its reason to).
// Linux: no hook at all; the C library reports the end of the process
// (on_exit; a VM that gives up calls _exit, which the launcher's own
// exported _exit sees first) and the VM's words while it starts are read
// from its standard output and error. Platform halves: hooks_win32.cpp, hooks_posix.cpp.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

// The hook options, handed to the VM behind the launcher's own.
std::vector<JavaVMOption> vmHookOptions();
// Around JNI_CreateJavaVM, on the thread that calls it. While it runs the
// VM's own words are kept; should the VM end the process before the call
// returns, vmEndedWhileStarting reports it and the process ends with -1.
void beginVmCreation();
// The VM's words while it was being created (empty when it said nothing).
// After a successful creation they have also gone where the VM wrote them.
std::wstring endVmCreation(bool created);
// Once the VM is destroyed, an end of the process is the launcher's own.
void endVmWatch();
// Before the VM is created: the VM's output that holds `text` (the
// runtime's own note about a recording, not the application's output)
// goes nowhere. Linux then hands the VM its output hook for that start.
void dropVmOutputHolding(const char* text);

// Called by the platform halves; defined with the VM's creation (vm.cpp).
void vmEndedWhileStarting(const std::wstring& words);
void vmEndsProcess(int32_t code);
