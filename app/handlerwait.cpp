#include "handlerwait.h"

namespace hopvane::shell {

namespace {
int waitDepth = 0;  // GUI thread only
}

bool handlerIsWaiting() { return waitDepth > 0; }

namespace detail {
void enterHandlerWait() { ++waitDepth; }
void leaveHandlerWait() { --waitDepth; }
}  // namespace detail

}  // namespace hopvane::shell
