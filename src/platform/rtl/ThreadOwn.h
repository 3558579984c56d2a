// Per-thread objects with a destructor.
//
// `ThreadOwn<T, Tag>()` is the calling thread's own T: made (value-initialised)
// on the thread's first call, the same object on every later call, destroyed
// when the thread ends. Tag tells apart two objects of one type (any type,
// usually a local struct of the caller).
//
// Why not a plain `thread_local T`: the Windows build's C++ runtime keeps
// thread-local variables in emulated storage, and when a thread ends it frees
// that storage before it runs the destructors of the objects it held. The
// destructor of a `thread_local` object with one then works on freed memory:
// reading pointers from a block the heap has taken back and freeing them,
// which corrupted the heap of a host whose worker threads had converted.
// There the variable is only a plain pointer, which that storage holds
// safely, and the object lives on the heap; its destruction at thread exit is
// registered with the runtime on the object itself, the same registration a
// `thread_local` object gets, so it runs at the same moment on live memory.
// Elsewhere a `thread_local` object is exactly that.
#pragma once

#ifdef _WIN32
#include <cxxabi.h>

#include <memory>
#include <new>
#endif

namespace rtl {

template <class T, class Tag = T>
T& ThreadOwn() {
#ifdef _WIN32
  thread_local T* own = nullptr;
  if (!own) {
    std::unique_ptr<T> made(new T());
    // No module handle, as the compiler passes for its own thread-local objects here.
    // A call made later in the thread's exit (by another object's destructor)
    // finds no object and makes a new one instead of using the destroyed one.
    auto destroy = [](void* aObject) {
      own = nullptr;
      delete static_cast<T*>(aObject);
    };
    if (__cxxabiv1::__cxa_thread_atexit(destroy, made.get(), nullptr) != 0) throw std::bad_alloc();
    own = made.release();
  }
  return *own;
#else
  thread_local T own{};
  return own;
#endif
}

}  // namespace rtl
