/*
 * Wraps dlopen, dlsym and dlclose around one owned handle, which is null while nothing is loaded.
 * Moving hands the handle over and nulls the source, so two objects never close the same one;
 * failures come back as text in error, cleared at the start of each call.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace orbelune {

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        // Releases the library held so far before its handle is overwritten; addresses taken from
        // it must not be used afterwards.
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::Open(const std::filesystem::path& absolutePath, std::string& error) {
    DynamicLibrary lib;
    error.clear();
    if (!absolutePath.is_absolute()) {
        error = absolutePath.string() + ": not an absolute path";
        return lib;
    }
    // Drops any earlier message, so the dlerror below reports this load alone.
    dlerror();
    lib.handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib.handle_) {
        const char* e = dlerror();
        error = e ? e : absolutePath.string() + ": cannot be loaded";
    }
    return lib;
}

void* DynamicLibrary::Symbol(const char* name, std::string& error) const {
    error.clear();
    if (!handle_) {
        error = "no library loaded";
        return nullptr;
    }
    dlerror();
    void* p = dlsym(handle_, name);
    if (!p) {
        const char* e = dlerror();
        error = e ? e : std::string("undefined symbol: ") + name;
    }
    return p;
}

void DynamicLibrary::Close() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

}  // namespace orbelune
