// The check of a tiff file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckTiff(IByteSource&) {
  return {};
}

}  // namespace qf::content
