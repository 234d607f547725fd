// One later launch in the first instance: a call of the main class's
// secondaryMain on a thread attached to the running VM.
#include "instance/channel.h"
#include "os/os.h"
#include "report/report.h"
#include "vm/invoke.h"

namespace {

// True once the VM has begun to end (shutdown hooks running or run): the
// runtime then refuses new shutdown hooks with IllegalStateException.
bool applicationEnding(JNIEnv* env) {
    jclass runtimeClass = env->FindClass("java/lang/Runtime");
    jclass threadClass = env->FindClass("java/lang/Thread");
    jclass stateError = env->FindClass("java/lang/IllegalStateException");
    if (runtimeClass == nullptr || threadClass == nullptr || stateError == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jmethodID getRuntime = env->GetStaticMethodID(runtimeClass, "getRuntime", "()Ljava/lang/Runtime;");
    jmethodID add = env->GetMethodID(runtimeClass, "addShutdownHook", "(Ljava/lang/Thread;)V");
    jmethodID remove = env->GetMethodID(runtimeClass, "removeShutdownHook", "(Ljava/lang/Thread;)Z");
    jmethodID newThread = env->GetMethodID(threadClass, "<init>", "()V");
    if (getRuntime == nullptr || add == nullptr || remove == nullptr || newThread == nullptr) {
        env->ExceptionClear();
        return false;
    }
    jobject runtime = env->CallStaticObjectMethod(runtimeClass, getRuntime);
    jobject probe = runtime != nullptr ? env->NewObject(threadClass, newThread) : nullptr;
    if (probe == nullptr) {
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
            // instance ends, and the user is told here.
            env->ExceptionClear();
            reply(context, -1);
            reportPlain(kTextNoFurtherLaunches);
        } else {
            jobjectArray array = newStringArray(env, arguments);
            if (array != nullptr) {
                if (returnsInt) {
                    jint result = env->CallStaticIntMethod(mainClass, method, array);
                    // A throw is a failure, as a failed start is.
                    reply(context, env->ExceptionCheck() ? -1 : result);
                } else {
                    reply(context, 0);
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
