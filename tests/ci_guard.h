// Under CI=true nothing may pass by not running: a GoogleTest case that
// cannot run where it is fails there, and skips with its reason by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool UnderCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

#define SKIP_OR_FAIL_UNDER_CI(reason)  \
  do {                                 \
    if (UnderCI()) FAIL() << (reason); \
    GTEST_SKIP() << (reason);          \
  } while (0)
