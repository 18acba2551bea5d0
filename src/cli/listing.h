// What the command line prints of entries and volumes: text lines, JSON (one object a line,
// written with nlohmann-json) or The Sleuth Kit's body file.
#pragma once

#include <string>
#include <vector>

#include "disk/filesystem.h"
#include "session/session.h"

namespace qf::cli {

enum class TFormat { Text, Json, BodyFile };

// The entries of one listing, printed as they are added; a JSON listing is one array. A JSON
// listing reads every file it lists: its objects carry the verdict on the file's content, read
// as a save from the file's view reads it.
class TListing {
 public:
  // The entries of View, their paths from Top.
  TListing(TFormat Format, const TCustomDirectory* Top, TFindView View = fvRoot)
      : format_(Format), top_(Top), view_(View) {}
  ~TListing();
  TListing(const TListing&) = delete;
  TListing& operator=(const TListing&) = delete;
  void Add(TObject* Entry) { Add(Entry, top_, view_, false); }
  // An entry of View ("deleted", "lost", "root" as ViewName says), its path from that view's
  // Top: a text line ends with the view, a JSON object gains the key "view".
  void Add(TObject* Entry, const TCustomDirectory* Top, TFindView View) {
    Add(Entry, Top, View, true);
  }

 private:
  void Add(TObject* Entry, const TCustomDirectory* Top, TFindView View, bool NameView);

  TFormat format_;
  const TCustomDirectory* top_;
  TFindView view_;
  bool first_ = true;
};

// The walk a file's bytes come by in View, and the verdict on what they hold: the walk
// "Automatic (check content)" takes for a deleted file and for any file of a view whose files
// lost their chains, the volume's own mode for a live file of the root.
TWalkChoice ListedVerdict(TCustomFile& File, TFindView View);

// The session's devices and the given volumes, as text or as one JSON object.
void PrintVolumes(session::TSession& S, const std::vector<TCustomDrive*>& Volumes, bool Json);

}  // namespace qf::cli
