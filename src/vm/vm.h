// Loading the VM library and running the VM on its own thread.
#pragma once

#include <jni.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "vm/options.h"

// The entry points of the VM library, typed.
struct VmEntryPoints {
    jint(JNICALL* createJavaVm)(JavaVM** vm, void** env, void* args) = nullptr;
    jint(JNICALL* getDefaultJavaVmInitArgs)(void* args) = nullptr;
    // The runtime's own class lookup through the boot loader; may be missing.
    jclass(JNICALL* findClassFromBootLoader)(JNIEnv* env, const char* name) = nullptr;
};

// Everything the VM thread needs, and the VM it made.
struct VmState {
    VmEntryPoints entry;
    VmOptions options;
    std::wstring mainClass;               // as written in the settings; may be empty with a jar
    std::wstring mainJar;                 // the jar run as java -jar runs it; empty when none
    std::vector<std::wstring> arguments;  // the main method's
    bool ibmAllowed = false;              // "VM Provider" admits IBM's VM
    bool vmIsIbm = false;                 // asked of the VM when IBM is allowed
    bool failureCheck = false;            // ask the user about an exception of main
    bool mainFailed = false;              // main ended with an exception nobody was asked about
    // Called on the VM thread when main has returned or thrown, before an
    // uncaught exception is reported.
    std::function<void()> mainEnded;
    // Called on the VM thread right before main: later launches may now
    // reach secondaryMain in this VM. Empty when nobody waits for it.
    std::function<void(JavaVM*)> mainStarting;
    JavaVM* javaVm = nullptr;
    JNIEnv* jniEnv = nullptr;  // of the VM thread
};

// Loads the VM library and finds its entry points; reports and fails when
// it cannot. The library stays loaded for the life of the process.
bool loadVmLibrary(const std::wstring& path, VmEntryPoints& entry);
// Creates the VM and calls the main method on a thread of the stack size
// asked for; gives 0 when the main method was called and returned.
int32_t runVmThread(VmState& vm);
bool createVm(VmState& vm);
void destroyVm(VmState& vm);
// Called from the VM's exit hook (System.exit, Runtime.halt) with the code
// the process is about to end with.
void setVmExitObserver(void (*observer)(int32_t code));
