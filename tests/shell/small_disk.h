// A file system of a few pages, to meet a full disk for real: a tmpfs
// mounted in a mount namespace of this process's own, so that neither the
// machine nor other tests see it, and it goes when the process ends.
#pragma once

#include <QString>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace hopvane::shell::testing {

inline constexpr char kOwnMounts[] = "HOPVANE_OWN_MOUNTS";

// As root, runs this program again in a mount namespace of its own, its
// mounts private to it; returns only where that cannot be done. A process
// that has started threads (a sanitizer's runtime may) cannot unshare its
// mounts itself, hence the new start.
inline void ownMountsFirst(char** argv) {
  if (::geteuid() != 0 || std::getenv(kOwnMounts) != nullptr) return;
  ::setenv(kOwnMounts, "1", 1);
  std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("--mount"),
                          const_cast<char*>("--propagation"), const_cast<char*>("private"),
                          const_cast<char*>("--")};
  // This binary's path: to unshare, /proc/self/exe would be unshare itself.
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
  args.push_back(self);
  for (char** arg = argv + 1; *arg != nullptr; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  ::execvp("unshare", args.data());
  ::unsetenv(kOwnMounts);
}

class smallDisk {
 public:
  static constexpr long kPage = 4096;
  static constexpr long kPages = 16;

  smallDisk() = default;
  smallDisk(const smallDisk&) = delete;
  smallDisk& operator=(const smallDisk&) = delete;
  ~smallDisk() {
    if (mounted()) ::umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
  }

  // Mounts the disk at folder (which exists); empty on success, else why not.
  QString mount(const QString& folder) {
    if (::geteuid() != 0) return QStringLiteral("a small disk needs root (a mount namespace)");
    // Never a mount in the machine's own namespace.
    if (std::getenv(kOwnMounts) == nullptr)
      return QStringLiteral("no mount namespace of its own (unshare missing?)");
    const QByteArray where = folder.toLocal8Bit();
    const QByteArray size = "size=" + QByteArray::number(kPage * kPages) + ",mode=0700";
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, size.constData()) != 0)
      return why("mounting a tmpfs");
    folder_ = folder;
    return QString();
  }

  bool mounted() const { return !folder_.isEmpty(); }
  QString folder() const { return folder_; }

  // Fills the disk so that `free` bytes (whole pages) stay free.
  bool fill(long free) {
    const QByteArray path = (folder_ + QStringLiteral("/.filler")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> page(kPage, 'f');
    long size = 0;
    for (;;) {
      const ssize_t n = ::write(fd, page.data(), page.size());
      if (n <= 0) break;
      size += n;
    }
    const bool full = errno == ENOSPC;
    const long keep = size - (free + kPage - 1) / kPage * kPage;
    const bool sized = keep >= 0 && ::ftruncate(fd, keep) == 0;
    ::close(fd);
    return full && sized;
  }

  // Gives the disk's room back.
  void empty() { ::unlink((folder_ + QStringLiteral("/.filler")).toLocal8Bit().constData()); }

 private:
  static QString why(const char* step) {
    return QStringLiteral("%1 failed: %2")
        .arg(QLatin1String(step), QString::fromLocal8Bit(std::strerror(errno)));
  }

  QString folder_;
};

}  // namespace hopvane::shell::testing
