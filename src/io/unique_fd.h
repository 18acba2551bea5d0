// A file descriptor closed when it goes out of scope.
#pragma once

#include <unistd.h>

namespace qf {

class TUniqueFd {
 public:
  explicit TUniqueFd(int Fd) : Fd_(Fd) {}
  ~TUniqueFd() {
    if (Fd_ >= 0) close(Fd_);
  }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  int Get() const { return Fd_; }

 private:
  int Fd_;
};

}  // namespace qf
