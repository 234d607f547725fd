#include "vm/vm.h"

#include <jni.h>

#include <cstring>
#include <vector>

#include "launcher/error.h"
#include "launcher/launcher.h"
#include "os/os.h"
#include "vm/invoke.h"
#include "vm/redirect.h"

namespace {

using CreateJavaVmFunction = jint(JNICALL*)(JavaVM**, void**, void*);
using GetDefaultArgsFunction = jint(JNICALL*)(void*);

// The version 1.1 argument record, used only to ask for the default
// stack size of Java threads.
struct Jdk11InitArgs {
    jint version;
    char** properties;
    jint checkSource;
    jint nativeStackSize;
    jint javaStackSize;
    jint minHeapSize;
    jint maxHeapSize;
    jint verifyMode;
    char* classpath;
    void* vfprintfHook;
    void* exitHook;
    void* abortHook;
    jint enableClassGC;
    jint enableVerboseGC;
    jint disableAsyncGC;
    jint verbose;
    jboolean debugging;
    jint debugPort;
};

void JNICALL abortHook() {}
void JNICALL exitHook(jint) {}

}  // namespace

bool loadVmLibrary(Launcher& launcher) {
    uintptr_t library = os::loadLibrary(launcher.vmLibraryPath);
    if (library == 0) {
        int32_t code = os::lastError();
        reportFormatted(kTextLoadVmLibrary, {launcher.vmLibraryPath, code});
        return false;
    }
    launcher.createJavaVmEntry = os::librarySymbol(library, "JNI_CreateJavaVM");
    if (launcher.createJavaVmEntry == nullptr) {
        reportWindowsError(kTextNoCreateJavaVm, os::lastError());
        return false;
    }
    launcher.getDefaultArgsEntry = os::librarySymbol(library, "JNI_GetDefaultJavaVMInitArgs");
    if (launcher.getDefaultArgsEntry == nullptr) {
        reportWindowsError(kTextNoCreateJavaVm, os::lastError());
        return false;
    }
    launcher.findBootClassEntry = os::librarySymbol(library, "JVM_FindClassFromBootLoader");
    return true;
}

int32_t runVmThread(Launcher& launcher) {
    if (launcher.vmThreadStackSize == 0) {
        Jdk11InitArgs args;
        std::memset(&args, 0, sizeof(args));
        args.version = JNI_VERSION_1_1;
        reinterpret_cast<GetDefaultArgsFunction>(launcher.getDefaultArgsEntry)(&args);
        launcher.vmThreadStackSize = args.javaStackSize > 0 ? static_cast<uint32_t>(args.javaStackSize) : 0;
    }
    uintptr_t thread = os::startThread(vmThreadMain, &launcher, launcher.vmThreadStackSize);
    if (thread == 0) return static_cast<int32_t>(vmThreadMain(&launcher));
    return static_cast<int32_t>(os::joinThread(thread));
}

uint32_t vmThreadMain(void* raw) {
    Launcher* launcher = static_cast<Launcher*>(raw);
    if (launcher == nullptr) return 1;
    if (!createVm(*launcher)) return 1;
    return invokeMain(*launcher) ? 0 : 1;
}

bool createVm(Launcher& launcher) {
    std::vector<JavaVMOption> options(launcher.vmOptions.size() + 2);
    size_t i = 0;
    for (std::string& option : launcher.vmOptions) {
        options[i].optionString = &option[0];
        options[i].extraInfo = nullptr;
        ++i;
    }
    options[i].optionString = const_cast<char*>("abort");
    options[i].extraInfo = reinterpret_cast<void*>(&abortHook);
    ++i;
    options[i].optionString = const_cast<char*>("exit");
    options[i].extraInfo = reinterpret_cast<void*>(&exitHook);

    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_2;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;

    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    jint result = reinterpret_cast<CreateJavaVmFunction>(launcher.createJavaVmEntry)(
        &vm, reinterpret_cast<void**>(&env), &args);
    if (result != JNI_OK) {
        reportJniError(kTextCreateVm, result);
        return false;
    }
    launcher.javaVm = vm;
    launcher.jniEnv = env;
    redirectOutput(launcher);
    return true;
}

void destroyVm(Launcher& launcher) {
    if (launcher.javaVm == nullptr) return;
    JavaVM* vm = static_cast<JavaVM*>(launcher.javaVm);
    vm->DestroyJavaVM();
}
