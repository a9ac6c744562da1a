// lumidex: the viewer. With no argument it shows the book carried by its own executable;
// `lumidex BOOK` opens another book file. For tests and headless runs: LUMIDEX_SCREENSHOT=FILE
// saves the window as a PNG once the first page has loaded, then quits; LUMIDEX_QUIT_AFTER_LOAD=1
// quits as soon as it has loaded.
#include <QApplication>
#include <QTimer>
#include <QWebEngineProfile>
#include <cstdlib>
#include <memory>

#include "browser/EmbeddedWB.h"
#include "browser/SchemeHandler.h"
#include "shell/MainWindow.h"
#include "shell/Prompts.h"
#include "store/Resources.h"

int main(int argc, char** argv) {
  using namespace lumidex;
  RegisterBookSchemes();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quenby Viewer");

  const std::string bookFile = argc > 1 ? argv[1] : "/proc/self/exe";
  std::unique_ptr<TFileByteSource> source;
  try {
    source = std::make_unique<TFileByteSource>(bookFile);
  } catch (const std::exception&) {
    source.reset();
  }
  TSchemeHandler handler(QWebEngineProfile::defaultProfile());
  TQtPrompts prompts;
  TfrmMain::Services services;
  services.resources = [&source](std::string_view name) {
    return source ? LoadResourceDataFrom(*source, name) : std::string();
  };
  services.prompts = &prompts;
  TfrmMain window(std::move(services));
  window.FormCreate();
  if (window.CreateFailed()) return 1;

  if (std::getenv("LUMIDEX_QUIT_AFTER_LOAD") != nullptr)
    window.webMain->OnDocumentComplete = [](const std::string&) { QApplication::quit(); };
  if (const char* screenshot = std::getenv("LUMIDEX_SCREENSHOT")) {
    QString target = QString::fromLocal8Bit(screenshot);
    window.webMain->OnDocumentComplete = [&window, target](const std::string&) {
      QTimer::singleShot(300, &window, [&window, target] {
        window.grab().save(target, "PNG");
        QApplication::quit();
      });
    };
  }
  window.show();
  window.FormShow();
  return app.exec();
}
