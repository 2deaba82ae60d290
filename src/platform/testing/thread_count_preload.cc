// Loaded into a program under test (LD_PRELOAD) to count the threads that
// it creates: every pthread_create goes through here to the system's, and
// at exit the count is written, in decimal, to the file that the
// environment variable TALLEVO_THREADS_CREATED names.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<int> created{0};

__attribute__((destructor)) void write_count() {
  const char* path = std::getenv("TALLEVO_THREADS_CREATED");
  if (!path) return;
  if (FILE* out = std::fopen(path, "w")) {
    std::fprintf(out, "%d\n", created.load());
    std::fclose(out);
  }
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto system_create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  ++created;
  return system_create(thread, attr, start, arg);
}
