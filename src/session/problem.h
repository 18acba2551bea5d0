// What stands in the way of a front end's work before it starts: an image that cannot be opened,
// a disk the user may not read, a volume text that names no volume. Each front end says it in its
// own way (a line on stderr, a message box, a note under the volume list), so it travels as
// values and is put into words only where it is shown.
#pragma once

#include <string>

namespace qf::session {

enum class TProblemKind {
  // An image or block device the user named could not be attached.
  Named,
  // One of this machine's own disks, found by scanning it, could not be read.
  Machine,
  // The text naming a volume names none, whatever the images hold.
  VolumeText,
  // The image or device was read, but holds no volume that can be used as asked.
  NoVolume,
  // The user cancelled the detection.
  Cancelled,
};

struct TProblem {
  // The image, device or volume text concerned; empty when the problem is not about one.
  std::string Path;
  std::string Reason;
  TProblemKind Kind = TProblemKind::Named;

  // "PATH: reason", or the reason alone.
  std::string Text() const { return Path.empty() ? Reason : Path + ": " + Reason; }
};

}  // namespace qf::session
