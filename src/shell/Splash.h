// The greeting and farewell of a book: nothing, an information box, or a borderless picture
// window that stays on top for a few seconds.
#pragma once

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <string>
#include <string_view>

namespace lumidex {

class TMFS;
class TXMLNode;

enum TSplashType { vsNone = 0, vsPopUp = 1, vsSplash = 2 };

// The type named (any case) "vsNone", "vsPopUp" or "vsSplash"; vsNone for any other.
TSplashType SplashTypeOf(std::string_view name);

struct TSplashOptions {
  std::string PopUpTextS = "Starting pop-up text...";
  std::string PopUpTextE = "Ending pop-up text...";
  TSplashType SplashTypeS = vsNone;
  TSplashType SplashTypeE = vsNone;
  int Interval = 3;  // seconds; clamped to 0..10 when used
  bool CloseOnClick = false;

  // With no element nothing changes. Throws the variant conversion error.
  void LoadFromNode(const TXMLNode* element);
};

// The splash window: frameless, on top, centred, its picture's size.
class TfrmSplash : public QWidget {
  Q_OBJECT

 public:
  TfrmSplash();

  // Loads the picture (format by the name's extension, as the tool bar's) and starts the
  // timer. Every failure is swallowed and leaves Loaded() false.
  void LoadSplash(std::string_view fileName, std::string_view data, int intervalSeconds,
                  bool closeOnClick);
  // Closes now when the timer is not running, else when it fires.
  void RequestClose();

  bool Loaded() const { return loaded_; }
  bool CloseRequested() const { return closeRequested_; }
  bool CloseOnClick() const { return closeOnClick_; }
  const QTimer& Timer() const { return tmrSplash_; }

 signals:
  void SplashClosed();

 protected:
  void mousePressEvent(QMouseEvent* event) override;  // the window's and the picture's click

 private:
  void tmrSplashTimer();
  void Release();

  QLabel* imgSplash_;
  QTimer tmrSplash_;
  bool loaded_ = false;
  bool closeRequested_ = false;
  bool closeOnClick_ = false;
  bool released_ = false;
};

// Shows the opening (starting) or the closing splash of the options ("SplashS.bmp" or
// "SplashE.bmp" in the store's current folder, or the pop-up text). The closing one is waited
// for, but never longer than closingWaitLimit: a splash that neither times out (interval 0)
// nor closes on a click would otherwise hold the program forever.
void ShowSplash(const TSplashOptions* options, bool starting, TMFS& systemStore,
                std::chrono::milliseconds closingWaitLimit = std::chrono::seconds(10));

}  // namespace lumidex
