// The GoogleTest main of a binary that must run inside the test network
// (netns/testnet.sh), beside the framework-free tools.
#pragma once

#include <gtest/gtest.h>

#include "netns_tools.h"

namespace netns {

// Outside the test network: skip (77), or fail under CI=true.
inline int Main(int argc, char** argv, const char* binary) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!InTestNetwork()) return CannotRun(binary, kOutsideReason);
  return RUN_ALL_TESTS();
}

}  // namespace netns
