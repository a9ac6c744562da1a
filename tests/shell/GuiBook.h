// A book written in code for the window tests, and helpers for their dialogs.
#pragma once

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <functional>
#include <map>
#include <string>

#include "CabinetWriter.h"
#include "store/ContentSources.h"
#include "store/MFS.h"

namespace lumidex {

inline std::string Bitmap(int width, int height, QColor colour = Qt::darkGreen) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return buffer.data().toStdString();
}

// A book written in code: both stores' files by path.
struct Book {
  std::map<std::string, std::string> system{
      {"\\System.xml", "<System/>"},
      {"\\Story.xml",
       "<Story><item Page=\"\\one.htm\"/><item Page=\"\\two.htm\" "
       "PasswordProtection=true/></Story>"},
      {"\\AdditionalPages.xml",
       "<AdditionalPages><Page Name=\"Password protection\" "
       "Path=\"\\cover.htm\"/></AdditionalPages>"}};
  std::map<std::string, std::string> files{{"\\one.htm", "<p id=\"p\">one</p>"},
                                           {"\\two.htm", "<p id=\"p\">two</p>"},
                                           {"\\cover.htm", "<p id=\"p\">cover</p>"}};

  static std::string Cabinet(const std::map<std::string, std::string>& entries) {
    TMFS store;
    for (const auto& [path, data] : entries) {
      store.Session().ForceFolder(path.substr(0, path.rfind('\\') + 1));
      store.Session().CreateFile(path, 0, false)->Data = data;
    }
    return book::BuildCabinet({{"info.mfs", store.SaveToString(), 0, 0x20}},
                              book::CabinetCompression::MSZIP);
  }
  ResourceLoader Loader() const {
    const std::string systemCab = Cabinet(system), filesCab = Cabinet(files);
    return [systemCab, filesCab](std::string_view name) {
      return name == "SYSTEM_MFS" ? systemCab : name == "FILES_MFS" ? filesCab : std::string();
    };
  }
};

// The value of a script in the page, waited for.
inline QVariant Js(QWebEngineView* view, const QString& script) {
  QVariant result;
  bool done = false;
  view->page()->runJavaScript(script, [&](const QVariant& value) {
    result = value;
    done = true;
  });
  for (int waited = 0; !done && waited < 10000; waited += 10)
    QTest::qWait(10);
  return result;
}

// Accepts the next message box and keeps its text.
inline QString* CatchMessageBox() {
  auto* text = new QString();
  QTimer::singleShot(200, [text] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      *text = box->text();
      box->accept();
    }
  });
  return text;
}

// Runs `inspect` on the next modal window of type W once it is up (polling, so that whatever
// opens the window keeps running meanwhile).
template <class W>
void WhenModal(std::function<void(W*)> inspect, QWidget* other = nullptr) {
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, [poll, inspect, other] {
    W* window = qobject_cast<W*>(QApplication::activeModalWidget());
    if (window && window != other) {
      poll->stop();
      poll->deleteLater();
      inspect(window);
    }
  });
  poll->start(20);
}

}  // namespace lumidex
