// What the command line prints of entries and volumes: text lines, JSON (one object a line,
// written with nlohmann-json) or The Sleuth Kit's body file.
#pragma once

#include <string>
#include <vector>

#include "disk/filesystem.h"
#include "session/session.h"

namespace qf::cli {

enum class TFormat { Text, Json, BodyFile };

// The entries of one listing, printed as they are added; a JSON listing is one array.
class TListing {
 public:
  TListing(TFormat Format, const TCustomDirectory* Top) : format_(Format), top_(Top) {}
  ~TListing();
  TListing(const TListing&) = delete;
  TListing& operator=(const TListing&) = delete;
  void Add(TObject* Entry) { Add(Entry, top_, nullptr); }
  // An entry of the view named View ("deleted", "lost", "root"), its path from that view's Top:
  // a text line ends with the view, a JSON object gains the key "view".
  void Add(TObject* Entry, const TCustomDirectory* Top, const char* View);

 private:
  TFormat format_;
  const TCustomDirectory* top_;
  bool first_ = true;
};

// The session's devices and the given volumes, as text or as one JSON object.
void PrintVolumes(session::TSession& S, const std::vector<TCustomDrive*>& Volumes, bool Json);

}  // namespace qf::cli
