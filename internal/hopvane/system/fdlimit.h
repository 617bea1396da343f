// Start-up helper: every concurrent echo probe holds a raw socket.
#pragma once

namespace hopvane {

// Raises the soft limit of open files (RLIMIT_NOFILE) to the hard limit, so
// that hundreds of probes waiting on silent targets never run out of
// descriptors. Failure leaves the limit as it was.
void RaiseOpenFileLimit();

}  // namespace hopvane
