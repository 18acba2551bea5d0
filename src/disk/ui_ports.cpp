#include "disk/ui_ports.h"

namespace qf {

TDiskHost& DiskHost() {
  static TDiskHost host;
  return host;
}

}  // namespace qf
