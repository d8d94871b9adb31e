/*
 * Builds the whole line first, then writes it to descriptor 2, looping over short writes and
 * retrying on EINTR; any other failure drops the rest silently.
 */
#include "support/warning.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace mq {

void write_warning(std::string_view message) {
  std::string line = "Warning: ";
  line.append(message).push_back('\n');
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace mq
