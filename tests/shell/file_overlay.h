// A file of the test's own over a system file, for as long as it lives. The
// network tests run in a private mount namespace (tests/netns/testnet.sh), so
// the host's file is never touched.
#pragma once

#include <sys/mount.h>

#include <QByteArray>
#include <QTemporaryFile>

namespace hopvane::shell::testing {

class fileOverlay {
 public:
  fileOverlay(const char* target, const QByteArray& contents) : target_(target) {
    if (!file_.open()) return;
    file_.write(contents);
    file_.flush();
    mounted_ =
        mount(file_.fileName().toLocal8Bit().constData(), target, nullptr, MS_BIND, nullptr) == 0;
  }
  ~fileOverlay() {
    if (mounted_) umount2(target_, MNT_DETACH);
  }
  fileOverlay(const fileOverlay&) = delete;
  fileOverlay& operator=(const fileOverlay&) = delete;
  bool ok() const { return mounted_; }

 private:
  const char* target_;
  QTemporaryFile file_;
  bool mounted_ = false;
};

}  // namespace hopvane::shell::testing
