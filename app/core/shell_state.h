// The one record every handler and the width ticker share.
#pragma once

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace hopvane::shell {

class myTheme;
class tappableEntry;
class widthTicker;

struct shellState {
  QApplication* app = nullptr;
  QWidget* window = nullptr;
  QVBoxLayout* windowLayout = nullptr;  // holds the current root container alone
  QWidget* root = nullptr;              // toolbar on top, the view below
  QWidget* content = nullptr;           // stacks the view's objects (vBoxCenter)
  tappableEntry* inputEntry = nullptr;  // the entry the input view shows next
  QWidget* toolbar = nullptr;           // the bar above the view
  // Keeps the persistent widgets (buttons, content, entry) that no view shows now.
  QWidget* parking = nullptr;
  // What the view keeps beside its widgets (a live view's statistics); it
  // goes when the view's content is emptied.
  QPointer<QObject> viewData;

  QString lastInput;
  // ParseInput's targets of a text, kept by the command that parsed it, so
  // that its view's label pass does not parse the same text again.
  struct parsedText {
    QString text;
    std::vector<std::string> targets;
  };
  parsedText lastParsed;
  // The target the running trace command traces, as pasted, and the address
  // it resolved to; empty otherwise. Its hops are known by address alone.
  struct tracedTarget {
    std::string target;
    std::string address;
  };
  tracedTarget traced;
  std::vector<std::function<void()>> jobs;  // cancellation functions, in order
  // Shared with the tasks of the continuous commands, which may outlive the shell.
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);

  struct buttonSet {
    QPushButton* parser = nullptr;      // "DOMAIN/IP PARSER"
    QPushButton* dnsPtr = nullptr;      // "DNS/PTR"
    QPushButton* dnsPtrToIP = nullptr;  // "DNS/PTR to IP"
    QPushButton* ping = nullptr;        // "∞ PING"
    QPushButton* trace = nullptr;       // "TRACE"
    QPushButton* hopvane = nullptr;     // "HOPVANE"
    QPushButton* traceLoop = nullptr;   // "∞ TRACE"
    QPushButton* ipConfig = nullptr;    // "IP CONFIG"
    QPushButton* clear = nullptr;       // "CLEAR"
    QPushButton* license = nullptr;     // "LICENSE"
    QPushButton* dark = nullptr;        // "DARK"
    QPushButton* light = nullptr;       // "LIGHT"
    QPushButton* back = nullptr;        // "BACK"
    QPushButton* stopBack = nullptr;    // "STOP/BACK"
  } buttons;

  // The buttons of each bar, in order. Start-up fills them from the command
  // table; the views lay the bars out from them.
  struct barLists {
    std::vector<QPushButton*> mainLeft;   // the main toolbar, left to right
    std::vector<QPushButton*> mainRight;  // after the main toolbar's stretch (the palettes)
    std::vector<QPushButton*> result;     // each first on a result bar (BACK, STOP/BACK)
  } bars;

  std::unique_ptr<myTheme> theme;
  widthTicker* ticker = nullptr;
  QString licenseText;

  shellState();
  ~shellState();
  shellState(const shellState&) = delete;
  shellState& operator=(const shellState&) = delete;

  // Every button of the bars, in a fixed order: the twelve of the main
  // toolbar, then BACK and STOP/BACK.
  std::vector<QPushButton*> allButtons() const;
};

}  // namespace hopvane::shell
