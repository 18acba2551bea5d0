// The check of a mp4 file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckMp4(IByteSource&) {
  return {};
}

}  // namespace qf::content
