// The check of a mp3 file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckMp3(IByteSource&) {
  return {};
}

}  // namespace qf::content
