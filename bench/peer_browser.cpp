// The peer of the start-up measurement: the smallest Qt WebEngine program that shows a page
// from a file: URL and quits once it has loaded.
//   peer_browser FILE
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  QWebEngineView view;
  view.resize(800, 600);
  view.show();
  QObject::connect(&view, &QWebEngineView::loadFinished, &app, &QApplication::quit);
  view.load(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  return app.exec();
}
