// Lets a program built against a new glibc run on glibc 2.28 and later.
//
// The Release link (cmake/glibc-compat.cmake) adds this file. Each symbol
// that a newer glibc gave a new version, or that did not exist in 2.28, is
// answered here in one of two ways:
//   - bound to its oldest version: the link wraps every reference
//     (-Wl,--wrap=NAME, which reaches the references inside the static C++
//     runtime too) to __wrap_NAME, which calls NAME@BASE through .symver;
//   - defined here on older calls, when the old glibc had no symbol of that
//     name at all (the stat family was an inline wrapper before 2.33).
// Nothing here changes what the program does on a new glibc.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define BASE_VERSION "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define BASE_VERSION "GLIBC_2.17"
#else
#error "no oldest glibc version known for this architecture"
#endif

#define OLDEST(name) __asm__(".symver " #name "_oldest, " #name "@" BASE_VERSION)

// --- Start: glibc before 2.34 runs the program's constructors only through
// the init function the start files pass, and Debian 12's pass none. Every
// glibc calls a non-null init instead of running them itself.
typedef int (*mainFunction)(int, char**, char**);
typedef void (*initFunction)(int, char**, char**);
int __libc_start_main_oldest(mainFunction, int, char**, initFunction, void (*)(void),
                             void (*)(void), void*);
OLDEST(__libc_start_main);

extern initFunction __init_array_start[] __attribute__((visibility("hidden")));
extern initFunction __init_array_end[] __attribute__((visibility("hidden")));
extern void _init(void);

static void runConstructors(int argc, char** argv, char** envp) {
  // The loader already ran the pre-init array; what it leaves to the start
  // is _init and the init array, in that order.
  _init();
  for (initFunction* f = __init_array_start; f != __init_array_end; ++f) (*f)(argc, argv, envp);
}

int __wrap___libc_start_main(mainFunction main, int argc, char** argv, initFunction init,
                             void (*fini)(void), void (*rtldFini)(void), void* stackEnd) {
  (void)init;
  (void)fini;  // the loader runs the fini array
  return __libc_start_main_oldest(main, argc, argv, runConstructors, NULL, rtldFini, stackEnd);
}

// --- Threads and the loader: libpthread and libdl before 2.34.
#define WRAP(ret, name, params, args) \
  ret name##_oldest params;           \
  OLDEST(name);                       \
  ret __wrap_##name params { return name##_oldest args; }

WRAP(int, pthread_create, (pthread_t * t, const pthread_attr_t* a, void* (*f)(void*), void* arg),
     (t, a, f, arg))
WRAP(int, pthread_detach, (pthread_t t), (t))
WRAP(int, pthread_join, (pthread_t t, void** r), (t, r))
WRAP(int, pthread_once, (pthread_once_t * o, void (*f)(void)), (o, f))
WRAP(int, pthread_key_create, (pthread_key_t * k, void (*d)(void*)), (k, d))
WRAP(int, __pthread_key_create, (pthread_key_t * k, void (*d)(void*)), (k, d))
WRAP(int, pthread_key_delete, (pthread_key_t k), (k))
WRAP(void*, pthread_getspecific, (pthread_key_t k), (k))
WRAP(int, pthread_setspecific, (pthread_key_t k, const void* v), (k, v))
WRAP(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
WRAP(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
WRAP(int, pthread_rwlock_unlock, (pthread_rwlock_t * l), (l))
WRAP(void*, dlopen, (const char* file, int mode), (file, mode))
WRAP(void*, dlsym, (void* handle, const char* name), (handle, name))

// --- Calls that had no symbol of their own before 2.33: raw system calls,
// whose structure is glibc's struct stat on both architectures.
int stat(const char* restrict path, struct stat* restrict buf) {
  return (int)syscall(SYS_newfstatat, AT_FDCWD, path, buf, 0);
}
int lstat(const char* restrict path, struct stat* restrict buf) {
  return (int)syscall(SYS_newfstatat, AT_FDCWD, path, buf, AT_SYMLINK_NOFOLLOW);
}
int fstatat(int dir, const char* restrict path, struct stat* restrict buf, int flags) {
  return (int)syscall(SYS_newfstatat, dir, path, buf, flags);
}
int fstat(int fd, struct stat* buf) { return (int)syscall(SYS_fstat, fd, buf); }
int fstat64(int fd, struct stat64* buf) { return (int)syscall(SYS_fstat, fd, buf); }

// --- The C++ runtime reads this to skip atomics in a program with one
// thread; 0 keeps them always, which is correct for any program.
char __libc_single_threaded = 0;

// --- random_device's source since 2.36; getentropy is in 2.25.
uint32_t arc4random(void) {
  uint32_t value;
  if (getentropy(&value, sizeof value) != 0) abort();
  return value;
}

// --- The static unwinder's lookup since 2.35, on dl_iterate_phdr. Only
// exceptions use it, and they are rare: a walk of the loaded objects is fine.
struct findRequest {
  uintptr_t pc;
  struct dl_find_object* result;
};

static int findObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct findRequest* request = data;
  uintptr_t start = UINTPTR_MAX, end = 0;
  const void* ehFrame = NULL;
  int contains = 0;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* p = &info->dlpi_phdr[i];
    uintptr_t from = info->dlpi_addr + p->p_vaddr;
    if (p->p_type == PT_LOAD) {
      if (from < start) start = from;
      if (from + p->p_memsz > end) end = from + p->p_memsz;
      if (request->pc >= from && request->pc < from + p->p_memsz) contains = 1;
    } else if (p->p_type == PT_GNU_EH_FRAME) {
      ehFrame = (const void*)from;
    }
  }
  if (!contains) return 0;
  request->result->dlfo_flags = 0;
  request->result->dlfo_map_start = (void*)start;
  request->result->dlfo_map_end = (void*)end;
  request->result->dlfo_link_map = NULL;
  request->result->dlfo_eh_frame = (void*)ehFrame;
  return 1;
}

int _dl_find_object(void* pc, struct dl_find_object* result) {
  struct findRequest request = {(uintptr_t)pc, result};
  return dl_iterate_phdr(findObject, &request) ? 0 : -1;
}
