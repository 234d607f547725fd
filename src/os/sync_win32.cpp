// Windows half of the owning handles: kernel events and paging-file backed
// mappings.
#include <windows.h>

#include <utility>

#include "os/sync.h"

namespace os {

// ---- Event -----------------------------------------------------------------
void Event::close() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
}

Event Event::create(bool manualReset, const std::wstring& name) {
    Event event;
    event.handle_ =
        CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, name.empty() ? nullptr : name.c_str());
    return event;
}

Event Event::open(const std::wstring& name) {
    Event event;
    event.handle_ = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, name.c_str());
    return event;
}

void Event::set() {
    if (handle_ != nullptr) SetEvent(handle_);
}

void Event::reset() {
    if (handle_ != nullptr) ResetEvent(handle_);
}

bool Event::wait(uint32_t milliseconds) {
    if (handle_ == nullptr) return false;
    return WaitForSingleObject(handle_, milliseconds == kWaitForever ? INFINITE : milliseconds) ==
           WAIT_OBJECT_0;
}

// ---- SharedMemory ----------------------------------------------------------
void SharedMemory::close() {
    if (view_ != nullptr) UnmapViewOfFile(view_);
    if (mapping_ != nullptr) CloseHandle(mapping_);
    view_ = nullptr;
    mapping_ = nullptr;
    size_ = 0;
}

SharedMemory SharedMemory::createOrOpen(const std::wstring& name, size_t size, bool& existed) {
    SharedMemory memory;
    existed = false;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(size), name.c_str());
    if (mapping == nullptr) return memory;
    existed = GetLastError() == ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
    if (view == nullptr) {
        CloseHandle(mapping);
        return memory;
    }
    memory.mapping_ = mapping;
    memory.view_ = view;
    memory.size_ = size;
    memory.created_ = !existed;
    return memory;
}

}  // namespace os
