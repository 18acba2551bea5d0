#include "session/views.h"

#include "io/ports.h"
#include "io/statusdlg.h"

namespace qf::session {

namespace {

// The scan-area dialog answered with the range the front end was given: the whole volume, or
// what First and Last say.
class TClusterRange : public IClusterDialog {
 public:
  TClusterRange(std::optional<uint32_t> First, std::optional<uint32_t> Last)
      : first_(First), last_(Last) {}
  bool Execute() override {
    if (first_) FirstCluster = *first_;
    if (last_) LastCluster = *last_;
    return true;
  }

 private:
  std::optional<uint32_t> first_, last_;
};

}  // namespace

TCustomDirectory* TopFolder(TVolume& V, TFindView View) {
  switch (View) {
    case fvDeleted:
      return V.Drive->DeletedFiles.get();
    case fvLost:
      return V.Drive->LostAndFound.get();
    case fvCarved:
      return V.Drive->FoundByContent.get();
    case fvRoot:
      break;
  }
  return V.Drive->Root.get();
}

void FindLostFolders(TVolume& V, std::optional<uint32_t> First, std::optional<uint32_t> Last) {
  TClusterRange range(First, Last);
  const TScopedDiskHost port(&TDiskHost::ClusterRange, &range);
  V.Drive->FindLostDirs(ProgressDialog());
}

void FindByContent(TVolume& V, std::optional<uint32_t> First, std::optional<uint32_t> Last) {
  TClusterRange range(First, Last);
  const TScopedDiskHost port(&TDiskHost::ClusterRange, &range);
  V.Drive->FindByContent(ProgressDialog());
}

const char* ViewName(TFindView View) {
  switch (View) {
    case fvDeleted:
      return "deleted";
    case fvLost:
      return "lost";
    case fvCarved:
      return "carved";
    case fvRoot:
      break;
  }
  return "root";
}

}  // namespace qf::session
