// Owning handles for events and named shared memory. Each type is
// move-only and closes what it holds (threads: os::Thread in handles.h). Windows: sync_win32.cpp, Linux:
// sync_posix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace os {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// An event: manual reset (stays signalled once set) or auto reset (lets one
// waiter through per set). Named events are shared between the processes of
// one session; Linux has unnamed events only.
class Event {
public:
    Event() = default;
    ~Event();
    Event(Event&& other) noexcept;
    Event& operator=(Event&& other) noexcept;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // A new event, not signalled; an empty object when it cannot be made.
    static Event create(bool manualReset, const std::wstring& name = std::wstring());
    // An existing named event; empty when there is none (Linux: always empty).
    static Event open(const std::wstring& name);

    explicit operator bool() const { return handle_ != nullptr; }
    void set();
    void reset();
    // True when the event was signalled within the time.
    bool wait(uint32_t milliseconds = kWaitForever);
    void* nativeHandle() const { return handle_; }

private:
    void close();
    void* handle_ = nullptr;
};

// A named block of memory shared between processes, mapped for reading and
// writing. A newly created block is all zero.
class SharedMemory {
public:
    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block, or opens it when it exists already (existed tells
    // which). An empty object when neither works.
    static SharedMemory createOrOpen(const std::wstring& name, size_t size, bool& existed);

    explicit operator bool() const { return view_ != nullptr; }
    uint8_t* data() const { return static_cast<uint8_t*>(view_); }
    size_t size() const { return size_; }

private:
    void close();
    void* mapping_ = nullptr;
    void* view_ = nullptr;
    size_t size_ = 0;
    bool created_ = false;
    std::string name_;  // Linux: the name to remove again
};

}  // namespace os
