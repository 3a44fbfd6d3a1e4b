/*
 * Checks which folder DefaultCacheDir picks from XDG_CACHE_HOME and HOME, and that a new Workspace
 * starts with the same one. Each case sets both variables through ScopedEnv, which puts the old
 * values back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include "model/Workspace.h"
#include "support/ScriptedHost.h"

namespace orbelune {
namespace {

// Sets (or unsets) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string at once, since setenv may invalidate the pointer from getenv.
        if (const char* old = std::getenv(name)) old_ = old;
        // An empty string is set as such and only nullopt unsets, so the two cases stay distinct.
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the literals used here do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(CacheDir, FollowsTheUsersXdgCacheFolder) {
    // The user id keeps users who share the temporary folder apart.
    const std::filesystem::path perUser =
        std::filesystem::temp_directory_path() / ("orbelune-" + std::to_string(getuid()));
    struct Case {
        const char* what;
        std::optional<std::string> xdg, home;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"XDG_CACHE_HOME set", "/x/cache", "/home/u", "/x/cache/orbelune"},
        {"XDG_CACHE_HOME set, HOME unset", "/x/cache", std::nullopt, "/x/cache/orbelune"},
        {"XDG_CACHE_HOME unset", std::nullopt, "/home/u", "/home/u/.cache/orbelune"},
        {"XDG_CACHE_HOME empty", "", "/home/u", "/home/u/.cache/orbelune"},
        {"XDG_CACHE_HOME relative", "cache", "/home/u", "/home/u/.cache/orbelune"},
        {"neither set", std::nullopt, std::nullopt, perUser},
        {"HOME empty", std::nullopt, "", perUser},
        {"both relative", "cache", "home", perUser},
    };
    for (const Case& c : cases) {
        const ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        const ScopedEnv home("HOME", c.home);
        EXPECT_EQ(DefaultCacheDir(), c.expected) << c.what;
        ScriptedHost host;
        // Built while the variables are in force, because cacheDir is read right after
        // construction.
        const Workspace ws(host);
        EXPECT_EQ(ws.cacheDir, c.expected) << c.what;
    }
}

}  // namespace
}  // namespace orbelune
