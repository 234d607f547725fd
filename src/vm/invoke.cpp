#include "vm/invoke.h"

#include "launcher/error.h"
#include "launcher/launcher.h"
#include "os/os.h"

namespace {

using FindClassFromBootLoaderFunction = jclass(JNICALL*)(JNIEnv*, const char*);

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

void callSystemExit(Launcher& launcher, jint code) {
    JNIEnv* env = static_cast<JNIEnv*>(launcher.jniEnv);
    jclass system = env->FindClass("java/lang/System");
    if (system == nullptr) return;
    jmethodID exitMethod = env->GetStaticMethodID(system, "exit", "(I)V");
    if (exitMethod == nullptr) return;
    env->CallStaticVoidMethod(system, exitMethod, code);
    describePending(env);
}

bool invokeMain(Launcher& launcher) {
    JNIEnv* env = static_cast<JNIEnv*>(launcher.jniEnv);
    JavaVM* vm = static_cast<JavaVM*>(launcher.javaVm);

    // The runtime's own launcher class checks and loads the main class.
    jclass mainClass = nullptr;
    if (launcher.findBootClassEntry != nullptr) {
        auto findBootClass = reinterpret_cast<FindClassFromBootLoaderFunction>(launcher.findBootClassEntry);
        jclass helper = findBootClass(env, "sun/launcher/LauncherHelper");
        if (helper != nullptr) {
            jmethodID check = env->GetStaticMethodID(helper, "checkAndLoadMain",
                                                     "(ZILjava/lang/String;)Ljava/lang/Class;");
            if (check != nullptr) {
                std::wstring dotted = launcher.mainClass;
                for (wchar_t& c : dotted) {
                    if (c == L'/') c = L'.';
                }
                jstring name = newJavaString(env, dotted);
                if (name != nullptr)
                    mainClass = static_cast<jclass>(
                        env->CallStaticObjectMethod(helper, check, JNI_TRUE, static_cast<jint>(1), name));
            }
        }
    }
    if (mainClass == nullptr) describePending(env);

    if (mainClass == nullptr) {
        jstring name = newJavaString(env, launcher.mainClass);
        if (name == nullptr) {
            reportFormatted(kTextLoadMainClass, {launcher.mainClass});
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
            reportFormatted(kTextMainClassNotFound, {launcher.mainClass});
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

    jobjectArray arguments = newStringArray(env, launcher.argumentList);
    if (arguments == nullptr) {
        describePending(env);
        return fail(vm);
    }

    env->CallStaticVoidMethod(mainClass, mainMethod, arguments);

    // An uncaught exception of main stays pending: the VM reports it as an
    // uncaught exception of this thread when the thread detaches.

    if (launcher.allowIbm || launcher.preferIbm) os::sleepForever();

    return vm->DetachCurrentThread() == JNI_OK;
}
