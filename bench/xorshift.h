// The corpus makers' number stream: xorshift32, so a seed always gives the
// same corpus, on any machine and library.
#pragma once

namespace kvr::bench {

class Xorshift32 {
 public:
  explicit Xorshift32(unsigned seed) : state_(seed) {}
  unsigned Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  unsigned state_;
};

}  // namespace kvr::bench
