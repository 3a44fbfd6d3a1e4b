#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <exception>
#include <filesystem>
#include <iostream>

#include "app/MainWindow.h"
#include "app/QtHost.h"
#include "app/Splash.h"
#include "app/core/MainForm.h"
#include "app/core/Shutdown.h"
#include "model/Messages.h"
#include "sources/SourceError.h"

using namespace orbelune;

namespace {

// An error that a handler lets through is shown in a message box, and the event loop
// goes on: the window's default error display.
class OrbeLuneApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const SourceError& e) {
            if (!e.told()) QMessageBox::critical(activeWindow(), ApplicationTitle, QString::fromStdString(e.what()));
        } catch (const std::exception& e) {
            QMessageBox::critical(activeWindow(), ApplicationTitle, QString::fromStdString(e.what()));
        } catch (...) {
            QMessageBox::critical(activeWindow(), ApplicationTitle, QStringLiteral("Unknown error"));
        }
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    OrbeLuneApplication app(argc, argv);
    // Number texts of the settings and project files always use '.'.
    std::setlocale(LC_NUMERIC, "C");

    auto* splash = new qt::SplashForm;
    QCoreApplication::processEvents();
    splash->show();
    splash->repaint();
    splash->FadeIn();

    QApplication::setApplicationName(ApplicationTitle);
    qt::QtHost host;
    Workspace ws(host);
    qt::MainWindow window(ws);
    host.SetWindow(&window);

    StartupOptions options;
    for (int i = 1; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    options.currentDir = std::filesystem::current_path();
    options.exePath = QCoreApplication::applicationFilePath().toStdString();
    // A script named on the command line of a machine without a display runs with no one
    // to answer, and the program ends with its outcome.
    const bool unattended = NamesCommandLineScript(options.arguments) && qt::PlatformWithoutDisplay();
    host.SetUnattended(unattended);
    MainForm mf(ws, window, options);
    window.SetMainForm(&mf);
    try {
        FormCreate(mf);
    } catch (const std::exception& e) {
        // A failing step ends start-up there; the window still opens.
        if (unattended) {
            std::cerr << e.what() << std::endl;
            FormDestroy(mf);
            return 2;
        }
        QMessageBox::critical(&window, ApplicationTitle, QString::fromStdString(e.what()));
    }
    if (unattended) {
        const int status = CommandLineScriptStatus(mf, std::cerr);
        FormDestroy(mf);
        return status;
    }
    if (!window.isVisible()) window.show();
    splash->FreeWhenFaded();

    const int rc = app.exec();
    FormDestroy(mf);
    return rc;
}
