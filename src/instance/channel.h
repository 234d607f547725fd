// The single-instance channel. When the settings ask for it, one process of
// an executable (the first instance) runs the Java application; every later
// launch of the same executable hands its arguments to it, which passes them
// to the main class's secondaryMain (secondary.cpp), and ends with the answer.
//
// The argument text and the names are portable (channel.cpp); the channel
// itself is a platform half: a named shared block, a registered thread
// message and events on Windows (channel_win32.cpp), a Unix domain socket
// in a folder of the user's own on Linux (channel_posix.cpp).
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using StringList = std::vector<std::wstring>;

// ---- the argument text -------------------------------------------------------
// The shared block: receiverThreadId, firstProcessId and handOffMessage (4
// bytes each, little-endian), then the argument text: each argument's UTF-16LE
// units and one zero unit, the list ended by one more zero unit.
constexpr size_t kChannelBlockSize = 2092;
constexpr size_t kArgumentTextOffset = 12;
constexpr size_t kArgumentTextLimit = 1040;  // bytes a writer may use
constexpr size_t kArgumentTextEnd = 2090;    // a reader stops before this offset

// Writes the list into a block of kChannelBlockSize bytes; false, and nothing
// written, when it needs more than kArgumentTextLimit bytes.
bool encodeArgumentText(const StringList& arguments, uint8_t* block);
// The list a block carries. An empty list arrives as one empty string;
// empty arguments at the end are lost.
StringList decodeArgumentText(const uint8_t* block);

// ---- names -------------------------------------------------------------------
// Longest channel name used as it is: the event and mutex names add 8
// characters and the registered message shares the 255-character limit of
// atom names.
constexpr size_t kMaxChannelName = 247;
// 16 hexadecimal digits of a 64-bit FNV-1a hash of the path's UTF-16 units.
std::wstring pathHash(const std::wstring& path);
// The channel name of an executable path: every backslash an underscore;
// a name longer than kMaxChannelName becomes "vorn_" and the path's hash.
std::wstring channelName(const std::wstring& modulePath);

// ---- the channel ---------------------------------------------------------------
// What a hand-over needs to know of the application.
struct HandOffTarget {
    std::wstring mainClass;     // slash form
    bool stayAttached = false;  // set when the first instance is ready
};

struct ChannelState;  // the platform half's objects

struct InstanceChannel {
    bool singleInstance = false;  // the channel is in use for this run
    bool firstInstance = false;   // this process created it
    std::unique_ptr<ChannelState> state;

    InstanceChannel();
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;
};

// Init, after the settings: opens the channel of the executable at
// modulePath when wanted. A second launch hands its arguments over here.
// False only when a second launch failed to hand over.
bool openInstanceChannel(InstanceChannel& channel, bool wanted, const std::wstring& modulePath,
                         const StringList& arguments, const HandOffTarget& target);
// A second launch: the answer of the first instance, its exit code.
// refused: the running application takes no further launches (it has no
// secondaryMain); this launch tells its user so.
int32_t waitForReply(InstanceChannel& channel, bool& refused);
// The main invocation, right before main: secondaryMain may now be called in
// vm. stayAttached: hand-over threads stay attached, as the VM thread does
// with IBM's VM.
void signalInstanceReady(InstanceChannel& channel, JavaVM* vm, bool stayAttached);
// The destructor, after the VM is destroyed. exitCode: the run's result,
// which Linux sends to launches still waiting.
void closeInstanceChannel(InstanceChannel& channel, int32_t exitCode);
// The VM's exit hook: the process is about to end with code.
void instanceProcessExiting(int32_t code);

// Linux: the folder of the channel's socket and lock file,
// $XDG_RUNTIME_DIR/vorn or else /tmp/vorn-<uid>, created with mode 0700;
// empty when it is not the user's own.
std::string channelFolder();
// Its checks are os::isPrivateFolder and os::makePrivateFolder.
// Linux: the messages on a connection. A request is one block of
// kChannelBlockSize bytes with the argument text; the answer is a 32-bit
// value, little-endian, and for a launch the application refuses one more
// byte (1) before the connection ends.
// False when the list does not fit (nothing is sent) or the peer went away.
bool sendRequest(int fd, const StringList& arguments);
// False when the connection ends or fails before a whole block arrived.
bool readRequest(int fd, StringList& arguments);
void sendAnswer(int fd, int32_t value, bool refused = false);
// 255 when the connection ends or fails before four bytes arrived; refused
// (when given) tells whether the refusal byte followed.
int32_t readAnswer(int fd, bool* refused = nullptr);

// ---- the hand-over (secondary.cpp) ---------------------------------------------
// Sends the answer to the waiting launch; called at most once. refused:
// the application takes no further launches (the launch tells its user).
using ReplyFunction = void (*)(void* context, int32_t value, bool refused);
// Told once, before any answer, whether the launch is taken (the
// application runs) or given back (the VM is gone or has begun to end).
using TakeFunction = void (*)(void* context, bool taken);
// One later launch, once the first instance is ready: attaches to vm, calls
// secondaryMain with the arguments and replies as the variant found says;
// an int variant that throws answers -1.
void runSecondaryLaunch(JavaVM* vm, const HandOffTarget& target, const StringList& arguments,
                        ReplyFunction reply, void* context, TakeFunction take = nullptr);
