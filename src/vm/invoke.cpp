#include "vm/invoke.h"

#include "os/os.h"
#include "report/report.h"
#include "text/strings.h"
#include "vm/exception_report.h"
#include "vm/vm.h"

namespace {

// The main class's name with "." or "/" between its parts.
std::wstring withSeparator(std::wstring name, wchar_t from, wchar_t to) {
    for (wchar_t& c : name) {
        if (c == from) c = to;
    }
    return name;
}

}  // namespace

std::wstring jniClassName(const std::wstring& name) { return withSeparator(name, L'.', L'/'); }

namespace {

bool fail(JavaVM* vm) {
    vm->DetachCurrentThread();
    return false;
}

void describePending(JNIEnv* env) {
    if (env->ExceptionCheck()) env->ExceptionDescribe();
}

// The static main method; missing (or not static void with a String array),
// the lookup's exception is described and the launcher says so.
jmethodID findMainMethod(JNIEnv* env, jclass mainClass) {
    jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (mainMethod == nullptr) {
        describePending(env);
        reportPlain(kTextNoMainMethod);
    }
    return mainMethod;
}

}  // namespace

namespace {

// The String class and its char-array constructor, looked up once for a
// whole array of strings.
struct StringMaker {
    jclass stringClass = nullptr;
    jmethodID constructor = nullptr;
};

bool findStringMaker(JNIEnv* env, StringMaker& maker) {
    maker.stringClass = env->FindClass("java/lang/String");
    if (maker.stringClass == nullptr) return false;
    maker.constructor = env->GetMethodID(maker.stringClass, "<init>", "([C)V");
    return maker.constructor != nullptr;
}

jstring makeJavaString(JNIEnv* env, const StringMaker& maker, const std::wstring& text) {
    std::vector<uint16_t> units = os::toUtf16(text);
    jcharArray chars = env->NewCharArray(static_cast<jsize>(units.size()));
    if (chars == nullptr) return nullptr;
    if (!units.empty())
        env->SetCharArrayRegion(chars, 0, static_cast<jsize>(units.size()),
                                reinterpret_cast<const jchar*>(units.data()));
    jstring result = nullptr;
    if (!env->ExceptionCheck()) {
        result = static_cast<jstring>(env->NewObject(maker.stringClass, maker.constructor, chars));
        // The constructor ran Java code: a failure leaves its exception
        // pending for the caller.
        if (env->ExceptionCheck()) result = nullptr;
    }
    env->DeleteLocalRef(chars);
    return result;
}

// A text of a Java string, empty for null.
std::wstring javaText(JNIEnv* env, jstring text) {
    std::wstring value;
    if (text == nullptr) return value;
    jsize length = env->GetStringLength(text);
    std::vector<jchar> units(static_cast<size_t>(length) + 1);
    env->GetStringRegion(text, 0, length, units.data());
    for (jsize i = 0; i < length; ++i) value += static_cast<wchar_t>(units[static_cast<size_t>(i)]);
    return value;
}

// A system property of the running VM, empty when it cannot be read.
std::wstring systemProperty(JNIEnv* env, jclass system, jmethodID getProperty, const wchar_t* key) {
    std::wstring value;
    jstring name = newJavaString(env, key);
    if (name == nullptr) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        return value;
    }
    jstring result = static_cast<jstring>(env->CallStaticObjectMethod(system, getProperty, name));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        result = nullptr;
    }
    value = javaText(env, result);
    if (result != nullptr) env->DeleteLocalRef(result);
    env->DeleteLocalRef(name);
    return value;
}

bool containsIbm(const std::wstring& text) {
    for (size_t i = 0; i + 3 <= text.size(); ++i) {
        if (os::equalsNoCase(text.substr(i, 3), L"IBM")) return true;
    }
    return false;
}

}  // namespace

jstring newJavaString(JNIEnv* env, const std::wstring& text) {
    StringMaker maker;
    jstring result = findStringMaker(env, maker) ? makeJavaString(env, maker, text) : nullptr;
    if (maker.stringClass != nullptr) env->DeleteLocalRef(maker.stringClass);
    return result;
}

jobjectArray newStringArray(JNIEnv* env, const std::vector<std::wstring>& list) {
    StringMaker maker;
    if (!findStringMaker(env, maker)) {
        if (maker.stringClass != nullptr) env->DeleteLocalRef(maker.stringClass);
        return nullptr;
    }
    jobjectArray array = env->NewObjectArray(static_cast<jsize>(list.size()), maker.stringClass, nullptr);
    for (size_t i = 0; array != nullptr && i < list.size(); ++i) {
        jstring s = makeJavaString(env, maker, list[i]);
        if (s == nullptr) {
            env->DeleteLocalRef(array);
            array = nullptr;
            break;
        }
        env->SetObjectArrayElement(array, static_cast<jsize>(i), s);
        env->DeleteLocalRef(s);
    }
    env->DeleteLocalRef(maker.stringClass);
    return array;
}

bool runningVmIsIbm(JNIEnv* env) {
    jclass system = env->FindClass("java/lang/System");
    if (system == nullptr) {
        if (env->ExceptionCheck()) env->ExceptionClear();
        return false;
    }
    bool ibm = false;
    jmethodID getProperty =
        env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    if (getProperty == nullptr) {
        if (env->ExceptionCheck()) env->ExceptionClear();
    } else {
        ibm = containsIbm(systemProperty(env, system, getProperty, L"java.vm.vendor")) ||
              containsIbm(systemProperty(env, system, getProperty, L"java.vm.name"));
    }
    env->DeleteLocalRef(system);
    return ibm;
}

void callSystemExit(JNIEnv* env, jint code) {
    jclass system = env->FindClass("java/lang/System");
    if (system == nullptr) return;
    jmethodID exitMethod = env->GetStaticMethodID(system, "exit", "(I)V");
    if (exitMethod == nullptr) return;
    env->CallStaticVoidMethod(system, exitMethod, code);
    describePending(env);
    env->DeleteLocalRef(system);
}

namespace {

void clearPending(JNIEnv* env) {
    if (env->ExceptionCheck()) env->ExceptionClear();
}

// The "Main-Class" of the jar's manifest, read through the class library's
// own jar reader; empty when the jar has none or cannot be read.
std::wstring manifestMainClass(JNIEnv* env, const std::wstring& jar) {
    std::wstring value;
    jclass jarFileClass = env->FindClass("java/util/jar/JarFile");
    jstring path = jarFileClass == nullptr ? nullptr : newJavaString(env, jar);
    jstring key = path == nullptr ? nullptr : newJavaString(env, L"Main-Class");
    if (key != nullptr) {
        jmethodID open = env->GetMethodID(jarFileClass, "<init>", "(Ljava/lang/String;)V");
        jmethodID getManifest = env->GetMethodID(jarFileClass, "getManifest", "()Ljava/util/jar/Manifest;");
        jmethodID close = env->GetMethodID(jarFileClass, "close", "()V");
        jobject file = open == nullptr ? nullptr : env->NewObject(jarFileClass, open, path);
        jobject manifest =
            file == nullptr || getManifest == nullptr ? nullptr : env->CallObjectMethod(file, getManifest);
        clearPending(env);
        if (manifest != nullptr) {
            jclass manifestClass = env->GetObjectClass(manifest);
            jmethodID mainAttributes =
                env->GetMethodID(manifestClass, "getMainAttributes", "()Ljava/util/jar/Attributes;");
            jobject attributes =
                mainAttributes == nullptr ? nullptr : env->CallObjectMethod(manifest, mainAttributes);
            clearPending(env);
            if (attributes != nullptr) {
                jclass attributesClass = env->GetObjectClass(attributes);
                jmethodID getValue =
                    env->GetMethodID(attributesClass, "getValue", "(Ljava/lang/String;)Ljava/lang/String;");
                jstring result = getValue == nullptr
                                     ? nullptr
                                     : static_cast<jstring>(env->CallObjectMethod(attributes, getValue, key));
                clearPending(env);
                value = javaText(env, result);
                if (result != nullptr) env->DeleteLocalRef(result);
                env->DeleteLocalRef(attributesClass);
                env->DeleteLocalRef(attributes);
            }
            env->DeleteLocalRef(manifestClass);
            env->DeleteLocalRef(manifest);
        }
        if (file != nullptr && close != nullptr) env->CallVoidMethod(file, close);
        clearPending(env);
        if (file != nullptr) env->DeleteLocalRef(file);
    }
    clearPending(env);
    if (key != nullptr) env->DeleteLocalRef(key);
    if (path != nullptr) env->DeleteLocalRef(path);
    if (jarFileClass != nullptr) env->DeleteLocalRef(jarFileClass);
    return trimSpace(value);
}

// The launcher modes of the runtime's LauncherHelper.
const jint kLaunchClass = 1;
const jint kLaunchJar = 2;

// The runtime's own launcher class checks and loads the main class: by its
// name, or from a jar as java -jar does (its manifest's Main-Class,
// Add-Exports, Add-Opens, Enable-Native-Access and Launcher-Agent-Class).
// Null, with the exception pending, when that failed or the runtime has no
// such class.
jclass loadThroughLauncherHelper(const VmState& state, JNIEnv* env, jint mode, const std::wstring& what) {
    if (state.entry.findClassFromBootLoader == nullptr) return nullptr;
    jclass mainClass = nullptr;
    jclass helper = state.entry.findClassFromBootLoader(env, "sun/launcher/LauncherHelper");
    if (helper != nullptr) {
        jmethodID check =
            env->GetStaticMethodID(helper, "checkAndLoadMain", "(ZILjava/lang/String;)Ljava/lang/Class;");
        if (check != nullptr) {
            jstring name = newJavaString(env, what);
            if (name != nullptr) {
                mainClass =
                    static_cast<jclass>(env->CallStaticObjectMethod(helper, check, JNI_TRUE, mode, name));
                if (env->ExceptionCheck()) mainClass = nullptr;
                env->DeleteLocalRef(name);
            }
        }
        env->DeleteLocalRef(helper);
    }
    return mainClass;
}

}  // namespace

bool invokeMain(VmState& state) {
    JNIEnv* env = state.jniEnv;
    JavaVM* vm = state.javaVm;
    std::wstring className = state.mainClass;

    // A jar as the application: java -jar's way when its manifest names a
    // main class; the configured "Main Class" still wins.
    jclass mainClass = nullptr;
    if (!state.mainJar.empty()) {
        const std::wstring manifestMain = manifestMainClass(env, state.mainJar);
        if (manifestMain.empty() && className.empty()) {
            reportPlain(kTextNoMainClass);
            return fail(vm);
        }
        if (!manifestMain.empty()) {
            mainClass = loadThroughLauncherHelper(state, env, kLaunchJar, state.mainJar);
            if (!className.empty() && mainClass != nullptr) {
                env->DeleteLocalRef(mainClass);
                mainClass = nullptr;
            }
            if (className.empty()) className = manifestMain;
        }
        describePending(env);
    }
    // The JNI form of the name, as the messages show it too.
    const std::wstring internalName = jniClassName(className);

    jmethodID mainMethod = nullptr;
    if (mainClass == nullptr) {
        // The class and its main method are looked up first: the runtime's
        // launcher class, asked about a class or method that is missing, ends
        // the process by itself with 1 and says why only on a standard error
        // that a window program does not have.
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
        env->DeleteLocalRef(name);
        if (mainClass == nullptr) {
            describePending(env);
            reportFormatted(kTextMainClassNotFound, {internalName});
            return fail(vm);
        }
        mainMethod = findMainMethod(env, mainClass);
        if (mainMethod == nullptr) return fail(vm);

        // Then the runtime's own launcher class checks and loads it as the
        // java command does (it may give a class of its own that starts the
        // application).
        jclass checked =
            loadThroughLauncherHelper(state, env, kLaunchClass, withSeparator(internalName, L'/', L'.'));
        describePending(env);
        if (checked != nullptr) {
            mainMethod = findMainMethod(env, checked);
            if (mainMethod == nullptr) return fail(vm);
            mainClass = checked;
        }
    } else {
        mainMethod = findMainMethod(env, mainClass);
        if (mainMethod == nullptr) return fail(vm);
    }

    jobjectArray arguments = newStringArray(env, state.arguments);
    if (arguments == nullptr) {
        describePending(env);
        return fail(vm);
    }

    // From here on later launches reach secondaryMain in this VM.
    if (state.mainStarting) state.mainStarting(vm);

    env->CallStaticVoidMethod(mainClass, mainMethod, arguments);
    if (state.mainEnded) state.mainEnded();
    // As with java, the process then ends with 1 (once the VM has ended);
    // with "Failure Check" the user decides.
    state.mainFailed = env->ExceptionCheck() && !state.failureCheck;
    env->DeleteLocalRef(arguments);

    // With "Failure Check" the user sees an exception that escaped main and
    // may stop the application. Otherwise it stays pending: the VM reports
    // it as an uncaught exception of this thread when the thread detaches.
    if (state.failureCheck && env->ExceptionCheck() && reportUncaughtException(env)) callSystemExit(env, -1);

    // IBM's VM needs the thread that called main to stay: it waits until the
    // application ends the VM. The exception of main is described first, as
    // the thread never detaches to have it reported.
    if (state.vmIsIbm) {
        describePending(env);
        os::sleepForever();
    }

    return vm->DetachCurrentThread() == JNI_OK;
}
