// The check of a PDF file. The file is walked from its header as a reader would parse it without
// its index: object after object ("N G obj ... endobj"), each stream's data to its "endstream"
// and, where it is Flate-compressed, inflated to its end; the cross-reference sections, trailers,
// "startxref" and "%%EOF" lines between them. Incremental updates and linearized files have more
// than one "%%EOF": the walk goes on past one while objects or cross-references follow it, and
// the file ends after the last. The cross-reference that the last "startxref" names, and those
// its /Prev and /XRefStm lead to, must then put every object in use exactly where the walk found
// "N G obj". Walking forward rather than starting from "startxref" is what tells where a cut file
// stops making sense, and lets the content scan, whose stretch runs on past the file, use the same
// check.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/bytewindow.h"
#include "content/checkers.h"

namespace qf::content {

namespace {

bool IsWhite(int C) {
  return C == 0 || C == 9 || C == 10 || C == 12 || C == 13 || C == 32;
}
bool IsDelimiter(int C) {
  return C == '(' || C == ')' || C == '<' || C == '>' || C == '[' || C == ']' || C == '{' ||
         C == '}' || C == '/' || C == '%';
}
bool IsRegular(int C) {
  return C >= 0 && !IsWhite(C) && !IsDelimiter(C);
}

// A dictionary's entries that the check uses, flattened: a nested dictionary's keys are prefixed
// with its own ("DecodeParms.Predictor"), an array keeps its numbers and its first name.
struct TDict {
  std::map<std::string, int64_t> Numbers;
  std::map<std::string, std::string> Names;
  std::map<std::string, std::vector<int64_t>> Arrays;
  std::set<std::string> Refs;
  bool Has(const std::string& Key) const {
    return Numbers.count(Key) || Names.count(Key) || Arrays.count(Key) || Refs.count(Key);
  }
};

struct TXrefEntry {
  uint64_t Number = 0;
  uint64_t Offset = 0;
  uint64_t Generation = 0;
};

// A cross-reference section: a table with its trailer, or a cross-reference stream.
struct TSection {
  uint64_t Start = 0;
  std::vector<TXrefEntry> InUse;
  std::optional<uint64_t> Prev, XRefStm;
  bool Encrypted = false;
  bool Readable = true;  // false for a stream whose encoding this check does not decode
};

struct TObject {
  uint64_t Number = 0;
  uint64_t Generation = 0;
};

// A stream's data as a source of its own, for the check of the type it holds.
class TStretch : public IByteSource {
 public:
  TStretch(IByteSource& Base, uint64_t Start, uint64_t Size)
      : base_(Base), start_(Start), size_(Size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t Offset, uint8_t* Buffer, size_t Count, size_t& Got) override {
    Got = 0;
    if (Offset >= size_) return true;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(Count, size_ - Offset));
    return base_.Read(start_ + Offset, Buffer, want, Got);
  }

 private:
  IByteSource& base_;
  uint64_t start_, size_;
};

constexpr size_t kMaxToken = 4096;
constexpr int kMaxNesting = 64;

class TPdfWalk {
 public:
  explicit TPdfWalk(IByteSource& Source) : w_(Source), size_(w_.Size()) {}
  TVerdict Run();

 private:
  enum class TTok {
    End,
    Number,
    Keyword,
    Name,
    DictOpen,
    DictClose,
    ArrayOpen,
    ArrayClose,
    String,
    Bad
  };

  uint64_t SkipWhite(uint64_t At, bool StopAtEof);
  TTok Token(uint64_t& At, std::string& Text);
  bool ParseValue(uint64_t& At, TDict& Dict, const std::string& Key, int Depth, TTok* Kind);
  bool ObjectHeaderAt(uint64_t At, TObject& Object, uint64_t& After);
  std::optional<TVerdict> Object(uint64_t Start, uint64_t& At);
  std::optional<TVerdict> XrefTable(uint64_t Start, uint64_t& At);
  std::optional<TVerdict> CheckReferences(uint64_t StartXref, uint64_t StartXrefAt);
  bool DecodeXrefStream(const TDict& Dict, uint64_t Data, uint64_t DataEnd, TSection& Section);
  bool Aborted() const { return w_.Aborted() || aborted_; }
  // A damage found by the walk, counted from an earlier stream that did not inflate if there is
  // one: once the file is damaged, whether it is encrypted (which would excuse that stream) is
  // no longer to be known.
  TVerdict Fail(uint64_t From, std::string Why) const {
    if (streamFailure_ && *streamFailure_ < From) return Damaged(*streamFailure_, streamWhy_);
    return Damaged(From, std::move(Why));
  }
  TVerdict Fail(const TVerdict& Verdict) const {
    if (Verdict.Kind != TVerdictKind::Damaged) return Verdict;
    return Fail(Verdict.DamagedFrom, Verdict.Why);
  }

  TByteWindow w_;
  uint64_t size_;
  bool aborted_ = false;
  std::map<uint64_t, TObject> objects_;    // by offset
  std::map<uint64_t, TSection> sections_;  // by offset: tables and cross-reference streams
  std::optional<uint64_t> streamFailure_;
  std::string streamWhy_;  // the first stream whose data is damaged
  bool encrypted_ = false;
  uint64_t lastStartXref_ = 0, lastStartXrefAt_ = 0;
  bool haveStartXref_ = false;
};

uint64_t TPdfWalk::SkipWhite(uint64_t At, bool StopAtEof) {
  while (true) {
    const int c = w_.Byte(At);
    if (c < 0) return At;
    if (IsWhite(c)) {
      ++At;
    } else if (c == '%') {
      if (StopAtEof && (w_.Matches(At, "%%EOF") || w_.Matches(At, "%PDF-"))) return At;
      while (true) {
        const int d = w_.Byte(At);
        if (d < 0 || d == '\n' || d == '\r') break;
        ++At;
      }
    } else {
      return At;
    }
  }
}

TPdfWalk::TTok TPdfWalk::Token(uint64_t& At, std::string& Text) {
  Text.clear();
  At = SkipWhite(At, false);
  const int c = w_.Byte(At);
  if (c < 0) return TTok::End;
  if (c == '<' && w_.Byte(At + 1) == '<') {
    At += 2;
    return TTok::DictOpen;
  }
  if (c == '>' && w_.Byte(At + 1) == '>') {
    At += 2;
    return TTok::DictClose;
  }
  if (c == '[') {
    ++At;
    return TTok::ArrayOpen;
  }
  if (c == ']') {
    ++At;
    return TTok::ArrayClose;
  }
  if (c == '(') {
    // A literal string: balanced parentheses, a backslash escapes the next byte.
    int depth = 0;
    while (true) {
      const int d = w_.Byte(At);
      if (d < 0) return TTok::Bad;
      ++At;
      if (d == '\\') {
        ++At;
      } else if (d == '(') {
        ++depth;
      } else if (d == ')' && --depth == 0) {
        return TTok::String;
      }
    }
  }
  if (c == '<') {
    // A hexadecimal string: hex digits and white space to '>'.
    for (++At;; ++At) {
      const int d = w_.Byte(At);
      if (d == '>') {
        ++At;
        return TTok::String;
      }
      if (d < 0 || !(IsWhite(d) || std::isxdigit(d))) return TTok::Bad;
    }
  }
  if (c == '/') {
    for (++At; IsRegular(w_.Byte(At)) && Text.size() < kMaxToken; ++At)
      Text.push_back(static_cast<char>(w_.Byte(At)));
    return TTok::Name;
  }
  if (!IsRegular(c)) return TTok::Bad;
  for (; IsRegular(w_.Byte(At)) && Text.size() < kMaxToken; ++At)
    Text.push_back(static_cast<char>(w_.Byte(At)));
  const bool numeric =
      !Text.empty() && Text.find_first_not_of("0123456789+-.") == std::string::npos;
  return numeric ? TTok::Number : TTok::Keyword;
}

bool IsInteger(const std::string& Text) {
  return !Text.empty() && Text.size() < 19 &&
         Text.find_first_not_of("0123456789") == std::string::npos;
}

// One value from At: Kind tells what it was; Dict receives what a dictionary holds (under Key's
// prefix). False where the bytes are no value.
bool TPdfWalk::ParseValue(uint64_t& At, TDict& Dict, const std::string& Key, int Depth,
                          TTok* Kind) {
  if (Depth > kMaxNesting) return false;
  std::string text;
  const TTok t = Token(At, text);
  if (Kind) *Kind = t;
  switch (t) {
    case TTok::Number: {
      // "N G R" is a reference.
      uint64_t look = At;
      std::string second, third;
      if (IsInteger(text) && Token(look, second) == TTok::Number && IsInteger(second) &&
          Token(look, third) == TTok::Keyword && third == "R") {
        At = look;
        Dict.Refs.insert(Key);
        return true;
      }
      if (IsInteger(text)) Dict.Numbers[Key] = std::stoll(text);
      return true;
    }
    case TTok::Name:
      Dict.Names[Key] = text;
      return true;
    case TTok::Keyword:
      return text == "true" || text == "false" || text == "null";
    case TTok::String:
      return true;
    case TTok::ArrayOpen: {
      std::vector<int64_t>& numbers = Dict.Arrays[Key];
      for (int i = 0;; ++i) {
        uint64_t look = At;
        std::string inner;
        if (Token(look, inner) == TTok::ArrayClose) {
          At = look;
          return true;
        }
        TDict element;
        TTok kind;
        if (!ParseValue(At, element, Key, Depth + 1, &kind)) return false;
        if (kind == TTok::Number && element.Numbers.count(Key))
          numbers.push_back(element.Numbers[Key]);
        if (kind == TTok::Name && !Dict.Names.count(Key)) Dict.Names[Key] = element.Names[Key];
        if (kind == TTok::DictOpen && i == 0)
          for (const auto& [k, v] : element.Numbers) Dict.Numbers[k] = v;
      }
    }
    case TTok::DictOpen: {
      const std::string prefix = Key.empty() ? "" : Key + ".";
      while (true) {
        std::string name;
        const TTok k = Token(At, name);
        if (k == TTok::DictClose) return true;
        if (k != TTok::Name) return false;
        if (!ParseValue(At, Dict, prefix + name, Depth + 1, nullptr)) return false;
      }
    }
    default:
      return false;
  }
}

bool TPdfWalk::ObjectHeaderAt(uint64_t At, TObject& Object, uint64_t& After) {
  std::string a, b, c;
  uint64_t p = At;
  if (Token(p, a) != TTok::Number || !IsInteger(a)) return false;
  if (Token(p, b) != TTok::Number || !IsInteger(b)) return false;
  if (Token(p, c) != TTok::Keyword || c != "obj") return false;
  Object.Number = std::stoull(a);
  Object.Generation = std::stoull(b);
  After = p;
  return true;
}

// The object at Start; At is left after its "endobj". A verdict when it is damaged.
std::optional<TVerdict> TPdfWalk::Object(uint64_t Start, uint64_t& At) {
  TObject object;
  if (!ObjectHeaderAt(Start, object, At)) return Damaged(Start, "an object's header is malformed");
  TDict dict;
  TTok kind;
  if (!ParseValue(At, dict, "", 0, &kind)) {
    if (Aborted()) return TVerdict{};
    return Damaged(Start, "an object's value is malformed or cut");
  }
  std::string word;
  uint64_t after = At;
  TTok t = Token(after, word);
  if (t == TTok::Keyword && word == "stream" && kind == TTok::DictOpen) {
    // The data begins after the line end that follows the keyword.
    uint64_t data = after;
    if (w_.Byte(data) == '\r') ++data;
    if (w_.Byte(data) == '\n') ++data;
    uint64_t dataEnd = 0, streamEnd = 0;
    auto endstreamAt = [&](uint64_t P) {
      const uint64_t q = SkipWhite(P, false);
      return w_.Matches(q, "endstream") ? std::optional<uint64_t>(q + 9) : std::nullopt;
    };
    if (dict.Numbers.count("Length")) {
      const int64_t length = dict.Numbers["Length"];
      if (length < 0) return Damaged(Start, "a stream's length is negative");
      if (data + static_cast<uint64_t>(length) > size_)
        return Damaged(Start, "a stream runs past the end");
      dataEnd = data + static_cast<uint64_t>(length);
      const auto end = endstreamAt(dataEnd);
      if (!end) {
        if (Aborted()) return TVerdict{};
        return Damaged(Start, "a stream does not end where its length says");
      }
      streamEnd = *end;
    } else {
      // The length is in another object, maybe one further on: the data runs to "endstream".
      uint64_t p = data;
      while (true) {
        const int c = w_.Byte(p);
        if (c < 0) {
          if (Aborted()) return TVerdict{};
          return Damaged(Start, "a stream runs past the end");
        }
        if (c == 'e' && w_.Matches(p, "endstream")) break;
        ++p;
      }
      dataEnd = p;
      if (dataEnd > data && w_.Byte(dataEnd - 1) == '\n') --dataEnd;
      if (dataEnd > data && w_.Byte(dataEnd - 1) == '\r') --dataEnd;
      streamEnd = p + 9;
    }
    if (dict.Names.count("Type") && dict.Names["Type"] == "XRef") {
      TSection section;
      section.Start = Start;
      if (!DecodeXrefStream(dict, data, dataEnd, section)) {
        if (Aborted()) return TVerdict{};
        section.Readable = false;
      }
      if (section.Encrypted) encrypted_ = true;
      sections_[Start] = std::move(section);
    } else if (dict.Names.count("Filter") && dict.Names["Filter"] == "FlateDecode" &&
               !streamFailure_) {
      const TInflated z = InflateStretch(w_, data, dataEnd, false, false);
      if (z.Aborted) {
        aborted_ = true;
        return TVerdict{};
      }
      if (z.Broken || !z.Ended) {
        streamFailure_ = data;
        streamWhy_ = "a Flate stream does not inflate";
      }
    } else if (dict.Names.count("Filter") && dict.Names["Filter"] == "DCTDecode" &&
               !streamFailure_) {
      // A scanned page or a photograph: the JPEG it is, checked as a JPEG file is.
      TStretch jpeg(w_.Source(), data, dataEnd - data);
      const TVerdict v = CheckJpeg(jpeg);
      if (v.Kind == TVerdictKind::Damaged) {
        streamFailure_ = data + v.DamagedFrom;
        streamWhy_ = "a JPEG image stream is damaged: " + v.Why;
      }
    }
    At = streamEnd;
    after = At;
    t = Token(after, word);
  }
  if (t != TTok::Keyword || word != "endobj") {
    if (Aborted()) return TVerdict{};
    return Damaged(Start, "an object does not end with \"endobj\"");
  }
  At = after;
  objects_[Start] = object;
  return std::nullopt;
}

// A cross-reference table at Start ("xref", subsections of 20-byte entries) and its trailer.
std::optional<TVerdict> TPdfWalk::XrefTable(uint64_t Start, uint64_t& At) {
  TSection section;
  section.Start = Start;
  At = Start + 4;
  std::string a, b, c;
  while (true) {
    uint64_t p = At;
    const TTok t = Token(p, a);
    if (t == TTok::Keyword && a == "trailer") {
      At = p;
      break;
    }
    if (t != TTok::Number || !IsInteger(a) || Token(p, b) != TTok::Number || !IsInteger(b)) {
      if (Aborted()) return TVerdict{};
      return Damaged(Start, "a cross-reference table is malformed or cut");
    }
    const uint64_t first = std::stoull(a);
    const uint64_t count = std::stoull(b);
    if (count > size_ / 20 + 1) return Damaged(Start, "a cross-reference table is malformed");
    for (uint64_t i = 0; i < count; ++i) {
      std::string offset, generation, type;
      if (Token(p, offset) != TTok::Number || !IsInteger(offset) ||
          Token(p, generation) != TTok::Number || !IsInteger(generation) ||
          Token(p, type) != TTok::Keyword || (type != "n" && type != "f")) {
        if (Aborted()) return TVerdict{};
        return Damaged(Start, "a cross-reference table is malformed or cut");
      }
      if (type == "n" && first + i != 0)
        section.InUse.push_back({first + i, std::stoull(offset), std::stoull(generation)});
    }
    At = p;
  }
  TDict trailer;
  TTok kind;
  if (!ParseValue(At, trailer, "", 0, &kind) || kind != TTok::DictOpen) {
    if (Aborted()) return TVerdict{};
    return Damaged(Start, "a trailer is malformed or cut");
  }
  if (trailer.Numbers.count("Prev")) section.Prev = trailer.Numbers["Prev"];
  if (trailer.Numbers.count("XRefStm")) section.XRefStm = trailer.Numbers["XRefStm"];
  section.Encrypted = trailer.Has("Encrypt");
  if (section.Encrypted) encrypted_ = true;
  sections_[Start] = std::move(section);
  return std::nullopt;
}

// A cross-reference stream's entries: Flate-compressed rows of W-sized fields, rows maybe
// filtered as PNG does.
bool TPdfWalk::DecodeXrefStream(const TDict& Dict, uint64_t Data, uint64_t DataEnd,
                                TSection& Section) {
  if (Dict.Numbers.count("Prev")) Section.Prev = Dict.Numbers.at("Prev");
  Section.Encrypted = Dict.Has("Encrypt");
  if (!Dict.Arrays.count("W") || Dict.Arrays.at("W").size() != 3) return false;
  const std::vector<int64_t>& widths = Dict.Arrays.at("W");
  for (int64_t width : widths)
    if (width < 0 || width > 8) return false;
  std::vector<uint8_t> rows;
  const bool flate = Dict.Names.count("Filter") && Dict.Names.at("Filter") == "FlateDecode";
  if (flate) {
    const TInflated z = InflateStretch(w_, Data, DataEnd, false, false, &rows, 64 << 20);
    if (z.Aborted) aborted_ = true;
    if (z.Broken || !z.Ended) {
      if (!streamFailure_) {
        streamFailure_ = Data;
        streamWhy_ = "a Flate stream does not inflate";
      }
      return false;
    }
  } else if (Dict.Names.count("Filter")) {
    return false;
  } else {
    if (DataEnd - Data > (64u << 20)) return false;
    rows.resize(DataEnd - Data);
    if (!w_.Get(Data, rows.data(), rows.size())) return false;
  }
  const size_t rowSize = static_cast<size_t>(widths[0] + widths[1] + widths[2]);
  if (rowSize == 0) return false;
  const int64_t predictor =
      Dict.Numbers.count("DecodeParms.Predictor") ? Dict.Numbers.at("DecodeParms.Predictor") : 1;
  std::vector<uint8_t> plain;
  if (predictor >= 10) {
    // Each row is led by its PNG filter type; one byte per pixel.
    const size_t columns = Dict.Numbers.count("DecodeParms.Columns")
                               ? static_cast<size_t>(Dict.Numbers.at("DecodeParms.Columns"))
                               : 1;
    if (columns != rowSize) return false;
    std::vector<uint8_t> prior(columns, 0), row(columns);
    for (size_t at = 0; at + columns + 1 <= rows.size(); at += columns + 1) {
      const uint8_t filter = rows[at];
      for (size_t i = 0; i < columns; ++i) {
        const int x = rows[at + 1 + i];
        const int left = i ? row[i - 1] : 0;
        const int up = prior[i];
        const int upLeft = i ? prior[i - 1] : 0;
        int value = 0;
        switch (filter) {
          case 0:
            value = x;
            break;
          case 1:
            value = x + left;
            break;
          case 2:
            value = x + up;
            break;
          case 3:
            value = x + (left + up) / 2;
            break;
          case 4: {
            const int p = left + up - upLeft;
            const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
            value = x + ((pa <= pb && pa <= pc) ? left : pb <= pc ? up : upLeft);
            break;
          }
          default:
            return false;
        }
        row[i] = static_cast<uint8_t>(value);
      }
      plain.insert(plain.end(), row.begin(), row.end());
      prior = row;
    }
  } else if (predictor == 1) {
    plain = std::move(rows);
  } else {
    return false;
  }
  std::vector<int64_t> index;
  if (Dict.Arrays.count("Index")) {
    index = Dict.Arrays.at("Index");
  } else if (Dict.Numbers.count("Size")) {
    index = {0, Dict.Numbers.at("Size")};
  }
  auto field = [&](size_t At, int64_t Width) {
    uint64_t value = 0;
    for (int64_t i = 0; i < Width; ++i) value = value << 8 | plain[At + static_cast<size_t>(i)];
    return value;
  };
  size_t at = 0;
  for (size_t pair = 0; pair + 1 < index.size(); pair += 2) {
    for (int64_t i = 0; i < index[pair + 1]; ++i, at += rowSize) {
      if (at + rowSize > plain.size()) return false;
      const uint64_t type = widths[0] ? field(at, widths[0]) : 1;
      if (type == 1 && index[pair] + i != 0)
        Section.InUse.push_back(
            {static_cast<uint64_t>(index[pair] + i),
             field(at + static_cast<size_t>(widths[0]), widths[1]),
             field(at + static_cast<size_t>(widths[0] + widths[1]), widths[2])});
    }
  }
  return true;
}

// The sections from the last "startxref" on: every object they put in use is where the walk
// found it.
std::optional<TVerdict> TPdfWalk::CheckReferences(uint64_t StartXref, uint64_t StartXrefAt) {
  std::vector<uint64_t> pending{StartXref};
  std::set<uint64_t> seen;
  while (!pending.empty()) {
    const uint64_t at = pending.back();
    pending.pop_back();
    if (!seen.insert(at).second) continue;
    auto section = sections_.find(at);
    if (section == sections_.end())
      return Damaged(std::min(at, StartXrefAt), "no cross-reference where one is named");
    const TSection& s = section->second;
    if (!s.Readable) continue;
    for (const TXrefEntry& e : s.InUse) {
      // Some writers count an object's offset from the line end before it.
      auto object = objects_.find(e.Offset);
      if (object == objects_.end()) object = objects_.find(SkipWhite(e.Offset, false));
      if (object == objects_.end() || object->second.Number != e.Number ||
          object->second.Generation != e.Generation)
        return Damaged(std::min(e.Offset, s.Start), "object " + std::to_string(e.Number) +
                                                        " is not where its cross-reference "
                                                        "puts it");
    }
    if (s.Prev) pending.push_back(*s.Prev);
    if (s.XRefStm) pending.push_back(*s.XRefStm);
  }
  return std::nullopt;
}

TVerdict TPdfWalk::Run() {
  if (!w_.Matches(0, "%PDF-")) return Aborted() ? TVerdict{} : Damaged(0, "no \"%PDF-\" header");
  uint64_t at = 5;
  while (IsRegular(w_.Byte(at))) ++at;
  std::optional<uint64_t> end;  // after the last "%%EOF" and its line end
  uint64_t endStartXref = 0, endStartXrefAt = 0;
  bool endHasStartXref = false;
  while (true) {
    at = SkipWhite(at, true);
    if (Aborted()) return {};
    const int c = w_.Byte(at);
    // The walk ran out before a "%%EOF" closed what it found: the cross-reference and the
    // trailer that belong at the end are missing.
    if (c < 0) return Fail(size_, "the file ends before its cross-reference and \"%%EOF\"");
    TObject object;
    uint64_t after = 0;
    if (c == '%' && w_.Matches(at, "%PDF-"))
      return Fail(at, "another PDF begins before this one's \"%%EOF\"");
    if (c == '%') {
      // "%%EOF", then a line end.
      uint64_t p = at + 5;
      if (w_.Byte(p) == '\r') ++p;
      if (w_.Byte(p) == '\n') ++p;
      end = p;
      endHasStartXref = haveStartXref_;
      endStartXref = lastStartXref_;
      endStartXrefAt = lastStartXrefAt_;
      // An update or the rest of a linearized file goes on with objects or a cross-reference;
      // anything else after "%%EOF" is not the file's.
      // Comment lines may stand between, but a header line begins another file, as when the
      // content scan follows one PDF that was written right after another.
      uint64_t next = p;
      while (true) {
        while (IsWhite(w_.Byte(next))) ++next;
        if (w_.Byte(next) != '%' || w_.Matches(next, "%%EOF") || w_.Matches(next, "%PDF-")) break;
        while (w_.Byte(next) >= 0 && w_.Byte(next) != '\n' && w_.Byte(next) != '\r') ++next;
      }
      if (!w_.Matches(next, "%PDF-") && (ObjectHeaderAt(next, object, after) ||
                                         w_.Matches(next, "xref") || w_.Matches(next, "%%EOF"))) {
        at = next;
        continue;
      }
      if (Aborted()) return {};
      break;
    }
    if (ObjectHeaderAt(at, object, after)) {
      if (auto bad = Object(at, at)) return Fail(*bad);
    } else if (w_.Matches(at, "xref")) {
      if (auto bad = XrefTable(at, at)) return Fail(*bad);
    } else if (w_.Matches(at, "startxref")) {
      std::string number;
      uint64_t p = at + 9;
      if (Token(p, number) != TTok::Number || !IsInteger(number)) {
        if (Aborted()) return {};
        return Fail(at, "\"startxref\" is not followed by an offset");
      }
      haveStartXref_ = true;
      lastStartXref_ = std::stoull(number);
      lastStartXrefAt_ = at;
      at = p;
    } else {
      if (Aborted()) return {};
      return Fail(at, "bytes that are no part of a PDF's structure");
    }
  }
  if (!endHasStartXref) return Fail(*end, "no \"startxref\" before \"%%EOF\"");
  if (auto bad = CheckReferences(endStartXref, endStartXrefAt)) return Fail(*bad);
  if (streamFailure_ && !encrypted_) return Damaged(*streamFailure_, streamWhy_);
  TVerdict v;
  v.Kind = TVerdictKind::Whole;
  v.End = *end;
  return v;
}

}  // namespace

TVerdict CheckPdf(IByteSource& Source) {
  TPdfWalk walk(Source);
  return walk.Run();
}

}  // namespace qf::content
