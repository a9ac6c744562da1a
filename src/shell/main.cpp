// lumidex: the viewer. With no argument it shows the book carried by its own executable;
// `lumidex BOOK` opens another book file. For tests and headless runs: LUMIDEX_SCREENSHOT=FILE
// saves the window as a PNG once the first page has loaded, then quits; LUMIDEX_QUIT_AFTER_LOAD=1
// quits as soon as it has loaded.
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QWebEngineProfile>
#include <cstdlib>
#include <memory>

#include "browser/BookUrl.h"
#include "browser/EmbeddedWB.h"
#include "browser/SchemeHandler.h"
#include "model/XML.h"
#include "protocol/MFSProtocol.h"
#include "shell/Prompts.h"
#include "store/BookConfig.h"
#include "store/ContentSources.h"
#include "store/Resources.h"

namespace {

using namespace lumidex;

// Everything the first window needs for its run; destroyed in reverse order.
struct Book {
  TMFS systemStore;
  TMFS filesStore;
  TXMLParser systemConfig;
  std::unique_ptr<TVariables> variables;
  std::unique_ptr<TStory> story;
};

void Mount(Book& book, const std::string& fileName, TQtPrompts& prompts) {
  TFileByteSource source(fileName);
  ResourceLoader resources = [&source](std::string_view name) {
    return LoadResourceDataFrom(source, name);
  };
  LoadSystemStore(book.systemStore, resources);
  book.systemStore.Session().ChangeFolder("\\");
  book.systemConfig.ParseText(book.systemStore.Session().GetFile("System.xml")->Data);
  const TXMLAttributes& config = book.systemConfig.Root()->Attributes;
  book.variables = LoadVariables(book.systemStore, config.GetValue("Variables", "").ToString());
  book.story = LoadStory(book.systemStore, config.GetValue("Story", "").ToString());
  LoadFilesStore(book.filesStore, book.systemStore, config.GetValue("Decrypt", "").ToString(),
                 resources, prompts, prompts);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterBookSchemes();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quenby Viewer");

  const std::string bookFile = argc > 1 ? argv[1] : "/proc/self/exe";
  Book book;
  TQtPrompts prompts;
  try {
    Mount(book, bookFile, prompts);
  } catch (const EAbort&) {
    return 0;
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationName(),
                          QString::fromStdString(e.what()));
    return 1;
  }

  TSchemeHandler handler(QWebEngineProfile::defaultProfile());
  auto expand = [&book](TMFSInternetProtocol&, std::string_view, std::string& data) {
    book.variables->ExpandInPlace(data);
  };
  TMFSInternetProtocol files("mfs", book.filesStore);
  TMFSInternetProtocol system("system", book.systemStore);
  files.OnFilterData = expand;
  system.OnFilterData = expand;

  QMainWindow window;
  window.setWindowTitle("Lumidex");
  window.resize(800, 600);
  auto* web = new TEmbeddedWB(&window);
  window.setCentralWidget(web);
  window.show();

  if (std::getenv("LUMIDEX_QUIT_AFTER_LOAD") != nullptr)
    web->OnDocumentComplete = [](const std::string&) { QApplication::quit(); };
  if (const char* screenshot = std::getenv("LUMIDEX_SCREENSHOT")) {
    QString target = QString::fromLocal8Bit(screenshot);
    web->OnDocumentComplete = [&window, target](const std::string&) {
      QTimer::singleShot(300, &window, [&window, target] {
        window.grab().save(target, "PNG");
        QApplication::quit();
      });
    };
  }
  web->Navigate("mfs:" + book.story->CurrentPage());
  return app.exec();
}
