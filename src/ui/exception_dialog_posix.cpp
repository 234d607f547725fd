#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "os/os.h"
#include "report/report.h"
#include "ui/exception_dialog.h"
#include "ui/exception_dialog_texts.h"

// Linux: the dialog is made with Swing in the running VM, through plain JNI
// calls. Swing wants its components made and shown on the AWT event thread:
// the calling thread posts a task there (a tiny class of the launcher's own,
// defined in memory, whose native run makes the dialog) and waits for the
// answer. When the event thread does not take the task within a few seconds
// (an application that blocks it), without a display, or when any step
// fails, the report and the trace go to standard error and the run counts
// as stopped, as a dialog that cannot be shown on Windows.

namespace {

// Swing's constants used here.
const jint kPlainMessage = -1;   // JOptionPane.PLAIN_MESSAGE: the icon is in the panel
const jint kDefaultOption = -1;  // JOptionPane.DEFAULT_OPTION
const jint kLeading = 10;        // SwingConstants.LEADING
const jint kForwardKeys = 0;     // KeyboardFocusManager.FORWARD_TRAVERSAL_KEYS
const jint kBackwardKeys = 1;    // KeyboardFocusManager.BACKWARD_TRAVERSAL_KEYS
const jint kTraceRows = 12;
const jint kTraceColumns = 60;
const jint kGap = 8;  // pixels between the parts of the group

// JNI calls that stop at the first failure: the Java exception it left is
// described on standard error (which clears it) and every later call does
// nothing and gives null.
class Jni {
public:
    explicit Jni(JNIEnv* env) : env_(env) {}

    bool ok() {
        if (!failed_ && env_->ExceptionCheck()) {
            env_->ExceptionDescribe();
            env_->ExceptionClear();
            failed_ = true;
        }
        return !failed_;
    }

    jobject make(const char* className, const char* signature, ...) {
        const LocalClass local{env_, findClass(className)};
        jclass type = local.type;
        jmethodID constructor = type ? env_->GetMethodID(type, "<init>", signature) : nullptr;
        if (!constructor) return fail();
        va_list arguments;
        va_start(arguments, signature);
        jobject object = env_->NewObjectV(type, constructor, arguments);
        va_end(arguments);
        return object && ok() ? object : fail();
    }

    jobject callStatic(const char* className, const char* name, const char* signature, ...) {
        const LocalClass local{env_, findClass(className)};
        jclass type = local.type;
        jmethodID method = type ? env_->GetStaticMethodID(type, name, signature) : nullptr;
        if (!method) return fail();
        va_list arguments;
        va_start(arguments, signature);
        jobject result = env_->CallStaticObjectMethodV(type, method, arguments);
        va_end(arguments);
        return ok() ? result : fail();
    }

    bool staticTrue(const char* className, const char* name) {
        const LocalClass local{env_, findClass(className)};
        jclass type = local.type;
        jmethodID method = type ? env_->GetStaticMethodID(type, name, "()Z") : nullptr;
        if (!method) return fail(), false;
        const jboolean result = env_->CallStaticBooleanMethod(type, method);
        return ok() && result == JNI_TRUE;
    }

    // An instance method returning an object (null for a void method).
    jobject call(jobject target, const char* name, const char* signature, ...) {
        if (!ok() || !target) return fail();
        const LocalClass local{env_, env_->GetObjectClass(target)};
        jclass type = local.type;
        jmethodID method = type ? env_->GetMethodID(type, name, signature) : nullptr;
        if (!method) return fail();
        const bool isVoid = std::string(signature).back() == 'V';
        va_list arguments;
        va_start(arguments, signature);
        jobject result = nullptr;
        if (isVoid) {
            env_->CallVoidMethodV(target, method, arguments);
        } else {
            result = env_->CallObjectMethodV(target, method, arguments);
        }
        va_end(arguments);
        if (!ok()) return nullptr;
        return result;
    }

    jstring text(const char* ascii) {
        if (!ok()) return nullptr;
        jstring result = env_->NewStringUTF(ascii);
        return result && ok() ? result : static_cast<jstring>(fail());
    }

    jstring text(const std::wstring& value) {
        if (!ok()) return nullptr;
        const std::vector<uint16_t> units = os::toUtf16(value);
        jstring result =
            env_->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
        return result && ok() ? result : static_cast<jstring>(fail());
    }

    jobjectArray objects(std::initializer_list<jobject> items) {
        const LocalClass local{env_, findClass("java/lang/Object")};
        jclass type = local.type;
        jobjectArray array =
            type ? env_->NewObjectArray(static_cast<jsize>(items.size()), type, nullptr) : nullptr;
        if (!array || !ok()) return static_cast<jobjectArray>(fail());
        jsize index = 0;
        for (jobject item : items) env_->SetObjectArrayElement(array, index++, item);
        return ok() ? array : static_cast<jobjectArray>(fail());
    }

    bool same(jobject a, jobject b) { return a && b && env_->IsSameObject(a, b) == JNI_TRUE; }

private:
    // A class reference let go at the end of the call that needed it.
    struct LocalClass {
        JNIEnv* env;
        jclass type;
        ~LocalClass() {
            if (type) env->DeleteLocalRef(type);
        }
    };

    jclass findClass(const char* name) {
        if (!ok()) return nullptr;
        jclass type = env_->FindClass(name);
        return type && ok() ? type : static_cast<jclass>(fail());
    }

    jobject fail() {
        ok();
        failed_ = true;
        return nullptr;
    }

    JNIEnv* env_;
    bool failed_ = false;
};

bool displayAvailable(JNIEnv* env) {
    std::wstring display;
    if (!os::getEnvironment(L"DISPLAY", display) || display.empty()) return false;
    Jni jni(env);
    return !jni.staticTrue("java/awt/GraphicsEnvironment", "isHeadless") && jni.ok();
}

// The group "Uncaught Exception": the error icon and the introduction on
// top, the trace (read-only, scrolling) in the middle and growing with the
// dialog, the two explanations below.
jobject makeGroup(Jni& jni, const std::wstring& trace) {
    jobject area = jni.make("javax/swing/JTextArea", "(Ljava/lang/String;II)V", jni.text(trace), kTraceRows,
                            kTraceColumns);
    jni.call(area, "setEditable", "(Z)V", JNI_FALSE);
    jni.call(area, "setCaretPosition", "(I)V", 0);
    // As in a read-only edit control of a dialog: Enter in the trace presses
    // the default button and Tab moves the focus on.
    jni.call(jni.call(area, "getInputMap", "()Ljavax/swing/InputMap;"), "put",
             "(Ljavax/swing/KeyStroke;Ljava/lang/Object;)V",
             jni.callStatic("javax/swing/KeyStroke", "getKeyStroke",
                            "(Ljava/lang/String;)Ljavax/swing/KeyStroke;", jni.text("ENTER")),
             jni.text("none"));
    for (jint direction : {kForwardKeys, kBackwardKeys}) {
        jni.call(area, "setFocusTraversalKeys", "(ILjava/util/Set;)V", direction,
                 static_cast<jobject>(nullptr));
    }
    jobject scroll = jni.make("javax/swing/JScrollPane", "(Ljava/awt/Component;)V", area);

    jobject icon = jni.callStatic("javax/swing/UIManager", "getIcon",
                                  "(Ljava/lang/Object;)Ljavax/swing/Icon;", jni.text("OptionPane.errorIcon"));
    jobject intro = jni.make("javax/swing/JLabel", "(Ljava/lang/String;Ljavax/swing/Icon;I)V",
                             jni.text(VORN_EXCEPTION_INTRO), icon, kLeading);
    jobject notes = jni.make("javax/swing/JPanel", "(Ljava/awt/LayoutManager;)V",
                             jni.make("java/awt/GridLayout", "(II)V", 2, 1));
    const char* add = "(Ljava/awt/Component;)Ljava/awt/Component;";
    jni.call(notes, "add", add,
             jni.make("javax/swing/JLabel", "(Ljava/lang/String;)V", jni.text(VORN_EXCEPTION_CHOICE)));
    jni.call(notes, "add", add,
             jni.make("javax/swing/JLabel", "(Ljava/lang/String;)V", jni.text(VORN_EXCEPTION_WARNING)));

    jobject group = jni.make("javax/swing/JPanel", "(Ljava/awt/LayoutManager;)V",
                             jni.make("java/awt/BorderLayout", "(II)V", 0, kGap));
    jni.call(group, "setBorder", "(Ljavax/swing/border/Border;)V",
             jni.callStatic("javax/swing/BorderFactory", "createTitledBorder",
                            "(Ljava/lang/String;)Ljavax/swing/border/TitledBorder;",
                            jni.text(VORN_EXCEPTION_GROUP)));
    const char* place = "(Ljava/awt/Component;Ljava/lang/Object;)V";
    jni.call(group, "add", place, intro, jni.text("North"));
    jni.call(group, "add", place, scroll, jni.text("Center"));
    jni.call(group, "add", place, notes, jni.text("South"));
    return jni.ok() ? group : nullptr;
}

// Shows the dialog modally: Ignore (the initial value, so the default
// button for Enter) or Stop; Escape and the close box leave another value,
// which means Stop too.
ExceptionChoice showDialog(JNIEnv* env, const std::wstring& trace) {
    Jni jni(env);
    jobject group = makeGroup(jni, trace);
    jstring ignore = jni.text(VORN_EXCEPTION_IGNORE);
    jobjectArray options = jni.objects({ignore, jni.text(VORN_EXCEPTION_STOP)});
    jobject pane =
        jni.make("javax/swing/JOptionPane",
                 "(Ljava/lang/Object;IILjavax/swing/Icon;[Ljava/lang/Object;Ljava/lang/Object;)V", group,
                 kPlainMessage, kDefaultOption, static_cast<jobject>(nullptr), options, ignore);
    jobject dialog =
        jni.call(pane, "createDialog", "(Ljava/awt/Component;Ljava/lang/String;)Ljavax/swing/JDialog;",
                 static_cast<jobject>(nullptr), jni.text(VORN_EXCEPTION_CAPTION));
    jni.call(dialog, "setResizable", "(Z)V", JNI_TRUE);
    // Never smaller than it opens, like the Windows dialog.
    jni.call(dialog, "setMinimumSize", "(Ljava/awt/Dimension;)V",
             jni.call(dialog, "getSize", "()Ljava/awt/Dimension;"));
    if (!jni.ok()) {
        if (dialog) Jni(env).call(dialog, "dispose", "()V");
        return ExceptionChoice::NoDialog;
    }
    jni.call(dialog, "setVisible", "(Z)V", JNI_TRUE);  // returns when the dialog is closed
    jobject value = jni.call(pane, "getValue", "()Ljava/lang/Object;");
    const bool ignored = jni.ok() && jni.same(value, ignore);
    Jni(env).call(dialog, "dispose", "()V");
    return ignored ? ExceptionChoice::Ignore : ExceptionChoice::Stop;
}

// Standard error, and a desktop dialog for a start without a terminal.
void reportWithoutDialog(const std::wstring& trace) {
    showDesktopMessage(
        VORN_WIDEN(VORN_EXCEPTION_CAPTION),
        VORN_WIDEN(VORN_EXCEPTION_CAPTION) L": " VORN_WIDEN(VORN_EXCEPTION_INTRO) L"\n" + trace);
}

// ---- the task on the event thread ----------------------------------------------

// How long the event thread may take to begin the task: an application whose
// event thread is blocked never begins it.
constexpr std::chrono::seconds kEventThreadStart{5};

// The one report of a run, handed from the VM thread to the event thread.
struct DialogTask {
    enum class Stage { Posted, Running, Done, Abandoned };
    const std::wstring* trace = nullptr;
    Stage stage = Stage::Posted;
    ExceptionChoice choice = ExceptionChoice::NoDialog;
};

// The lock and the condition the VM thread waits on live on the heap and are
// never destroyed: exit() (System.exit on another thread, SIGTERM) runs the
// destructors of static objects while the VM thread may still wait, and
// destroying a condition that is waited on blocks for good.
std::mutex& gTaskLock = *new std::mutex;
std::condition_variable& gTaskChanged = *new std::condition_variable;
DialogTask* gTask = nullptr;  // the task posted and not yet given up, guarded by gTaskLock

// The native run of the task class, on the event thread. A task the VM
// thread has given up waiting for does nothing.
void JNICALL runDialogTask(JNIEnv* env, jobject) {
    DialogTask* task = nullptr;
    {
        std::lock_guard<std::mutex> guard(gTaskLock);
        if (gTask == nullptr || gTask->stage != DialogTask::Stage::Posted) return;
        task = gTask;
        task->stage = DialogTask::Stage::Running;
    }
    ExceptionChoice choice = ExceptionChoice::NoDialog;
    if (env->PushLocalFrame(64) == JNI_OK) {
        choice = showDialog(env, *task->trace);
        env->PopLocalFrame(nullptr);
    }
    env->ExceptionClear();
    {
        std::lock_guard<std::mutex> guard(gTaskLock);
        task->choice = choice;
        task->stage = DialogTask::Stage::Done;
    }
    gTaskChanged.notify_all();
}

// The class file of
//     public final class vorn/ui/DialogTask implements Runnable { public native void run(); }
// without a constructor (instances are made with AllocObject). Version 49:
// no stack maps, read by every runtime the launcher hosts.
const char kTaskClassName[] = "vorn/ui/DialogTask";

std::vector<uint8_t> taskClassFile() {
    std::vector<uint8_t> bytes;
    auto u2 = [&bytes](unsigned value) {
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
    };
    auto utf8 = [&bytes, &u2](const char* text) {
        bytes.push_back(1);  // CONSTANT_Utf8
        u2(static_cast<unsigned>(std::char_traits<char>::length(text)));
        for (const char* c = text; *c; ++c) bytes.push_back(static_cast<uint8_t>(*c));
    };
    auto classRef = [&bytes, &u2](unsigned nameIndex) {
        bytes.push_back(7);  // CONSTANT_Class
        u2(nameIndex);
    };
    for (uint8_t b : {0xCA, 0xFE, 0xBA, 0xBE}) bytes.push_back(b);
    u2(0);                       // minor version
    u2(49);                      // major version
    u2(9);                       // constant pool entries 1 to 8
    utf8(kTaskClassName);        // 1
    classRef(1);                 // 2
    utf8("java/lang/Object");    // 3
    classRef(3);                 // 4
    utf8("java/lang/Runnable");  // 5
    classRef(5);                 // 6
    utf8("run");                 // 7
    utf8("()V");                 // 8
    u2(0x0031);                  // public final super
    u2(2);                       // this class
    u2(4);                       // super class
    u2(1);                       // one interface:
    u2(6);                       //   Runnable
    u2(0);                       // no fields
    u2(1);                       // one method:
    u2(0x0101);                  //   public native
    u2(7);                       //   run
    u2(8);                       //   ()V
    u2(0);                       //   no attributes
    u2(0);                       // no class attributes
    return bytes;
}

// A new task object whose run calls runDialogTask; null (no exception
// pending) when the class cannot be made.
jobject newDialogTask(JNIEnv* env) {
    static std::mutex& defineLock = *new std::mutex;  // never destroyed, as gTaskLock
    static jclass taskClass = nullptr;  // a global reference, kept for the run
    std::lock_guard<std::mutex> guard(defineLock);
    if (taskClass == nullptr) {
        const std::vector<uint8_t> bytes = taskClassFile();
        jclass local = env->DefineClass(kTaskClassName, nullptr, reinterpret_cast<const jbyte*>(bytes.data()),
                                        static_cast<jsize>(bytes.size()));
        JNINativeMethod run = {const_cast<char*>("run"), const_cast<char*>("()V"),
                               reinterpret_cast<void*>(runDialogTask)};
        if (local == nullptr || env->RegisterNatives(local, &run, 1) != JNI_OK) {
            if (env->ExceptionCheck()) env->ExceptionDescribe();
            env->ExceptionClear();
            return nullptr;
        }
        taskClass = static_cast<jclass>(env->NewGlobalRef(local));
        if (taskClass == nullptr) return nullptr;
    }
    jobject task = env->AllocObject(taskClass);
    if (task == nullptr) env->ExceptionClear();
    return task;
}

// Posts the task to the event thread and waits for the user's answer;
// NoDialog when the dialog could not be made or the event thread did not
// begin the task in time (it then never runs it).
ExceptionChoice askOnEventThread(JNIEnv* env, const std::wstring& trace) {
    DialogTask task;
    task.trace = &trace;
    {
        std::lock_guard<std::mutex> guard(gTaskLock);
        gTask = &task;
    }
    bool posted = false;
    jobject runnable = newDialogTask(env);
    jclass queue = runnable != nullptr ? env->FindClass("java/awt/EventQueue") : nullptr;
    jmethodID invokeLater =
        queue != nullptr ? env->GetStaticMethodID(queue, "invokeLater", "(Ljava/lang/Runnable;)V") : nullptr;
    if (invokeLater != nullptr) {
        env->CallStaticVoidMethod(queue, invokeLater, runnable);
        posted = !env->ExceptionCheck();
    }
    if (env->ExceptionCheck()) env->ExceptionDescribe();
    env->ExceptionClear();
    std::unique_lock<std::mutex> lock(gTaskLock);
    if (posted) {
        gTaskChanged.wait_for(lock, kEventThreadStart,
                              [&task] { return task.stage != DialogTask::Stage::Posted; });
    }
    if (task.stage == DialogTask::Stage::Posted) task.stage = DialogTask::Stage::Abandoned;
    // Begun in time: the user may take as long as they like.
    gTaskChanged.wait(lock, [&task] {
        return task.stage == DialogTask::Stage::Done || task.stage == DialogTask::Stage::Abandoned;
    });
    gTask = nullptr;
    return task.choice;
}

}  // namespace

ExceptionChoice askAboutException(JNIEnv* env, const std::wstring& trace) {
    if (displayAvailable(env) && env->PushLocalFrame(64) == JNI_OK) {
        const ExceptionChoice choice = askOnEventThread(env, trace);
        env->PopLocalFrame(nullptr);
        if (choice != ExceptionChoice::NoDialog) return choice;
    }
    env->ExceptionClear();
    reportWithoutDialog(trace);
    return ExceptionChoice::NoDialog;
}
