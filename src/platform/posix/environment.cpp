// POSIX calls only.
//
// The environment as the posix layer reads it (see environment.h).
#include "platform/posix/environment.h"

#include <stdlib.h>

namespace kavro::platform::posix::environment {

// glibc's secure_getenv answers null whenever the kernel set AT_SECURE for the process.
const char* Variable(const char* name) { return ::secure_getenv(name); }

}  // namespace kavro::platform::posix::environment
