#include "vm/vm.h"

#include <jni.h>

#include <cstring>
#include <vector>

#include "os/handles.h"
#include "os/os.h"
#include "report/report.h"
#include "text/strings.h"
#include "vm/hooks.h"
#include "vm/invoke.h"
#include "vm/jdk11_init_args.h"
#include "vm/native_paths.h"
#include "vm/redirect.h"
#include "vm/startup_cache.h"

namespace {

void (*gExitObserver)(int32_t) = nullptr;

// The VM's words as a reason: without the blanks and the full stop at their
// end, which the message adds itself.
std::wstring reasonOf(std::wstring words) {
    while (!words.empty() &&
           (words.back() == L'\n' || words.back() == L'\r' || words.back() == L' ' || words.back() == L'.'))
        words.pop_back();
    return words;
}

uint32_t vmThreadMain(void* raw) {
    VmState* vm = static_cast<VmState*>(raw);
    if (vm == nullptr) return 1;
    if (!createVm(*vm)) return 1;
    return invokeMain(*vm) ? 0 : 1;
}

}  // namespace

void setVmExitObserver(void (*observer)(int32_t)) { gExitObserver = observer; }

void vmEndsProcess(int32_t code) {
    VORN_TRACE(L"exit code: " + decimalText(code) + L" (the application ends the process)");
    if (gExitObserver != nullptr) gExitObserver(code);
    // The runtime has written what it recorded by now.
    finishStartupCache(code);
}

void vmEndedWhileStarting(const std::wstring& words) {
    abandonStartupCache();
    VORN_TRACE(L"JNI_CreateJavaVM: the VM ended the process while it was being created");
    std::wstring reason = reasonOf(words);
    if (reason.empty()) reason = jniReasonText(JNI_ERR);
    showErrorBox(formatText(loadText(kTextJniException), {loadText(kTextCreateVm), reason}));
    VORN_TRACE(L"exit code: -1");
}

bool loadVmLibrary(const std::wstring& path, VmEntryPoints& entry) {
    os::Library library = os::Library::load(path);
    if (!library) {
        int32_t code = os::lastError();
        std::wstring text = errorText({ErrorKind::Formatted, kTextLoadVmLibrary, {path, code}});
        // The loader's own words (Linux: dlerror) say why, where the code cannot.
        std::wstring reason = os::libraryErrorText();
        if (!reason.empty()) text += reason + L"\n";
        showErrorBox(text);
        return false;
    }
    entry.createJavaVm = library.function<decltype(entry.createJavaVm)>("JNI_CreateJavaVM");
    if (entry.createJavaVm == nullptr) {
        reportWindowsError(kTextNoCreateJavaVm, os::lastError());
        return false;
    }
    entry.getDefaultJavaVmInitArgs =
        library.function<decltype(entry.getDefaultJavaVmInitArgs)>("JNI_GetDefaultJavaVMInitArgs");
    if (entry.getDefaultJavaVmInitArgs == nullptr) {
        reportWindowsError(kTextNoCreateJavaVm, os::lastError());
        return false;
    }
    entry.findClassFromBootLoader =
        library.function<decltype(entry.findClassFromBootLoader)>("JVM_FindClassFromBootLoader");
    // A VM cannot be unloaded from its process.
    library.keepLoaded();
    return true;
}

int32_t runVmThread(VmState& vm) {
    if (vm.options.threadStackSize == 0) {
        Jdk11InitArgs args;
        std::memset(&args, 0, sizeof(args));
        args.version = JNI_VERSION_1_1;
        vm.entry.getDefaultJavaVmInitArgs(&args);
        vm.options.threadStackSize = args.javaStackSize > 0 ? static_cast<uint32_t>(args.javaStackSize) : 0;
    }
    os::Thread thread = os::Thread::start(vmThreadMain, &vm, vm.options.threadStackSize);
    if (!thread) return static_cast<int32_t>(vmThreadMain(&vm));
    return static_cast<int32_t>(thread.join());
}

namespace {

// System.setProperty for each property, with its value as a Java string.
void setLateProperties(JNIEnv* env, const std::vector<std::pair<std::wstring, std::wstring>>& properties) {
    if (properties.empty()) return;
    jclass system = env->FindClass("java/lang/System");
    jmethodID set = system ? env->GetStaticMethodID(system, "setProperty",
                                                    "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;")
                           : nullptr;
    for (const auto& property : properties) {
        if (set == nullptr) break;
        jstring name = newJavaString(env, property.first);
        jstring value = name ? newJavaString(env, property.second) : nullptr;
        if (value != nullptr) {
            jobject previous = env->CallStaticObjectMethod(system, set, name, value);
            if (previous) env->DeleteLocalRef(previous);
        }
        if (env->ExceptionCheck()) env->ExceptionDescribe();
        VORN_TRACE(L"property " + property.first + L" set: " + property.second);
        if (value) env->DeleteLocalRef(value);
        if (name) env->DeleteLocalRef(name);
    }
    if (env->ExceptionCheck()) env->ExceptionDescribe();
    if (system) env->DeleteLocalRef(system);
}

}  // namespace

bool createVm(VmState& state) {
    const std::vector<JavaVMOption> hooks = vmHookOptions();
    std::vector<JavaVMOption> options(state.options.options.size());
    size_t i = 0;
    for (std::string& option : state.options.options) {
        options[i].optionString = &option[0];
        options[i].extraInfo = nullptr;
        ++i;
    }
    options.insert(options.end(), hooks.begin(), hooks.end());

    JavaVMInitArgs args;
    args.version = JNI_VERSION_1_2;
    args.nOptions = static_cast<jint>(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;

    if (traceOn()) {
        traceLine(L"VM thread stack size: " + decimalText(state.options.threadStackSize));
        // As the VM reads them, in the narrow text.
        for (const std::string& option : state.options.options)
            traceLine(L"VM option: " + os::fromNarrow(option));
        for (const JavaVMOption& hook : hooks)
            traceLine(L"VM option: " + os::fromNarrow(hook.optionString) + L" (hook)");
    }
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    beginVmCreation();
    jint result = state.entry.createJavaVm(&vm, reinterpret_cast<void**>(&env), &args);
    std::wstring words = endVmCreation(result == JNI_OK);
    VORN_TRACE(L"JNI_CreateJavaVM: " + decimalText(result));
    restoreUserLibraryPath();
    if (result != JNI_OK) {
        abandonStartupCache();
        // The VM's own words say more than the result code.
        std::wstring text = errorText({ErrorKind::JniError, kTextJniException, {kTextCreateVm, result}});
        std::wstring reason = reasonOf(words);
        if (!reason.empty()) text += reason + L"\n";
        showErrorBox(text);
        return false;
    }
    state.javaVm = vm;
    state.jniEnv = env;
    // Only IBM's VM needs the wait after main; the settings allow it, the
    // VM itself says whether it is.
    if (state.ibmAllowed) state.vmIsIbm = runningVmIsIbm(env);
    redirectOutput(env, state.options.output);
    setLateProperties(env, state.options.lateProperties);
    return true;
}

void destroyVm(VmState& state) {
    if (state.javaVm == nullptr) return;
    state.javaVm->DestroyJavaVM();
    endVmWatch();
    finishStartupCache(state.mainFailed ? 1 : 0);
}
