// The check of a zip file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckZip(IByteSource&) {
  return {};
}

}  // namespace qf::content
