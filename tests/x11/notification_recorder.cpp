// A notification service for the real-window checks: takes the name
// org.freedesktop.Notifications on the session bus and writes one line per
// Notify call to FILE, flushed at once:
//
//   id <TAB> replaces_id <TAB> urgency <TAB> summary <TAB> body
//
// (tabs and newlines in the texts written as spaces). It says "ready" on
// standard output once it holds the name.
//
//   usage: notification_recorder FILE
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTextStream>
#include <QVariantMap>

#include <cstdio>

class NotificationRecorder : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  explicit NotificationRecorder(QFile* out) : out_(out) {}

 public slots:
  // The service's method names are the protocol's.
  QStringList GetCapabilities() {  // NOLINT(readability-identifier-naming)
    return {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")};
  }

  uint Notify(const QString& /*app*/, uint replacesId,  // NOLINT(readability-identifier-naming)
              const QString& /*icon*/, const QString& summary, const QString& body,
              const QStringList& /*actions*/, const QVariantMap& hints, int /*expireMs*/) {
    const uint id = replacesId != 0 ? replacesId : ++lastId_;
    const auto flat = [](QString text) {
      return text.replace(QLatin1Char('\t'), QLatin1Char(' '))
          .replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    QTextStream line(out_);
    line << id << '\t' << replacesId << '\t' << hints.value(QStringLiteral("urgency")).toInt()
         << '\t' << flat(summary) << '\t' << flat(body) << '\n';
    line.flush();
    out_->flush();
    return id;
  }

  void CloseNotification(uint /*id*/) {}  // NOLINT(readability-identifier-naming)

 private:
  QFile* out_;
  uint lastId_ = 0;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: notification_recorder FILE\n");
    return 2;
  }
  QFile out(QString::fromLocal8Bit(argv[1]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
    std::fprintf(stderr, "notification_recorder: cannot write %s\n", argv[1]);
    return 1;
  }
  NotificationRecorder recorder(&out);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &recorder,
                          QDBusConnection::ExportAllSlots) ||
      !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
    std::fprintf(stderr, "notification_recorder: cannot take the name on the session bus\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return QCoreApplication::exec();
}

#include "notification_recorder.moc"
