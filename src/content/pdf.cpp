// The check of a pdf file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckPdf(IByteSource&) {
  return {};
}

}  // namespace qf::content
