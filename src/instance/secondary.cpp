// One later launch in the first instance: a call of the main class's
// secondaryMain on a thread attached to the running VM.
#include "instance/channel.h"
#include "os/os.h"
#include "report/report.h"
#include "vm/invoke.h"

namespace {

// A lookup that fails leaves its exception pending, and JNI allows no
// further call but the exception functions then: each result is checked
// before the next call.
jclass findClassChecked(JNIEnv* env, const char* name) {
    jclass type = env->FindClass(name);
    if (type == nullptr || env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return type;
}

jmethodID methodChecked(JNIEnv* env, jclass type, const char* name, const char* signature, bool isStatic) {
    jmethodID method =
        isStatic ? env->GetStaticMethodID(type, name, signature) : env->GetMethodID(type, name, signature);
    if (method == nullptr || env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return method;
}

// True once the VM has begun to end (shutdown hooks running or run): the
// runtime then refuses new shutdown hooks with IllegalStateException.
bool applicationEnding(JNIEnv* env) {
    jclass runtimeClass = findClassChecked(env, "java/lang/Runtime");
    if (runtimeClass == nullptr) return false;
    jclass threadClass = findClassChecked(env, "java/lang/Thread");
    if (threadClass == nullptr) return false;
    jclass stateError = findClassChecked(env, "java/lang/IllegalStateException");
    if (stateError == nullptr) return false;
    jmethodID getRuntime = methodChecked(env, runtimeClass, "getRuntime", "()Ljava/lang/Runtime;", true);
    if (getRuntime == nullptr) return false;
    jmethodID add = methodChecked(env, runtimeClass, "addShutdownHook", "(Ljava/lang/Thread;)V", false);
    if (add == nullptr) return false;
    jmethodID remove = methodChecked(env, runtimeClass, "removeShutdownHook", "(Ljava/lang/Thread;)Z", false);
    if (remove == nullptr) return false;
    jmethodID newThread = methodChecked(env, threadClass, "<init>", "()V", false);
    if (newThread == nullptr) return false;
    jobject runtime = env->CallStaticObjectMethod(runtimeClass, getRuntime);
    if (runtime == nullptr || env->ExceptionCheck()) {
        env->ExceptionClear();
        return false;
    }
    jobject probe = env->NewObject(threadClass, newThread);
    if (probe == nullptr || env->ExceptionCheck()) {
        env->ExceptionClear();
        return false;
    }
    env->CallVoidMethod(runtime, add, probe);
    jthrowable thrown = env->ExceptionOccurred();
    if (thrown == nullptr) {
        env->CallBooleanMethod(runtime, remove, probe);
        env->ExceptionClear();
        return false;
    }
    env->ExceptionClear();
    return env->IsInstanceOf(thrown, stateError) == JNI_TRUE;
}

}  // namespace

void runSecondaryLaunch(JavaVM* vm, const HandOffTarget& target, const StringList& arguments,
                        ReplyFunction reply, void* context, TakeFunction take) {
    JNIEnv* env = nullptr;
    if (vm == nullptr || vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
        if (take != nullptr) take(context, false);
        return;
    }
    // A launch that arrives while the application ends is given back: it
    // starts the application anew instead of vanishing into one that quits.
    bool ending = applicationEnding(env);
    if (take != nullptr) take(context, !ending);
    if (ending) {
        if (!target.stayAttached) vm->DetachCurrentThread();
        return;
    }

    // Class names reach FindClass as (modified) UTF-8, as in the main lookup.
    std::string className = os::toUtf8(target.mainClass);
    jclass mainClass = env->FindClass(className.c_str());
    if (mainClass != nullptr) {
        // The void variant first: it is answered before it runs.
        bool returnsInt = false;
        jmethodID method = env->GetStaticMethodID(mainClass, "secondaryMain", "([Ljava/lang/String;)V");
        if (env->ExceptionOccurred() != nullptr) env->ExceptionClear();
        if (method == nullptr) {
            // A failed lookup leaves its exception pending: it is described below.
            method = env->GetStaticMethodID(mainClass, "secondaryMain", "([Ljava/lang/String;)I");
            returnsInt = true;
        }
        if (method == nullptr) {
            // An application without secondaryMain takes no further launches:
            // the launch is answered at once instead of waiting until this
            // instance ends, and it tells its user; this instance goes on
            // and shows nothing.
            env->ExceptionClear();
            reply(context, -1, true);
        } else {
            jobjectArray array = newStringArray(env, arguments);
            if (array != nullptr) {
                if (returnsInt) {
                    jint result = env->CallStaticIntMethod(mainClass, method, array);
                    // A throw is a failure, as a failed start is.
                    reply(context, env->ExceptionCheck() ? -1 : result, false);
                } else {
                    reply(context, 0, false);
                    env->CallStaticVoidMethod(mainClass, method, array);
                }
            }
        }
    }
    // An exception of secondaryMain or of the lookups goes to the VM's
    // error stream.
    if (env->ExceptionOccurred() != nullptr) env->ExceptionDescribe();
    if (!target.stayAttached) vm->DetachCurrentThread();
}
