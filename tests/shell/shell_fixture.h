// Builds the real shell for a GUI test, shown on the offscreen platform.
#pragma once

#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringList>
#include <QTest>

#include <memory>

#include "core/shell_state.h"
#include "startup.h"

namespace hopvane::shell::testing {

inline std::unique_ptr<shellState> startShell() {
  auto s = buildShell(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  s->window->show();
  if (!QTest::qWaitForWindowExposed(s->window)) return nullptr;
  return s;
}

// The objects of a bar, left to right: button labels, "<spacer>" for the stretch.
inline QStringList barObjects(QWidget* bar) {
  QStringList objects;
  QLayout* layout = bar->layout();
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (auto* button = qobject_cast<QPushButton*>(item->widget()))
      objects << button->text();
    else if (item->spacerItem())
      objects << QStringLiteral("<spacer>");
    else
      objects << QStringLiteral("<other>");
  }
  return objects;
}

// The widgets directly in content, in order.
inline QList<QWidget*> contentWidgets(const shellState& s) {
  QList<QWidget*> widgets;
  QLayout* layout = s.content->layout();
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* w = layout->itemAt(i)->widget()) widgets << w;
  return widgets;
}

inline void tap(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

// A click as the platform delivers it: queued, not sent straight to the
// widget, so one made while a handler waits arrives after that handler.
inline void queueClick(QWidget* button) {
  QWindow* window = button->window()->windowHandle();
  const QPointF local = button->mapTo(button->window(), button->rect().center());
  const QPointF global = button->mapToGlobal(button->rect().center());
  using async = QWindowSystemInterface::AsynchronousDelivery;
  QWindowSystemInterface::handleMouseEvent<async>(window, local, global, Qt::LeftButton,
                                                  Qt::LeftButton, QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent<async>(window, local, global, Qt::NoButton,
                                                  Qt::LeftButton, QEvent::MouseButtonRelease);
}

inline const QStringList kBackBar = {"BACK", "<spacer>", "DARK", "LIGHT"};
inline const QStringList kStopBackBar = {"STOP/BACK", "<spacer>", "DARK", "LIGHT"};

inline const QStringList kMainToolbar = {"DOMAIN/IP PARSER",
                                         "DNS/PTR",
                                         "DNS/PTR to IP",
                                         QString::fromUtf8("∞ PING"),
                                         "TRACE",
                                         "HOPVANE",
                                         QString::fromUtf8("∞ TRACE"),
                                         "IP CONFIG",
                                         "CLEAR",
                                         "LICENSE",
                                         "<spacer>",
                                         "DARK",
                                         "LIGHT"};

}  // namespace hopvane::shell::testing
