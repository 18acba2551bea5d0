#include "io/save/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace qf {

struct TDigest::TState {
  EVP_MD_CTX* Md5 = nullptr;
  EVP_MD_CTX* Sha256 = nullptr;
};

namespace {

std::string Hex(const unsigned char* Bytes, unsigned Length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(Length * 2);
  for (unsigned i = 0; i < Length; ++i) {
    out += kDigits[Bytes[i] >> 4];
    out += kDigits[Bytes[i] & 15];
  }
  return out;
}

std::string Final(EVP_MD_CTX* Context) {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  if (EVP_DigestFinal_ex(Context, bytes, &length) != 1) return "";
  return Hex(bytes, length);
}

}  // namespace

TDigest::TDigest() : state_(std::make_unique<TState>()) {
  state_->Md5 = EVP_MD_CTX_new();
  state_->Sha256 = EVP_MD_CTX_new();
  if (!state_->Md5 || !state_->Sha256 || EVP_DigestInit_ex(state_->Md5, EVP_md5(), nullptr) != 1 ||
      EVP_DigestInit_ex(state_->Sha256, EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(state_->Md5);
    EVP_MD_CTX_free(state_->Sha256);
    throw std::runtime_error("the hash functions of libcrypto are not available");
  }
}

TDigest::~TDigest() {
  EVP_MD_CTX_free(state_->Md5);
  EVP_MD_CTX_free(state_->Sha256);
}

void TDigest::Update(const uint8_t* Data, size_t Length) {
  EVP_DigestUpdate(state_->Md5, Data, Length);
  EVP_DigestUpdate(state_->Sha256, Data, Length);
}

void TDigest::Finish(std::string& Md5, std::string& Sha256) {
  Md5 = Final(state_->Md5);
  Sha256 = Final(state_->Sha256);
}

}  // namespace qf
