// This process's raw sockets as the kernel lists them in /proc/net/raw and
// raw6 (the namespace of the process's first thread): the descriptor, the
// inode and the kernel's own count of messages dropped on a full receive
// queue.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace netns {

struct RawSocket {
  int fd = -1;
  std::string inode;
  long drops = -1;  // the table's last column
};

inline std::vector<RawSocket> OwnRawSockets() {
  std::vector<RawSocket> found;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  while (const dirent* entry = readdir(dir)) {
    char link[64] = {};
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(path.c_str(), link, sizeof link - 1) <= 0) continue;
    const std::string target(link);
    if (target.rfind("socket:[", 0) != 0) continue;
    const std::string inode = target.substr(8, target.size() - 9);
    for (const char* table : {"/proc/net/raw", "/proc/net/raw6"}) {
      FILE* file = std::fopen(table, "r");
      if (file == nullptr) continue;
      char line[512];
      while (std::fgets(line, sizeof line, file) != nullptr) {
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode ref pointer drops
        std::istringstream fields(line);
        std::vector<std::string> columns;
        for (std::string column; fields >> column;) columns.push_back(column);
        if (columns.size() < 13 || columns[9] != inode) continue;
        found.push_back({std::atoi(entry->d_name), inode, std::atol(columns.back().c_str())});
      }
      std::fclose(file);
    }
  }
  closedir(dir);
  return found;
}

}  // namespace netns
