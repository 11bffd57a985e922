/*
 * Opens libasound with dlopen and fills a table of function pointers from it, once per process. A
 * single mutex covers both the file name and the finished table, so concurrent first callers get
 * the same one.
 */
#include "alsa/AlsaLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace tamblo::detail {
namespace {

std::mutex loadMutex;
const char* fileName = "libasound.so.2";
const AlsaLibrary* loaded = nullptr;

// libasound writes its own error lines on standard error; the device says
// what failed in the library's own words instead.
void quiet(const char*, int, const char*, int, const char*, ...) {}

std::string dlerrorText() {
  const char* text = ::dlerror();
  return text ? text : "unknown error";
}

}  // namespace

// Stores the pointer, not a copy, so the text must stay valid for later loads. After a successful
// load() it has no effect.
void AlsaLibrary::setFileName(const char* name) {
  std::lock_guard<std::mutex> lock(loadMutex);
  fileName = name;
}

// A failure is not remembered: the next call tries dlopen again.
const AlsaLibrary* AlsaLibrary::load(std::string& reason) {
  std::lock_guard<std::mutex> lock(loadMutex);
  if (loaded) return loaded;
  void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    reason = "cannot load the ALSA library: " + dlerrorText();
    return nullptr;
  }
  auto* library = new AlsaLibrary;  // kept: the device may use it until the end
// Runs for each name in the list; the first symbol not found frees the table and the handle and
// ends load() with nullptr.
#define TAMBLO_ALSA_RESOLVE(name)                                                    \
  library->name = reinterpret_cast<decltype(library->name)>(::dlsym(handle, #name)); \
  if (!library->name) {                                                              \
    reason = std::string("the ALSA library has no ") + #name;                        \
    delete library;                                                                  \
    ::dlclose(handle);                                                               \
    return nullptr;                                                                  \
  }
  TAMBLO_ALSA_FUNCTIONS(TAMBLO_ALSA_RESOLVE)
#undef TAMBLO_ALSA_RESOLVE
  library->snd_lib_error_set_handler(quiet);
  // Set only once every pointer is resolved, so a partly filled table is never handed out.
  loaded = library;
  return loaded;
}

}  // namespace tamblo::detail
