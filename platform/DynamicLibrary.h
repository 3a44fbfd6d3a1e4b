#pragma once
// A shared library loaded by absolute path (never searched for in the working folder or
// the library path), with its exported symbols. Released when the object goes.
#include <filesystem>
#include <string>

namespace orbelune {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library; a relative path is refused. On failure the result is not loaded
    // and error holds the system's message.
    static DynamicLibrary Open(const std::filesystem::path& absolutePath, std::string& error);

    bool IsLoaded() const { return handle_ != nullptr; }
    // The address of an exported symbol, or nullptr with the system's message in error.
    void* Symbol(const char* name, std::string& error) const;
    void Close();

private:
    void* handle_ = nullptr;
};

}  // namespace orbelune
