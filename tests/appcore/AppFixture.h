#pragma once
// A headless main window in a temporary working folder with its own settings folder.
#include <memory>
#include <string>
#include <vector>

#include "app/core/MainForm.h"
#include "support/ScriptedHost.h"
#include "support/TestSupport.h"

namespace orbelune::test {

struct App {
    ScriptedHost host;
    HeadlessShell shell;
    std::unique_ptr<Workspace> ws;
    std::unique_ptr<MainForm> mf;

    App(const std::filesystem::path& work, const std::filesystem::path& config, std::vector<std::string> args = {},
        const std::filesystem::path& exe = {}) {
        ws = std::make_unique<Workspace>(host);
        ws->cacheDir = work / "cache";   // scratch files stay in the test's folder
        StartupOptions o;
        o.arguments = std::move(args);
        o.currentDir = work;
        o.exePath = exe.empty() ? work / "bin" / "orbelune" : exe;
        o.configDir = config;
        mf = std::make_unique<MainForm>(*ws, shell, o);
    }
    form::Form& form() { return ws->form; }   // the stored values address controls by name
    controls::Ui& ui() { return ws->ui; }
};

}  // namespace orbelune::test
