// Opening paths below a directory descriptor so that no symbolic link, ".."
// or absolute link can lead outside it, even if the tree changes meanwhile.
#pragma once

#include <string>

namespace mq::projection {

// An owned file descriptor (-1: none).
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Descriptor& operator=(Descriptor&& o) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes and reports the close's errno (0 when fine).
  int close();

 private:
  int fd_ = -1;
};

// Opens `relative` (slash-separated, no "..", not absolute, no NUL) below
// the directory `root_fd`, refusing with EXDEV any resolution that leaves
// it. Uses the kernel's beneath-resolution; where that is missing or
// refused, walks component by component without following any link, and
// then every symbolic link on the way is refused with EXDEV. Returns the
// descriptor or -errno.
int open_beneath(int root_fd, const std::string& relative, int flags, unsigned mode);

// Test hook: always take the component walk.
void force_component_walk_for_testing(bool on);

}  // namespace mq::projection
