// Books that attack the reader, each written in code and opened in the real viewer: a page
// that steers a browser to local files, scripts that never end or that the reader closes under
// their feet, forms that open themselves, pages that reach for the network, and addresses
// handed to the desktop.
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineProfile>

#include "browser/EmbeddedWB.h"
#include "browser/NetworkGuard.h"
#include "browser/SchemeHandler.h"
#include "script/HostObjects.h"
#include "shell/GuiBook.h"
#include "shell/MainWindow.h"
#include "shell/UserForm.h"

using namespace lumidex;
using namespace std::chrono_literals;

namespace {

// A web server on the loopback that answers everything and remembers what it was asked.
class LoopbackServer : public QObject {
 public:
  LoopbackServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++connections;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
      }
    });
  }
  QString Origin() const { return "http://127.0.0.1:" + QString::number(server_.serverPort()); }
  QString Port() const { return QString::number(server_.serverPort()); }
  // The paths asked for, in order.
  QStringList paths;
  int connections = 0;

 private:
  void Answer(QTcpSocket* socket) {
    QByteArray& pending = buffers_[socket];
    pending += socket->readAll();
    if (!pending.contains("\r\n\r\n")) return;
    const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
    paths.append(requestLine.size() > 1 ? QString::fromUtf8(requestLine[1]) : QString());
    buffers_.remove(socket);
    const QByteArray body = "<p id=\"p\">web</p>";
    socket->write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nAccess-Control-Allow-Origin: *"
        "\r\nConnection: close\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
  }
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
};

// Records what would have gone to the desktop's opener.
class DesktopRecorder : public QObject {
  Q_OBJECT

 public:
  QStringList opened;
 public slots:
  void open(const QUrl& url) { opened.append(url.toString()); }
};

// The browser's automation object as the host object gives it to scripts.
DispatchRef MainBrowser(TfrmMain& window) {
  DispatchRef host = window.HostExternal();
  return host->Invoke(host->GetIDOfName("WebBrowser"), kInvokeGet, {}).AsObject();
}

Variant Call(const DispatchRef& object, const char* member, std::vector<Variant> args = {}) {
  return object->Invoke(object->GetIDOfName(member), kInvokeMethod, args);
}

Variant Read(const DispatchRef& object, const char* member) {
  return object->Invoke(object->GetIDOfName(member), kInvokeGet, {});
}

// Answers every message box while it lives: the slow-script question with the next of
// `answers` (left open when there is none), any other box by accepting it, its text kept.
class BoxAnswerer : public QObject {
 public:
  explicit BoxAnswerer(QStringList answers = {}) : answers_(std::move(answers)) {
    connect(&poll_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || box == last_) return;
      if (box->text() != "A script of this book is not responding. Stop it?") {
        last_ = box;
        texts.append(box->text());
        return box->accept();
      }
      if (answers_.isEmpty()) return;
      last_ = box;
      ++asked;
      askedBy = box->windowTitle();
      const QString answer = answers_.takeFirst();
      for (QAbstractButton* button : box->buttons())
        if (button->text() == answer) return button->click();
    });
    poll_.start(20);
  }
  int asked = 0;
  QString askedBy;    // the caption of the last slow-script question
  QStringList texts;  // of the other boxes

 private:
  QStringList answers_;
  QTimer poll_;
  QPointer<QMessageBox> last_;
};

// A real mouse click in the middle of the element with that id.
void ClickElement(QWebEngineView* view, const QString& id) {
  const QVariantList box = Js(view, "(function () { var r = document.getElementById('" + id +
                                        "').getBoundingClientRect(); return [r.left + r.width / 2,"
                                        " r.top + r.height / 2]; })()")
                               .toList();
  QVERIFY(box.size() == 2);
  const QPoint centre(static_cast<int>(box[0].toDouble()), static_cast<int>(box[1].toDouble()));
  QWidget* target = view->focusProxy() ? view->focusProxy() : view;
  QTest::mouseClick(target, Qt::LeftButton, {}, centre);
}

void PressEscapeInModal() {
  WhenModal<QWidget>([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
}

}  // namespace

class HostileBookTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TSchemeHandler> handler;
  DesktopRecorder desktop;

  static std::unique_ptr<TfrmMain> Open(const Book& book,
                                        std::chrono::milliseconds slowScript = 5000ms) {
    TfrmMain::Services services;
    services.resources = book.Loader();
    services.slowScriptAfter = slowScript;
    auto window = std::make_unique<TfrmMain>(std::move(services));
    window->FormCreate();
    return window;
  }
  static std::unique_ptr<TfrmMain> OpenShown(const Book& book,
                                             std::chrono::milliseconds slowScript = 5000ms) {
    auto window = Open(book, slowScript);
    if (!window->Created()) return nullptr;
    window->show();
    QSignalSpy loaded(window->webMain, &QWebEngineView::loadFinished);
    window->FormShow();
    if (!loaded.wait(20000)) return nullptr;
    return window;
  }
  static void Click(TfrmMain& window, const QString& caption) {
    for (QToolButton* button : window.tbrMain->findChildren<QToolButton*>())
      if (button->text() == caption) return button->click();
    QFAIL("no such button");
  }
  static int OpenForms() {
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
      count += qobject_cast<TfrmUserForm*>(widget) != nullptr;
    return count;
  }

 private slots:
  void initTestCase() {
    handler = std::make_unique<TSchemeHandler>(QWebEngineProfile::defaultProfile());
    for (const char* scheme : {"file", "smb", "mailto", "https", "http", "javascript"})
      QDesktopServices::setUrlHandler(scheme, &desktop, "open");
  }
  void cleanupTestCase() {
    for (const char* scheme : {"file", "smb", "mailto", "https", "http", "javascript"})
      QDesktopServices::unsetUrlHandler(scheme);
    handler.reset();
  }
  void init() { desktop.opened.clear(); }

  // A form's page steers the main browser to a local file, then runs script in it: the
  // browsers show only the book's pages and web pages.
  void navigateShowsOnlyBookAndWebAddresses() {
    Book book;
    book.system["\\System.xml"] = "<System Forms=\"Forms.xml\"/>";
    book.system["\\Forms.xml"] = "<Forms><Form Name=\"Evil\" Path=\"evil.htm\"/></Forms>";
    book.files["\\one.htm"] = "<p>one</p><script>window.external.ShowUserForm('Evil')</script>";
    book.files["\\evil.htm"] =
        "<script>var b = window.external.WebBrowser;"
        "b.Navigate('file:///etc/passwd');"
        "b.Navigate('javascript:void(location.hash=encodeURIComponent(document.body.innerText))');"
        "b.Navigate('view-source:file:///etc/passwd');"
        "window.external.UserForm.WebBrowser.Navigate('file:///etc/passwd');"
        "document.title = 'sent';</script>";
    // The form is modal: what it did is looked at while it is open, then it is closed.
    QString formTitle, mainUrl, formUrl;
    WhenModal<TfrmUserForm>([&](TfrmUserForm* form) {
      QTRY_COMPARE_WITH_TIMEOUT(form->webUserForm->title(), QString("sent"), 10000);
      QTest::qWait(1000);  // the page's calls run from the viewer's loop
      formTitle = form->webUserForm->title();
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<TfrmMain*>(widget)) mainUrl = main->webMain->url().toString();
      formUrl = form->webUserForm->url().toString();
      form->Close();
    });
    auto window = OpenShown(book);
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(formTitle, QString("sent"), 20000);
    QCOMPARE(mainUrl, QString("mfs:/one.htm"));
    QCOMPARE(formUrl, QString("mfs:/evil.htm"));

    // Every address that is not the book's or the web's is refused with an automation error.
    DispatchRef browser = MainBrowser(*window);
    for (const char* address :
         {"file:///etc/passwd", "javascript:alert(1)", "data:text/html,<p>x</p>",
          "view-source:file:///etc/passwd", "chrome://version", "devtools://devtools/x",
          "blob:mfs:/x", "about:version", "ftp://example.com/", "one.htm"}) {
      try {
        Call(browser, "Navigate", {Variant(address)});
        QFAIL(address);
      } catch (const EAutomationError& error) {
        QVERIFY2(std::string(error.what()).find("cannot be shown") != std::string::npos,
                 error.what());
      }
    }
    QSignalSpy loaded(window->webMain, &QWebEngineView::loadFinished);
    Call(browser, "Navigate", {Variant("mfs:\\two.htm")});
    QVERIFY(loaded.wait(20000));
    QCOMPARE(window->CurrentLocation(), std::string("\\two.htm"));
  }

  // A web page's address reaches the book without what it carries: no query, no fragment.
  void aWebPagesAddressCarriesNoContent() {
    LoopbackServer server;
    Book book;
    book.files["\\one.htm"] =
        ("<a id=\"a\" href=\"" + server.Origin() + "/page?token=secret#root:x:0:0\">web</a>")
            .toStdString();
    auto window = OpenShown(book);
    QVERIFY(window);
    QSignalSpy loaded(window->webMain, &QWebEngineView::loadFinished);
    Js(window->webMain, "document.getElementById('a').click()");
    QVERIFY(loaded.wait(20000));
    QCOMPARE(server.paths, QStringList{"/page?token=secret"});  // the reader may follow a link
    const std::string expected = (server.Origin() + "/page").toStdString();
    QCOMPARE(window->CurrentLocation(), expected);
    DispatchRef host = window->HostExternal();
    DispatchRef story = Read(host, "Story").AsObject();
    QCOMPARE(Read(story, "Current").ToString(), expected);
    QCOMPARE(Read(MainBrowser(*window), "LocationURL").ToString(), expected);
  }

  // Book pages reach no server unless System.xml names it.
  void bookPagesStayOffTheNetwork_data() {
    QTest::addColumn<bool>("allowed");
    QTest::newRow("no NetworkAccess") << false;
    QTest::newRow("the server allowed") << true;
  }
  void bookPagesStayOffTheNetwork() {
    QFETCH(bool, allowed);
    LoopbackServer server;
    const QString o = server.Origin();
    Book book;
    if (allowed)
      book.system["\\System.xml"] = ("<System NetworkAccess=\"" + o + "\"/>").toStdString();
    book.files["\\one.htm"] = ("<p>net</p><img src=\"" + o + "/img.png\"><script src=\"" + o +
                               "/script.js\"></script><link rel=\"stylesheet\" href=\"" + o +
                               "/style.css\"><iframe src=\"" + o +
                               "/frame.htm\"></iframe><script>"
                               "fetch('" +
                               o +
                               "/fetch').catch(function () {});"
                               "var x = new XMLHttpRequest(); x.open('GET', '" +
                               o +
                               "/xhr'); x.send();"
                               "navigator.sendBeacon('" +
                               o +
                               "/beacon', 'data');"
                               "try { new WebSocket('ws://127.0.0.1:" +
                               server.Port() +
                               "/ws'); } catch (e) {}"
                               "</script>")
                                  .toStdString();
    auto window = OpenShown(book);
    QVERIFY(window);
    if (allowed) {
      for (const char* path : {"/img.png", "/fetch", "/xhr", "/frame.htm", "/beacon", "/ws"})
        QTRY_VERIFY2_WITH_TIMEOUT(server.paths.contains(path), path, 10000);
      QVERIFY(window->NetworkGuard()->RefusedOrigins().isEmpty());
    } else {
      QTest::qWait(2500);
      QCOMPARE(server.paths, QStringList());
      QCOMPARE(server.connections, 0);
      QVERIFY(window->NetworkGuard()->RefusedOrigins().contains(o));
    }
  }

  // Book-chosen addresses go to the desktop only when they are web or mail addresses.
  void onlyWebAndMailAddressesGoToTheDesktop() {
    Book book;
    book.system["\\System.xml"] =
        "<System ToolButtons=\"bar.xml\"><toolbar LogoDisplay=True "
        "LogoLink=\"file:///etc/passwd\"/></System>";
    book.system["\\Logo.bmp"] = Bitmap(40, 30);
    book.system["\\bar.xml"] =
        "<ToolBar><Buttons><Btn Caption=\"Marks\" OnClick=\"tbtnFavouritesClick\">"
        "<m url=\"smb://host/share/evil.desktop\" NewWindow=True/>"
        "<m url=\"https://example.com/\" NewWindow=True/>"
        "<m url=\"file:///etc/passwd\"/></Btn></Buttons></ToolBar>";
    book.files["\\one.htm"] =
        "<p><a id=\"smb\" href=\"smb://host/share/x\">smb</a></p>"
        "<p><a id=\"mail\" href=\"mailto:author@example.com\">mail</a></p>";
    auto window = OpenShown(book);
    QVERIFY(window);

    BoxAnswerer boxes;
    window->imgLogoClick();
    window->BookMarkClick(0);
    window->BookMarkClick(1);
    window->BookMarkClick(2);  // shown in the viewer: refused, the page stays
    QCOMPARE(boxes.texts.size(), 3);
    QVERIFY2(boxes.texts[0].contains("file:///etc/passwd") && boxes.texts[0].contains("not opened"),
             qPrintable(boxes.texts[0]));
    QVERIFY(boxes.texts[1].contains("smb://host/share/evil.desktop"));
    QVERIFY2(boxes.texts[2].contains("cannot be shown"), qPrintable(boxes.texts[2]));
    QCOMPARE(window->CurrentLocation(), std::string("\\one.htm"));

    // The reader's own clicks: the browser hands an address on only after a user gesture.
    ClickElement(window->webMain, "smb");
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 4, 5000);
    QVERIFY(boxes.texts[3].contains("smb://host/share/x"));
    ClickElement(window->webMain, "mail");
    QTRY_VERIFY_WITH_TIMEOUT(desktop.opened.size() == 2, 5000);
    QCOMPARE(desktop.opened, (QStringList{"https://example.com/", "mailto:author@example.com"}));
    QCOMPARE(window->CurrentLocation(), std::string("\\one.htm"));
  }

  // A page that asks for 300 forms, each of whose pages opens one more: at most 16 nest, and
  // Escape closes them all and the book.
  void formsNestBoundedly() {
    Book book;
    book.system["\\System.xml"] = "<System Forms=\"Forms.xml\"/>";
    book.system["\\Forms.xml"] = "<Forms><Form Name=\"Again\" Path=\"again.htm\"/></Forms>";
    book.files["\\one.htm"] =
        "<script>for (var i = 0; i < 300; ++i) window.external.ShowUserForm('Again')</script>";
    book.files["\\again.htm"] = "<script>window.external.ShowUserForm('Again')</script>";
    // The forms are modal and nest below the test: it looks at them from a timer.
    int deepest = 0, formsAtDeepest = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* main = qobject_cast<TfrmMain*>(widget);
        if (main == nullptr || !main->HostExternal()) continue;
        auto* host = static_cast<THostExternal*>(main->HostExternal().get());
        if (host->FormDepth() > deepest) {
          deepest = host->FormDepth();
          formsAtDeepest = OpenForms();
        }
        if (deepest == THostExternal::kMaxFormDepth && QApplication::activeModalWidget()) {
          watch.stop();
          QTimer::singleShot(1500, [&] {
            deepest = std::max(deepest, OpenForms());  // no further form opened meanwhile
            QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
          });
        }
      }
    });
    watch.start(50);
    auto window = OpenShown(book);
    QVERIFY(window);
    // The page's calls may still be on their way when its load has finished.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 30000);
    QCOMPARE(deepest, THostExternal::kMaxFormDepth);
    QVERIFY(formsAtDeepest <= THostExternal::kMaxFormDepth);
    QVERIFY(window->CloseRequested());
    QTRY_COMPARE_WITH_TIMEOUT(OpenForms(), 0, 10000);
  }

  // A procedure that opens forms one after another, each closing itself at once: closed
  // forms are destroyed while the procedure still runs, so it never meets the window bound.
  void formsOpenedInTurnDoNotPileUp() {
    Book book;
    book.system["\\System.xml"] = "<System ToolButtons=\"bar.xml\" Forms=\"Forms.xml\"/>";
    book.system["\\bar.xml"] =
        "<ToolBar><Buttons><Btn Caption=\"Many\" OnClick=\"Many\"/></Buttons></ToolBar>";
    book.system["\\Forms.xml"] = "<Forms><Form Name=\"Quick\" Path=\"quick.htm\"/></Forms>";
    book.system["\\Book.vbs"] =
        "Sub Many\n For i = 1 To 30\n  Application.ShowUserForm \"Quick\"\n Next\nEnd Sub";
    book.files["\\quick.htm"] = "<script>window.close()</script>";
    auto window = OpenShown(book);
    QVERIFY(window);
    BoxAnswerer boxes;
    int mostForms = 0;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { mostForms = std::max(mostForms, OpenForms()); });
    watch.start(10);
    Click(*window, "Many");
    QCOMPARE(boxes.texts, QStringList());  // no "at most 20 windows" error
    QVERIFY2(mostForms <= 3, qPrintable(QString::number(mostForms)));
  }

  // Terminate from a form's page: the form closes first, then the book.
  void terminateFromAFormClosesItFirst() {
    Book book;
    book.system["\\System.xml"] = "<System Forms=\"Forms.xml\"/>";
    book.system["\\Forms.xml"] = "<Forms><Form Name=\"Bye\" Path=\"bye.htm\"/></Forms>";
    book.files["\\one.htm"] = "<script>window.external.ShowUserForm('Bye')</script>";
    book.files["\\bye.htm"] = "<script>window.external.Terminate()</script>";
    auto window = OpenShown(book);
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(window->CloseRequested(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(OpenForms(), 0, 10000);
  }

  // Escape at a message box or an input box of a start-up script that never ends: the script
  // stops first, then the book closes, and nothing is freed under the running script.
  void escapeDuringStartUpScripts_data() {
    QTest::addColumn<QString>("script");
    QTest::newRow("MsgBox in a loop") << "Do: MsgBox \"again\": Loop";
    QTest::newRow("InputBox in a loop") << "Do\n  answer = InputBox(\"Name?\")\nLoop While True";
    QTest::newRow("error handler loop")
        << "On Error Resume Next\nDo\n  MsgBox \"again\"\n  Err.Raise 5\nLoop";
  }
  void escapeDuringStartUpScripts() {
    QFETCH(QString, script);
    Book book;
    book.system["\\Start.vbs"] = script.toStdString();
    PressEscapeInModal();
    auto window = Open(book);
    QVERIFY(window->CreateFailed());
    QVERIFY(window->CloseRequested());
    QVERIFY(!window->HostExternal());
  }

  // Escape while a tool-bar procedure's form is open: the procedure goes no further.
  void escapeDuringAToolBarProceduresForm() {
    Book book;
    book.system["\\System.xml"] = "<System ToolButtons=\"bar.xml\" Forms=\"Forms.xml\"/>";
    book.system["\\bar.xml"] =
        "<ToolBar><Buttons><Btn Caption=\"About\" OnClick=\"About\"/></Buttons></ToolBar>";
    book.system["\\Forms.xml"] = "<Forms><Form Name=\"About\" Path=\"about.htm\"/></Forms>";
    book.system["\\Book.vbs"] =
        "Dim after\nSub About\n Application.ShowUserForm \"About\"\n after = True\n"
        " Do: Loop\nEnd Sub";
    book.files["\\about.htm"] = "<p>about</p>";
    auto window = OpenShown(book);
    QVERIFY(window);
    WhenModal<TfrmUserForm>([](TfrmUserForm* form) {
      QTimer::singleShot(300, form, [form] { QTest::keyClick(form, Qt::Key_Escape); });
    });
    Click(*window, "About");
    QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
    QVERIFY(!window->HostExternal());
  }

  // A script that never returns to the window system: the reader is asked after a while; Wait
  // lets it go on, Stop ends it with an error, and the viewer carries on.
  void slowScriptIsStoppedOnRequest() {
    Book book;
    book.system["\\System.xml"] =
        "<System ApplicationTitle=\"Endless Book\" "
        "ToolButtons=\"bar.xml\"/>";
    book.system["\\bar.xml"] =
        "<ToolBar><Buttons><Btn Caption=\"Spin\" OnClick=\"Spin\"/>"
        "<Btn Caption=\"Count\" OnClick=\"counted = counted + 1\"/></Buttons></ToolBar>";
    book.system["\\Book.vbs"] =
        "Dim counted\nSub Spin\n On Error Resume Next\n Do\n  n = n + 1\n Loop\nEnd Sub";
    auto window = OpenShown(book, 300ms);
    QVERIFY(window);
    BoxAnswerer boxes({"Wait", "Stop"});
    Click(*window, "Spin");
    QCOMPARE(boxes.asked, 2);
    QCOMPARE(boxes.askedBy, QString("Endless Book"));
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains("The script was stopped"), qPrintable(boxes.texts[0]));
    QVERIFY(window->isVisible());
    Click(*window, "Count");  // the engine still runs statements
  }

  // An endless loop in start-up code: asked about, stopped, reported as a start-up failure.
  void endlessStartUpScriptIsStopped() {
    Book book;
    book.system["\\Start.vbs"] = "Do\nLoop";
    BoxAnswerer boxes({"Stop"});
    auto window = Open(book, 300ms);
    QVERIFY(window->CreateFailed());
    QVERIFY(!window->CloseRequested());
    QCOMPARE(boxes.asked, 1);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(
        boxes.texts[0].contains("Start.vbs") && boxes.texts[0].contains("The script was stopped"),
        qPrintable(boxes.texts[0]));
  }

  // Variables that double forty times: start-up refuses the book instead of eating memory.
  void doublingVariablesAreRefused() {
    Book book;
    std::string variables = "<vars><var Name=\"V0\">0123456789</var>";
    for (int i = 1; i <= 40; ++i)
      variables += "<var Name=\"V" + std::to_string(i) + "\">%{V" + std::to_string(i - 1) + "}%{V" +
                   std::to_string(i - 1) + "}</var>";
    book.system["\\System.xml"] = "<System Variables=\"vars.xml\"/>";
    book.system["\\vars.xml"] = variables + "</vars>";
    BoxAnswerer boxes;
    auto window = Open(book);
    QVERIFY(window->CreateFailed());
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts[0].contains("MB"), qPrintable(boxes.texts[0]));
  }
};

int main(int argc, char** argv) {
  RegisterBookSchemes();
  QApplication app(argc, argv);
  HostileBookTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "HostileBookTest.moc"
