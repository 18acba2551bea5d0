// The check of a gif file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckGif(IByteSource&) {
  return {};
}

}  // namespace qf::content
