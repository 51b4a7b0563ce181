// Reading and writing whole descriptors.
#include "file_io.h"

#include <unistd.h>

#include <cerrno>

namespace ds2d {

// Both functions loop until the end of input or the last byte, since one call may move only part;
// an interrupted call is repeated.
int read_whole(int fd, std::string& bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

int write_whole(int fd, std::string_view bytes) {
  for (std::size_t put = 0; put < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // No progress and no error number: EIO ends what could loop forever.
    if (n == 0) return EIO;
    put += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace ds2d
