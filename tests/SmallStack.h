// Runs a piece of a test on a thread with a small stack, as hosts that convert
// on worker threads do. std::thread cannot choose its stack size, so the thread
// is made with pthread attributes. A stack overflow ends the test program with
// a signal: the test fails loudly instead of passing by chance.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>

namespace testing_stack {

// Sanitizer builds put redzones around every frame and need several times
// the stack; the sizes the tests name are those of a plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kScale = 4;
#else
constexpr std::size_t kScale = 1;
#endif
#else
constexpr std::size_t kScale = 1;
#endif

// Runs aBody on a new thread whose stack is aBytes (scaled in sanitizer
// builds) and waits for it; an exception of aBody is rethrown here.
inline void RunWithStack(std::size_t aBytes, const std::function<void()>& aBody) {
  struct TJob {
    const std::function<void()>* Body;
    std::exception_ptr Error;
  } job{&aBody, nullptr};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, aBytes * kScale);
  pthread_t thread;
  auto run = [](void* aJob) -> void* {
    auto* j = static_cast<TJob*>(aJob);
    try {
      (*j->Body)();
    } catch (...) {
      j->Error = std::current_exception();
    }
    return nullptr;
  };
  const int rc = pthread_create(&thread, &attr, run, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("pthread_create failed");
  pthread_join(thread, nullptr);
  if (job.Error) std::rethrow_exception(job.Error);
}

}  // namespace testing_stack
