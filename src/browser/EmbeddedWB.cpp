#include "browser/EmbeddedWB.h"

#include <QEventLoop>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWebEngineSettings>
#include <memory>

#include "browser/BookUrl.h"
#include "browser/ExternalBridge.h"

namespace lumidex {

TEmbeddedWB::TEmbeddedWB(QWidget* parent) : QWebEngineView(parent) {
  QWebEngineSettings* settings = this->settings();
  // Images, videos and background sounds load; scripts run.
  settings->setAttribute(QWebEngineSettings::AutoLoadImages, true);
  settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setDefaultTextEncoding("windows-1252");

  setContextMenuPolicy(Qt::CustomContextMenu);
  connect(this, &QWidget::customContextMenuRequested, this, &TEmbeddedWB::ShowContextMenu);
  connect(this, &QWebEngineView::loadStarted, this, [this] { readyState_ = 1; });
  connect(this, &QWebEngineView::loadProgress, this, [this](int progress) {
    if (progress > 0 && readyState_ < 3) readyState_ = 3;
  });
  connect(this, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
    if (OnNavigateComplete2) OnNavigateComplete2(SystemUrl(url));
  });
  connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
    readyState_ = 4;
    if (OnDocumentComplete) OnDocumentComplete(LocationURL());
  });
  connect(page(), &QWebEnginePage::windowCloseRequested, this, [this] {
    if (!OnCloseQuery || OnCloseQuery()) window()->close();
  });
}

TEmbeddedWB::~TEmbeddedWB() {
  *alive_ = false;
}

void TEmbeddedWB::SetOnGetExternal(std::function<DispatchRef()> handler) {
  onGetExternal_ = std::move(handler);
  if (externalBridge_ == nullptr)
    externalBridge_ = new TExternalBridge(
        this, [this]() -> DispatchRef { return onGetExternal_ ? onGetExternal_() : nullptr; });
}

double TEmbeddedWB::ZoomFactor(int level) {
  static constexpr double kFactors[] = {0.7, 0.85, 1.0, 1.2, 1.45};
  return kFactors[level < 0 ? 0 : (level > 4 ? 4 : level)];
}

void TEmbeddedWB::Navigate(const std::string& url) {
  const QUrl target = BrowserUrl(url);
  if (!target.isValid())
    throw EEmbeddedWBError("Invalid address \"" + url +
                           "\": " + target.errorString().toStdString());
  load(target);
}

void TEmbeddedWB::Refresh() {
  reload();
}

void TEmbeddedWB::GoBack() {
  back();
}
void TEmbeddedWB::GoForward() {
  forward();
}
void TEmbeddedWB::GoHome() {
  Navigate(homeUrl_);
}

std::string TEmbeddedWB::LocationURL() const {
  return SystemUrl(url());
}

void TEmbeddedWB::ExecWB(int command, int /*option*/, int argument) {
  switch (command) {
    case cmdZoom: setZoomFactor(ZoomFactor(argument)); break;
    case cmdRefresh: reload(); break;
    case cmdCopy: page()->triggerAction(QWebEnginePage::Copy); break;
    case cmdPrint: {
      // The default printer, at once; the printer lives until printing has finished.
      if (QPrinterInfo::defaultPrinter().isNull())
        throw EEmbeddedWBError("No printer is available");
      auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
      if (!printer->isValid()) throw EEmbeddedWBError("No printer is available");
      auto connection = std::make_shared<QMetaObject::Connection>();
      *connection = connect(this, &QWebEngineView::printFinished, this,
                            [printer, connection](bool) { QObject::disconnect(*connection); });
      print(printer.get());
      break;
    }
    case cmdPrintPreview: {
      // The preview paints synchronously while the browser prints asynchronously: each paint
      // waits for its print to finish (one at a time).
      QPrintPreviewDialog preview(this);
      connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
        QEventLoop done;
        connect(this, &QWebEngineView::printFinished, &done, &QEventLoop::quit);
        print(printer);
        done.exec();
      });
      preview.exec();
      break;
    }
    default: throw EEmbeddedWBError("Command " + std::to_string(command) + " is not supported");
  }
}

void TEmbeddedWB::LoadHtml(const std::string& html, const std::string& baseUrl) {
  page()->setContent(QByteArray::fromStdString(html), "text/html;charset=windows-1252",
                     BrowserUrl(baseUrl));
}

void TEmbeddedWB::Elements(std::function<void(std::vector<TElementInfo>)> done,
                           const std::string& tagName) {
  const QString filter =
      tagName.empty()
          ? QString()
          : ".filter(e => e.tagName.toLowerCase() == '" +
                QString::fromLatin1(QByteArray::fromStdString(tagName)).toLower() + "')";
  page()->runJavaScript(
      "Array.from(document.all)" + filter + ".map(e => [e.tagName, e.id || '', e.innerHTML])",
      [done = std::move(done), alive = alive_](const QVariant& result) {
        // A page being destroyed answers its pending scripts; its browser is gone by then.
        if (!*alive) return;
        std::vector<TElementInfo> elements;
        for (const QVariant& item : result.toList()) {
          const QVariantList fields = item.toList();
          if (fields.size() != 3) continue;
          elements.push_back({ToCp1252(fields[0].toString()), ToCp1252(fields[1].toString()),
                              ToCp1252(fields[2].toString())});
        }
        done(std::move(elements));
      });
}

void TEmbeddedWB::ShowContextMenu(const QPoint& position) {
  if (OnShowContextMenu && OnShowContextMenu()) return;
  QMenu* menu = createStandardContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(mapToGlobal(position));
}

}  // namespace lumidex
