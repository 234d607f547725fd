#include "vm/invoke.h"

#include "os/os.h"
#include "report/report.h"
#include "vm/vm.h"

namespace {

// The main class's name with "." or "/" between its parts.
std::wstring withSeparator(std::wstring name, wchar_t from, wchar_t to) {
    for (wchar_t& c : name) {
        if (c == from) c = to;
    }
    return name;
}

bool fail(JavaVM* vm) {
    vm->DetachCurrentThread();
    return false;
}

void describePending(JNIEnv* env) {
    if (env->ExceptionCheck()) env->ExceptionDescribe();
}

}  // namespace

jstring newJavaString(JNIEnv* env, const std::wstring& text) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jmethodID constructor = env->GetMethodID(stringClass, "<init>", "([C)V");
    if (constructor == nullptr) return nullptr;
    std::vector<uint16_t> units = os::toUtf16(text);
    jcharArray chars = env->NewCharArray(static_cast<jsize>(units.size()));
    if (chars == nullptr) return nullptr;
    if (!units.empty())
        env->SetCharArrayRegion(chars, 0, static_cast<jsize>(units.size()),
                                reinterpret_cast<const jchar*>(units.data()));
    jstring result = nullptr;
    if (!env->ExceptionCheck())
        result = static_cast<jstring>(env->NewObject(stringClass, constructor, chars));
    env->DeleteLocalRef(chars);
    return result;
}

jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& list) {
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return nullptr;
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(list.size()), stringClass, nullptr);
    if (array == nullptr) return nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
        jstring s = newJavaString(env, list[i]);
        if (s == nullptr) return nullptr;
        env->SetObjectArrayElement(array, static_cast<jsize>(i), s);
        env->DeleteLocalRef(s);
    }
    return array;
}

void callSystemExit(JNIEnv* env, jint code) {
    jclass system = env->FindClass("java/lang/System");
    if (system == nullptr) return;
    jmethodID exitMethod = env->GetStaticMethodID(system, "exit", "(I)V");
    if (exitMethod == nullptr) return;
    env->CallStaticVoidMethod(system, exitMethod, code);
    describePending(env);
}

bool invokeMain(VmState& state) {
    JNIEnv* env = state.jniEnv;
    JavaVM* vm = state.javaVm;
    // The JNI form of the name, as the messages show it too.
    const std::wstring internalName = withSeparator(state.mainClass, L'.', L'/');

    // The runtime's own launcher class checks and loads the main class.
    jclass mainClass = nullptr;
    if (state.entry.findClassFromBootLoader != nullptr) {
        jclass helper = state.entry.findClassFromBootLoader(env, "sun/launcher/LauncherHelper");
        if (helper != nullptr) {
            jmethodID check =
                env->GetStaticMethodID(helper, "checkAndLoadMain", "(ZILjava/lang/String;)Ljava/lang/Class;");
            if (check != nullptr) {
                jstring name = newJavaString(env, withSeparator(internalName, L'/', L'.'));
                if (name != nullptr)
                    mainClass = static_cast<jclass>(
                        env->CallStaticObjectMethod(helper, check, JNI_TRUE, static_cast<jint>(1), name));
            }
        }
    }
    if (mainClass == nullptr) describePending(env);

    if (mainClass == nullptr) {
        jstring name = newJavaString(env, internalName);
        if (name == nullptr) {
            reportFormatted(kTextLoadMainClass, {internalName});
            return fail(vm);
        }
        const char* utf = env->GetStringUTFChars(name, nullptr);
        if (utf == nullptr) {
            describePending(env);
            return fail(vm);
        }
        mainClass = env->FindClass(utf);
        env->ReleaseStringUTFChars(name, utf);
        if (mainClass == nullptr) {
            describePending(env);
            reportFormatted(kTextMainClassNotFound, {internalName});
            return fail(vm);
        }
    }

    jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (mainMethod == nullptr) {
        if (env->ExceptionCheck())
            env->ExceptionDescribe();
        else
            reportPlain(kTextNoMainMethod);
        return fail(vm);
    }

    jobjectArray arguments = newStringArray(env, state.arguments);
    if (arguments == nullptr) {
        describePending(env);
        return fail(vm);
    }

    env->CallStaticVoidMethod(mainClass, mainMethod, arguments);
    if (state.mainThrew && env->ExceptionCheck()) state.mainThrew();

    // An uncaught exception of main stays pending: the VM reports it as an
    // uncaught exception of this thread when the thread detaches.

    if (state.stayAfterMain) os::sleepForever();

    return vm->DetachCurrentThread() == JNI_OK;
}
