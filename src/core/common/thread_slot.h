#pragma once

// thread_slot<T>(): this thread's own T, made on first use and destroyed when the thread ends.
//
// On Windows (MinGW-w64) a thread_local object with a destructor cannot be trusted: its storage
// (emulated TLS) and its destructor are both thread-end hooks of the threads library, run in no
// set order, so the destructor may read storage already freed and crash the program as the
// thread ends. There the object lives on the heap and the hook that destroys it receives the
// pointer itself.

#ifdef _WIN32
#include <pthread.h>
#endif

namespace lumora {

template <typename T>
T& thread_slot() {
#ifdef _WIN32
    static const pthread_key_t key = [] {
        pthread_key_t made{};
        pthread_key_create(&made, [](void* value) { delete static_cast<T*>(value); });
        return made;
    }();
    void* value = pthread_getspecific(key);
    if (value == nullptr) {
        value = new T();
        pthread_setspecific(key, value);
    }
    return *static_cast<T*>(value);
#else
    thread_local T slot;
    return slot;
#endif
}

}  // namespace lumora
