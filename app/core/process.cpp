/*
 * Flushes all C output streams, then exits without atexit handlers.
 */
#include "core/process.h"

#include <cstdio>
#include <cstdlib>

namespace hopvane::shell {

void endProcess(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace hopvane::shell
