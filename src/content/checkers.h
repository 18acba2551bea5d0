// The check of each type, each reading Source from byte 0 (see CheckAs).
#pragma once

#include "content/source.h"
#include "content/verdict.h"

namespace qf::content {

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
