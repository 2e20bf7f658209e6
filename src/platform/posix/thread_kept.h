// POSIX calls only (standard library).
//
// CThreadKept<T>: a thread's own reusable object (a buffer, a memo) that knows when the exit of
// its thread has destroyed it. Exports may be called on a thread after its thread-local objects
// are gone (from another library's destructor at exit); such a call must then go without the
// object, not write into freed memory:
//   thread_local CThreadKept<std::string> t_buffer;
//   std::string local;
//   std::string& buffer = t_buffer.Usable() ? t_buffer.value : local;
#pragma once

namespace kavro::platform::posix {

template <typename T>
struct CThreadKept {
    T value{};
    bool bGone = false;

    bool Usable() const { return !bGone; }
    // The flag outlives the value: the thread's storage stays until the thread is gone.
    ~CThreadKept() { bGone = true; }
};

}  // namespace kavro::platform::posix
