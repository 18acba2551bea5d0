// The check of each type, each reading Source from byte 0 (see CheckAs).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "content/source.h"
#include "content/verdict.h"

namespace qf::content {

// The verdict of a check that found its structure broken from byte From on.
inline TVerdict Damaged(uint64_t From, std::string Why) {
  TVerdict v;
  v.Kind = TVerdictKind::Damaged;
  v.DamagedFrom = From;
  v.Why = std::move(Why);
  return v;
}

TVerdict CheckJpeg(IByteSource& Source);
TVerdict CheckPng(IByteSource& Source);
TVerdict CheckGif(IByteSource& Source);
TVerdict CheckBmp(IByteSource& Source);
TVerdict CheckTiff(IByteSource& Source);
TVerdict CheckPdf(IByteSource& Source);
TVerdict CheckZip(IByteSource& Source);
TVerdict CheckMp4(IByteSource& Source);
TVerdict CheckMp3(IByteSource& Source);
TVerdict CheckText(IByteSource& Source);
TVerdict CheckRtf(IByteSource& Source);

}  // namespace qf::content
