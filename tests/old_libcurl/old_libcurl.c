// An older libcurl, played by today's: the tests name this library through
// VANTLE_LIBCURL, and it answers as the version in VANTLE_TEST_CURL_VERSION
// (default 7.61.0, RHEL 8's) would. It forwards every call to the system's
// libcurl, opened privately, except that:
//   - functions that came later are missing (curl_multi_poll, 7.66;
//     curl_multi_wakeup, 7.68): the program cannot find them;
//   - options and information that came later answer CURLE_UNKNOWN_OPTION;
//   - curl_version_info reports the older version.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Puts functions with libcurl's own names in front of the system library. When this library loads,
// start opens the system's copy, fills `real` through bindTo and settles `version`; the exported
// functions then call through `real` without checking it. The option and information calls first
// compare `version` with the tables of later additions and refuse what is too new. Handles, lists
// and messages pass through unwrapped, so they are the system library's own objects.
static struct {
  void* library;
  CURLcode (*global_init)(long);
  curl_version_info_data* (*version_info)(CURLversion);
  CURL* (*easy_init)(void);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLcode (*easy_pause)(CURL*, int);
  struct curl_slist* (*slist_append)(struct curl_slist*, const char*);
  void (*slist_free_all)(struct curl_slist*);
  CURLM* (*multi_init)(void);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_wait)(CURLM*, struct curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_cleanup)(CURLM*);
} real;

static unsigned version;  // 0xXXYYZZ, as curl_version_info's version_num
// One static record, filled afresh by each curl_version_info call, so a caller holding the pointer
// sees the latest contents.
static curl_version_info_data info;
// Static because info.version keeps pointing here after the call returns.
static char versionText[32];

// `slot` is the address of a function pointer in `real`, passed as void*, so the compiler can't
// check that name and signature match. A missing symbol aborts the process, which is why no entry
// of `real` is null once start has finished.
static void bindTo(void* slot, const char* name) {
  void* symbol = dlsym(real.library, name);
  if (symbol == NULL) {
    fprintf(stderr, "old_libcurl: the system libcurl has no %s\n", name);
    abort();
  }
  // Copying the bytes avoids a cast from object pointer to function pointer, which ISO C leaves
  // undefined; it relies on both having the same size.
  memcpy(slot, &symbol, sizeof symbol);
}

__attribute__((constructor)) static void start(void) {
  // RTLD_LOCAL keeps the system library's symbols out of the global scope, where they would share
  // names with the functions below. The handle is never closed, since `real` points into the
  // library.
  real.library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (real.library == NULL) {
    fprintf(stderr, "old_libcurl: %s\n", dlerror());
    abort();
  }
  bindTo(&real.global_init, "curl_global_init");
  bindTo(&real.version_info, "curl_version_info");
  bindTo(&real.easy_init, "curl_easy_init");
  bindTo(&real.easy_setopt, "curl_easy_setopt");
  bindTo(&real.easy_getinfo, "curl_easy_getinfo");
  bindTo(&real.easy_cleanup, "curl_easy_cleanup");
  bindTo(&real.easy_strerror, "curl_easy_strerror");
  bindTo(&real.easy_pause, "curl_easy_pause");
  bindTo(&real.slist_append, "curl_slist_append");
  bindTo(&real.slist_free_all, "curl_slist_free_all");
  bindTo(&real.multi_init, "curl_multi_init");
  bindTo(&real.multi_setopt, "curl_multi_setopt");
  bindTo(&real.multi_add_handle, "curl_multi_add_handle");
  bindTo(&real.multi_remove_handle, "curl_multi_remove_handle");
  bindTo(&real.multi_perform, "curl_multi_perform");
  bindTo(&real.multi_wait, "curl_multi_wait");
  bindTo(&real.multi_info_read, "curl_multi_info_read");
  bindTo(&real.multi_cleanup, "curl_multi_cleanup");

  const char* wanted = getenv("VANTLE_TEST_CURL_VERSION");
  unsigned major = 7, minor = 61, patch = 0;
  // Numbers are filled from the left and the rest keep their defaults: "7.70" gives 7.70.0, and a
  // text that doesn't start with a number leaves 7.61.0.
  if (wanted != NULL) sscanf(wanted, "%u.%u.%u", &major, &minor, &patch);
  // One byte for each part: 7.61.0 becomes 0x073d00. Minor and patch must stay below 256, or they
  // would spill into the part above and upset the comparisons with `since`.
  version = major << 16 | minor << 8 | patch;
  snprintf(versionText, sizeof versionText, "%u.%u.%u", major, minor, patch);
}

// When each option or information this program may ask for came.
static const struct {
  int id;
  // First version that knows the option, packed like `version`: 0x073e00 is 7.62.0, so 7.61.0
  // refuses it and 7.62.0 itself accepts it.
  unsigned since;
} later[] = {
    {CURLOPT_PROTOCOLS_STR, 0x075500},       {CURLOPT_REDIR_PROTOCOLS_STR, 0x075500},
    {CURLOPT_PREREQFUNCTION, 0x075000},      {CURLOPT_PREREQDATA, 0x075000},
    {CURLOPT_MAXLIFETIME_CONN, 0x075000},    {CURLOPT_MAXAGE_CONN, 0x074100},
    {CURLOPT_CA_CACHE_TIMEOUT, 0x075700},    {CURLOPT_UPLOAD_BUFFERSIZE, 0x073e00},
    {CURLOPT_HTTP09_ALLOWED, 0x074000},      {CURLOPT_SSL_EC_CURVES, 0x074900},
    {CURLOPT_DOH_URL, 0x073e00},             {CURLOPT_AWS_SIGV4, 0x074b00},
};
// Kept apart from `later` because CURLINFO and CURLoption are separate enumerations; an id has a
// meaning only within its own.
static const struct {
  int id;
  unsigned since;
} laterInfo[] = {
    {CURLINFO_CAPATH, 0x075400},
    {CURLINFO_CAINFO, 0x075400},
    {CURLINFO_REFERER, 0x074c00},
    {CURLINFO_RETRY_AFTER, 0x074200},
    {CURLINFO_EFFECTIVE_METHOD, 0x074800},
    {CURLINFO_PROXY_ERROR, 0x074900},
};
static const struct {
  int id;
  unsigned since;
} laterMulti[] = {{CURLMOPT_MAX_CONCURRENT_STREAMS, 0x074300}};

// Returns from the function that uses it, so that function must return CURLcode and use it before
// va_start, or va_end would be skipped. The table must be a real array for sizeof to count its
// entries. An id not listed passes through, so a newer option has to be added to be refused.
#define KNOWN(table, option)                                                                \
  for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)                               \
    if (table[i].id == (int)(option) && version < table[i].since) return CURLE_UNKNOWN_OPTION;

CURLcode curl_global_init(long flags) { return real.global_init(flags); }

curl_version_info_data* curl_version_info(CURLversion age) {
  // Copies the record so that the system library's own stays unchanged. Fields other than the two
  // set below, such as the features and protocols, still describe the installed library.
  info = *real.version_info(age);
  info.version = versionText;
  info.version_num = version;
  return &info;
}

CURL* curl_easy_init(void) { return real.easy_init(); }
void curl_easy_cleanup(CURL* h) { real.easy_cleanup(h); }
const char* curl_easy_strerror(CURLcode code) { return real.easy_strerror(code); }
CURLcode curl_easy_pause(CURL* h, int mask) { return real.easy_pause(h, mask); }

CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) {
  KNOWN(later, option)
  va_list args;
  va_start(args, option);
  CURLcode result;
  // The argument's type has to be worked out from the option's number, since a variadic argument
  // can't be forwarded as it is. Plain numbers lie below 10000 and are longs: CURLOPT_TIMEOUT is
  // 13.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real.easy_setopt(h, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    // curl_off_t can be wider than long, so reading these as long could lose part of the value.
    result = real.easy_setopt(h, option, va_arg(args, curl_off_t));
  } else {
    // Object pointers (CURLOPT_URL, 10002), callbacks (CURLOPT_WRITEFUNCTION, 20011) and blobs
    // from 40000 up all travel as one pointer.
    result = real.easy_setopt(h, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode curl_easy_getinfo(CURL* h, CURLINFO what, ...) {
  KNOWN(laterInfo, what)
  va_list args;
  va_start(args, what);
  // Whatever the kind of information, the caller passes a pointer to where the result goes, so one
  // type serves for all.
  CURLcode result = real.easy_getinfo(h, what, va_arg(args, void*));
  va_end(args);
  return result;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  return real.slist_append(list, text);
}
void curl_slist_free_all(struct curl_slist* list) { real.slist_free_all(list); }

CURLM* curl_multi_init(void) { return real.multi_init(); }

CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  // Written out instead of using KNOWN because a multi call must answer with a CURLMcode.
  for (size_t i = 0; i < sizeof laterMulti / sizeof laterMulti[0]; ++i)
    if (laterMulti[i].id == (int)option && version < laterMulti[i].since) return CURLM_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  CURLMcode result;
  // The same number ranges as in curl_easy_setopt, but without a separate case for blobs:
  // everything from CURLOPTTYPE_OFF_T up is read as curl_off_t.
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = real.multi_setopt(m, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T) {
    result = real.multi_setopt(m, option, va_arg(args, curl_off_t));
  } else {
    result = real.multi_setopt(m, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) { return real.multi_add_handle(m, h); }
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) { return real.multi_remove_handle(m, h); }
CURLMcode curl_multi_perform(CURLM* m, int* running) { return real.multi_perform(m, running); }
CURLMcode curl_multi_wait(CURLM* m, struct curl_waitfd* extra, unsigned int count, int ms,
                          int* ready) {
  return real.multi_wait(m, extra, count, ms, ready);
}
CURLMsg* curl_multi_info_read(CURLM* m, int* left) { return real.multi_info_read(m, left); }
CURLMcode curl_multi_cleanup(CURLM* m) { return real.multi_cleanup(m); }
