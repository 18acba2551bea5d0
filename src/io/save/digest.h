// The MD5 and SHA-256 of a stream of bytes, for the report a forensic user keeps of a save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qf {

class TDigest {
 public:
  TDigest();
  ~TDigest();
  TDigest(const TDigest&) = delete;
  TDigest& operator=(const TDigest&) = delete;
  void Update(const uint8_t* Data, size_t Length);
  // Ends the stream; lower-case hexadecimal digits. Call once.
  void Finish(std::string& Md5, std::string& Sha256);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace qf
