// The check of a jpeg file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckJpeg(IByteSource&) {
  return {};
}

}  // namespace qf::content
