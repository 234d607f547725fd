#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "os/os.h"
#include "ui/exception_dialog.h"
#include "ui/exception_dialog_texts.h"

// Linux: the dialog is made with Swing in the running VM, through plain JNI
// calls on the calling thread (a modal dialog blocks it until closed; the
// AWT event thread does the rest). Without a display, or when any step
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

void reportOnStandardError(const std::wstring& trace) {
    std::string text = VORN_EXCEPTION_CAPTION ": " VORN_EXCEPTION_INTRO "\n" + os::toUtf8(trace);
    if (text.back() != '\n') text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

ExceptionChoice askAboutException(JNIEnv* env, const std::wstring& trace) {
    if (displayAvailable(env) && env->PushLocalFrame(64) == JNI_OK) {
        const ExceptionChoice choice = showDialog(env, trace);
        env->PopLocalFrame(nullptr);
        if (choice != ExceptionChoice::NoDialog) return choice;
    }
    env->ExceptionClear();
    reportOnStandardError(trace);
    return ExceptionChoice::NoDialog;
}
