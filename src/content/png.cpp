// The check of a png file: not written yet, so every such file is "not checked".
#include "content/checkers.h"

namespace qf::content {

TVerdict CheckPng(IByteSource&) {
  return {};
}

}  // namespace qf::content
