// One later launch in the first instance: a call of the main class's
// secondaryMain on a thread attached to the running VM.
#include "instance/channel.h"
#include "os/os.h"
#include "report/report.h"
#include "vm/invoke.h"

void runSecondaryLaunch(JavaVM* vm, const HandOffTarget& target, const StringList& arguments,
                        ReplyFunction reply, void* context) {
    JNIEnv* env = nullptr;
    if (vm == nullptr || vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) return;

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
                    reply(context, result);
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
