// The check of a bmp file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckBmp(IByteSource&) {
  return {};
}

}  // namespace qf::content
