// The checks of plain text and RTF: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckText(IByteSource&) {
  return {};
}

TVerdict CheckRtf(IByteSource&) {
  return {};
}

}  // namespace qf::content
