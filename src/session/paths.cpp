#include "session/paths.h"

#include <charconv>
#include <string_view>

#include "io/helpers.h"

namespace qf::session {

namespace {

// Text that is a decimal number as a whole, within what Value holds.
bool ParseNumber(std::string_view Text, uint32_t& Value) {
  const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  return !Text.empty() && error == std::errc() && end == Text.data() + Text.size();
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// "NAME#N": the N-th entry (from 1, in folder order) of those displayed as NAME, for names that
// several deleted entries share ("$OTES.TXT" from NOTES.TXT and BOTES.TXT).
TObject* NthOfName(TCustomDirectory& Folder, const std::string& Part) {
  const size_t hash = Part.rfind('#');
  uint32_t n = 0;
  if (hash == std::string::npos || !ParseNumber(std::string_view(Part).substr(hash + 1), n) ||
      n == 0)
    return nullptr;
  const std::string name = Part.substr(0, hash);
  for (auto& e : *Folder.Entries)
    if (NameOf(e.get()) == name && --n == 0) return e.get();
  return nullptr;
}

}  // namespace

std::vector<std::string> SplitPath(const std::string& Path) {
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i < Path.size(); ++i) {
    const char c = Path[i];
    if (c == '\\' && i + 3 < Path.size() && (Path[i + 1] == 'x' || Path[i + 1] == 'X')) {
      const std::string code = Lower(Path.substr(i + 2, 2));
      if (code == "2f" || code == "5c") {
        part += code == "2f" ? '/' : '\\';
        i += 3;
        continue;
      }
    }
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string NameOf(TObject* o) {
  const TCustomEntry* entry = AsEntry(o);
  return entry ? entry->Name : "";
}

// Finds an entry by its display path below the top folder; the top folder itself for "/". A
// name is matched exactly first, then without regard to letter case when that is unambiguous.
TObject* Resolve(TCustomDirectory* Top, const std::string& Path, bool Deleted, std::string& Error) {
  TObject* current = Top;
  std::string walked;
  for (const std::string& part : SplitPath(Path)) {
    auto* folder = dynamic_cast<TCustomDirectory*>(current);
    if (!folder) {
      Error = walked + " is a file, not a folder";
      return nullptr;
    }
    if (!folder->Entries) folder->ReadEntries(Deleted, Deleted);
    TObject* exact = nullptr;
    std::vector<TObject*> folded;
    for (auto& e : *folder->Entries) {
      std::string name = NameOf(e.get());
      if (name == part) {
        exact = e.get();
        break;
      }
      if (Lower(name) == Lower(part)) folded.push_back(e.get());
    }
    walked += "/" + part;
    if (exact) {
      current = exact;
    } else if (folded.size() == 1) {
      current = folded.front();
    } else if (TObject* nth = NthOfName(*folder, part)) {
      current = nth;
    } else {
      Error = walked + ": not found" +
              (folded.size() > 1 ? " (several names differ only in case)" : "");
      return nullptr;
    }
  }
  return current;
}

// "/" then the folder names and the entry's own name, from the top folder down.
std::string DisplayPath(TObject* Entry, const TCustomDirectory* Top) {
  std::string path = PathStep(NameOf(Entry));
  const TCustomEntry* entry = AsEntry(Entry);
  const TCustomDirectory* parent = entry ? entry->Parent : nullptr;
  for (; parent && parent != Top; parent = parent->Parent)
    path = PathStep(parent->Name) + "/" + path;
  return "/" + path;
}

}  // namespace qf::session
