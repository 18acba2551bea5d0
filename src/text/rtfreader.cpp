// The RTF reader: one pass over the bytes with an explicit stack of group states, so that neither
// deep nesting nor long documents cost more than the bytes themselves.
#include "text/rtfreader.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>

#include "io/text/codepage.h"
#include "io/text/utf8.h"

namespace qf {

namespace {

// Parameters beyond this are nonsense from a damaged file; keeping them below it keeps every sum
// made with them inside an int32.
constexpr int64_t kMaxParameter = 1'000'000'000;
// Letters of a control word past this are read but not compared: no known word is longer.
constexpr size_t kMaxWordLength = 32;
// 1,638 points is far beyond any real text and still lays out.
constexpr int64_t kMaxHalfPoints = 3276;
// The model may take this many bytes for each byte read. Real documents need far less; a damaged
// one that changes the format before every character would need more, and is read only so far.
constexpr size_t kModelBytesPerByte = 8;

// The code pages \ansicpg names that this reader knows; any other is read as 1252.
const TCodePage& CodePage(int Number) {
  const TCodePage* page = FindCodePage(Number == 437 || Number == 850 ? Number : 1252);
  return *page;
}

enum class TAction : uint8_t {
  Bold,
  Italic,
  Underline,
  UnderlineNone,
  FontSize,
  Color,
  Plain,
  Paragraph,
  Line,
  Character,  // a word that stands for one character: \tab, \emdash, ...
  Red,
  Green,
  Blue,
  ColorTable,
  Skip,  // a destination whose content is not text to show
  Binary,
  Unicode,
  UnicodeSkip,
  CodePage,
  DosCodePage,
  Dos850CodePage,
  AnsiCodePage,
};

struct TWord {
  TAction Action;
  uint32_t Character = 0;
};

const std::unordered_map<std::string_view, TWord>& Words() {
  static const std::unordered_map<std::string_view, TWord> words = {
      {"b", {TAction::Bold}},
      {"i", {TAction::Italic}},
      {"ul", {TAction::Underline}},
      {"uld", {TAction::Underline}},
      {"uldb", {TAction::Underline}},
      {"uldash", {TAction::Underline}},
      {"ulth", {TAction::Underline}},
      {"ulw", {TAction::Underline}},
      {"ulwave", {TAction::Underline}},
      {"ulnone", {TAction::UnderlineNone}},
      {"fs", {TAction::FontSize}},
      {"cf", {TAction::Color}},
      {"plain", {TAction::Plain}},
      {"par", {TAction::Paragraph}},
      {"sect", {TAction::Paragraph}},
      {"page", {TAction::Paragraph}},
      {"row", {TAction::Paragraph}},
      {"line", {TAction::Line}},
      {"tab", {TAction::Character, '\t'}},
      {"cell", {TAction::Character, '\t'}},
      {"emdash", {TAction::Character, 0x2014}},
      {"endash", {TAction::Character, 0x2013}},
      {"emspace", {TAction::Character, 0x2003}},
      {"enspace", {TAction::Character, 0x2002}},
      {"bullet", {TAction::Character, 0x2022}},
      {"lquote", {TAction::Character, 0x2018}},
      {"rquote", {TAction::Character, 0x2019}},
      {"ldblquote", {TAction::Character, 0x201C}},
      {"rdblquote", {TAction::Character, 0x201D}},
      {"red", {TAction::Red}},
      {"green", {TAction::Green}},
      {"blue", {TAction::Blue}},
      {"colortbl", {TAction::ColorTable}},
      {"fonttbl", {TAction::Skip}},
      {"stylesheet", {TAction::Skip}},
      {"info", {TAction::Skip}},
      {"pict", {TAction::Skip}},
      {"object", {TAction::Skip}},
      {"nonshppict", {TAction::Skip}},
      {"shpinst", {TAction::Skip}},
      {"header", {TAction::Skip}},
      {"headerl", {TAction::Skip}},
      {"headerr", {TAction::Skip}},
      {"headerf", {TAction::Skip}},
      {"footer", {TAction::Skip}},
      {"footerl", {TAction::Skip}},
      {"footerr", {TAction::Skip}},
      {"footerf", {TAction::Skip}},
      {"footnote", {TAction::Skip}},
      {"annotation", {TAction::Skip}},
      {"fldinst", {TAction::Skip}},
      {"listtable", {TAction::Skip}},
      {"listoverridetable", {TAction::Skip}},
      {"revtbl", {TAction::Skip}},
      {"filetbl", {TAction::Skip}},
      {"bin", {TAction::Binary}},
      {"u", {TAction::Unicode}},
      {"uc", {TAction::UnicodeSkip}},
      {"ansicpg", {TAction::CodePage}},
      {"ansi", {TAction::AnsiCodePage}},
      {"pc", {TAction::DosCodePage}},
      {"pca", {TAction::Dos850CodePage}},
  };
  return words;
}

bool IsLetter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(uint8_t c) {
  return c >= '0' && c <= '9';
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Where the text of a group goes.
enum class TDestination : uint8_t { Body, Colors, Skip };

struct TState {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  uint16_t HalfPoints = 24;
  int32_t ColorIndex = -1;  // -1: no \cf, the reader's own colour
  int32_t UnicodeSkip = 1;  // \uc: fallback characters after each \u
  TDestination Destination = TDestination::Body;
};

class TReader {
 public:
  TReader(const uint8_t* Begin, const uint8_t* End)
      : p_(Begin),
        end_(End),
        page_(&CodePage(1252)),
        budget_(static_cast<size_t>(End - Begin) * kModelBytesPerByte + 4096) {
    stack_.reserve(16);
    stack_.emplace_back();
    doc_.Paragraphs.emplace_back();
  }

  TRtfDocument Read() {
    while (p_ < end_) {
      const uint8_t c = *p_;
      if (c == '{') {
        ++p_;
        OpenGroup();
      } else if (c == '}') {
        ++p_;
        CloseGroup();
      } else if (c == '\\') {
        ++p_;
        Control();
      } else {
        Plain();
      }
    }
    FlushSurrogate();
    doc_.Cut = overBudget_;
    // The paragraph that no \par ended counts only when it holds something.
    if (doc_.Paragraphs.back().Runs.empty()) doc_.Paragraphs.pop_back();
    return std::move(doc_);
  }

 private:
  TState& Top() { return stack_.back(); }

  void OpenGroup() {
    // Past the depth limit a group's braces are counted but its state is the enclosing one.
    if (stack_.size() <= kRtfMaxDepth)
      stack_.push_back(stack_.back());
    else
      ++flattened_;
    fallback_ = 0;
    runReady_ = false;
  }

  void CloseGroup() {
    if (flattened_ > 0) {
      if (flattened_ == skipFrom_) skipFrom_ = 0;
      --flattened_;
    } else if (stack_.size() > 1) {
      stack_.pop_back();
    }
    // A closing brace with no group open is one too many in a damaged file: ignored.
    fallback_ = 0;
    runReady_ = false;
  }

  // The document group itself is no destination to skip: a stray word there would hide all.
  bool AtDocumentLevel() const { return stack_.size() <= 2 && flattened_ == 0; }

  TDestination Destination() const {
    return skipFrom_ != 0 ? TDestination::Skip : stack_.back().Destination;
  }

  // Sets the destination of the group that is open. A flattened group has no state of its own to
  // hold it: until it closes, everything is skipped, and destinations other than skipping are
  // dropped as no real document nests that deep.
  void SetDestination(TDestination Destination) {
    if (AtDocumentLevel()) return;
    if (flattened_ == 0)
      Top().Destination = Destination;
    else if (skipFrom_ == 0)
      skipFrom_ = flattened_;
  }

  // Text between control words: taken in spans, since most of a document is text.
  void Plain() {
    const TDestination dest = Destination();
    while (p_ < end_) {
      const uint8_t c = *p_;
      if (c == '{' || c == '}' || c == '\\') return;
      if (fallback_ > 0) {
        // A \u's stand-in for readers without Unicode: already shown as the real character.
        if (c != '\r' && c != '\n') --fallback_;
        ++p_;
        continue;
      }
      if (dest == TDestination::Skip) {
        ++p_;
        continue;
      }
      if (dest == TDestination::Colors) {
        if (c == ';') EndColor();
        ++p_;
        continue;
      }
      if (c >= 0x20 && c < 0x80) {
        const uint8_t* start = p_;
        while (p_ < end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '{' && *p_ != '}' && *p_ != '\\')
          ++p_;
        Append(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
        continue;
      }
      ++p_;
      if (c == '\t')
        Append("\t", 1);
      else if (c >= 0x80)
        Append((*page_)[c]);
      // Line ends are only there to keep lines short; other control characters are noise.
    }
  }

  void Control() {
    if (p_ >= end_) return;
    const uint8_t c = *p_;
    if (!IsLetter(c)) {
      ++p_;
      Symbol(c);
      return;
    }
    const uint8_t* start = p_;
    while (p_ < end_ && IsLetter(*p_)) ++p_;
    const std::string_view name(reinterpret_cast<const char*>(start),
                                std::min(static_cast<size_t>(p_ - start), kMaxWordLength + 1));
    bool negative = false, hasParameter = false;
    int64_t parameter = 0;
    if (p_ + 1 < end_ && *p_ == '-' && IsDigit(p_[1])) {
      negative = true;
      ++p_;
    }
    while (p_ < end_ && IsDigit(*p_)) {
      parameter = std::min(parameter * 10 + (*p_ - '0'), kMaxParameter);
      hasParameter = true;
      ++p_;
    }
    if (negative) parameter = -parameter;
    // One space ends a control word and belongs to it.
    if (p_ < end_ && *p_ == ' ') ++p_;
    Word(name, hasParameter, static_cast<int32_t>(parameter));
  }

  void Symbol(uint8_t c) {
    if (c == '\'') {
      int value = 0, digits = 0;
      while (digits < 2 && p_ < end_ && HexValue(*p_) >= 0) {
        value = value * 16 + HexValue(*p_);
        ++p_;
        ++digits;
      }
      if (TakeFallback()) return;
      if (digits == 2) Append((*page_)[static_cast<unsigned char>(value)]);
      return;
    }
    if (c == '*') {
      SetDestination(TDestination::Skip);
      return;
    }
    if (TakeFallback()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}':
        Append(reinterpret_cast<const char*>(&c), 1);
        break;
      case '~':
        Character(0x00A0);
        break;
      case '-':
        Character(0x00AD);
        break;
      case '_':
        Character(0x2011);
        break;
      case '\r':
      case '\n':
        // A backslash before a line end is an old way to write \par.
        EndParagraph();
        break;
      default:
        break;
    }
  }

  // Whether a control word or symbol is one of a \u's fallback characters, and so dropped.
  bool TakeFallback() {
    if (fallback_ == 0) return false;
    --fallback_;
    return true;
  }

  void Word(std::string_view Name, bool HasParameter, int32_t Parameter) {
    const auto& words = Words();
    const auto it = words.find(Name);
    if (it == words.end()) {
      TakeFallback();
      return;
    }
    const TWord& word = it->second;
    TState& s = Top();
    // Binary data is skipped whatever the group, or its bytes would be read as text.
    if (word.Action == TAction::Binary) {
      const auto left = static_cast<size_t>(end_ - p_);
      p_ += std::min(static_cast<size_t>(std::max(Parameter, 0)), left);
      return;
    }
    if (TakeFallback()) return;
    const TDestination dest = Destination();
    if (dest == TDestination::Skip) return;
    if (dest == TDestination::Colors) {
      const auto component = static_cast<uint8_t>(std::clamp(Parameter, 0, 255));
      if (word.Action == TAction::Red) color_.Red = component, color_.Any = true;
      if (word.Action == TAction::Green) color_.Green = component, color_.Any = true;
      if (word.Action == TAction::Blue) color_.Blue = component, color_.Any = true;
      return;
    }
    const bool on = !HasParameter || Parameter != 0;
    switch (word.Action) {
      case TAction::Bold:
        s.Bold = on;
        runReady_ = false;
        break;
      case TAction::Italic:
        s.Italic = on;
        runReady_ = false;
        break;
      case TAction::Underline:
        s.Underline = on;
        runReady_ = false;
        break;
      case TAction::UnderlineNone:
        s.Underline = false;
        runReady_ = false;
        break;
      case TAction::FontSize:
        s.HalfPoints = HasParameter && Parameter > 0
                           ? static_cast<uint16_t>(std::min<int64_t>(Parameter, kMaxHalfPoints))
                           : 24;
        runReady_ = false;
        break;
      case TAction::Color:
        s.ColorIndex = HasParameter ? std::max(Parameter, -1) : -1;
        runReady_ = false;
        break;
      case TAction::Plain: {
        const TState reset;
        s.Bold = reset.Bold;
        s.Italic = reset.Italic;
        s.Underline = reset.Underline;
        s.HalfPoints = reset.HalfPoints;
        s.ColorIndex = reset.ColorIndex;
        runReady_ = false;
        break;
      }
      case TAction::Paragraph:
        EndParagraph();
        break;
      case TAction::Line:
        Character('\n');
        break;
      case TAction::Character:
        Character(word.Character);
        break;
      case TAction::ColorTable:
        SetDestination(TDestination::Colors);
        if (Destination() != TDestination::Colors) break;
        colors_.clear();
        color_ = {};
        break;
      case TAction::Skip:
        SetDestination(TDestination::Skip);
        break;
      case TAction::Unicode: {
        // A signed 16-bit number: negative ones are the characters from U+8000 up.
        const int32_t code = Parameter < 0 ? Parameter + 65536 : Parameter;
        Character(code >= 0 && code <= 0xFFFF ? static_cast<uint32_t>(code) : 0xFFFD);
        fallback_ = s.UnicodeSkip;
        break;
      }
      case TAction::UnicodeSkip:
        // More than a few stand-in characters per character is no real writer's output.
        s.UnicodeSkip = std::clamp(HasParameter ? Parameter : 1, 0, 16);
        break;
      case TAction::CodePage:
        page_ = &CodePage(Parameter);
        break;
      case TAction::AnsiCodePage:
        page_ = &CodePage(1252);
        break;
      case TAction::DosCodePage:
        page_ = &CodePage(437);
        break;
      case TAction::Dos850CodePage:
        page_ = &CodePage(850);
        break;
      case TAction::Red:
      case TAction::Green:
      case TAction::Blue:
      case TAction::Binary:
        break;
    }
  }

  // One character by its code: UTF-16 surrogate halves from two \u words are joined into one.
  void Character(uint32_t Code) {
    // Control characters from \u are noise in a text; tabs and line breaks have their own words.
    if (Code < 0x20 && Code != '\t' && Code != '\n') return;
    if (Code >= 0xD800 && Code <= 0xDBFF) {
      FlushSurrogate();
      high_ = Code;
      return;
    }
    std::string utf8;
    if (Code >= 0xDC00 && Code <= 0xDFFF) {
      if (high_ == 0) {
        Code = 0xFFFD;
      } else {
        Code = 0x10000 + ((high_ - 0xD800) << 10) + (Code - 0xDC00);
        high_ = 0;
      }
    }
    AppendUtf8(utf8, Code);
    Append(utf8);
  }

  // A high surrogate that no low one followed stands for a character that is lost.
  void FlushSurrogate() {
    if (high_ == 0) return;
    high_ = 0;
    std::string utf8;
    AppendUtf8(utf8, 0xFFFD);
    Append(utf8);
  }

  void Append(std::string_view Text) { Append(Text.data(), Text.size()); }

  void Append(const char* Text, size_t Length) {
    if (Destination() != TDestination::Body || Length == 0) return;
    if (high_ != 0) FlushSurrogate();
    if (!runReady_ && !StartRun()) return;
    run_->append(Text, Length);
    used_ += Length;
  }

  // The run that text now goes to: the paragraph's last one when its look is the same.
  bool StartRun() {
    const TState& s = Top();
    TRtfFormat format;
    format.Bold = s.Bold;
    format.Italic = s.Italic;
    format.Underline = s.Underline;
    format.HalfPoints = s.HalfPoints;
    if (s.ColorIndex >= 0 && static_cast<size_t>(s.ColorIndex) < colors_.size())
      format.Color = colors_[s.ColorIndex];
    auto& runs = doc_.Paragraphs.back().Runs;
    if (runs.empty() || !(runs.back().Format == format)) {
      if (!Spend(sizeof(TRtfRun))) return false;
      runs.push_back({std::string(), format});
    }
    run_ = &runs.back().Text;
    runReady_ = true;
    return true;
  }

  // Counts Bytes more of the model against the budget; past it, reading ends where it is.
  bool Spend(size_t Bytes) {
    used_ += Bytes;
    if (used_ <= budget_) return true;
    overBudget_ = true;
    p_ = end_;
    return false;
  }

  void EndParagraph() {
    if (Destination() != TDestination::Body) return;
    FlushSurrogate();
    runReady_ = false;
    if (Spend(sizeof(TRtfParagraph))) doc_.Paragraphs.emplace_back();
  }

  void EndColor() {
    // An entry without components is the reader's own text colour ("auto").
    if (color_.Any)
      colors_.push_back((uint32_t{color_.Red} << 16) | (uint32_t{color_.Green} << 8) | color_.Blue);
    else
      colors_.push_back(std::nullopt);
    color_ = {};
  }

  struct TColorEntry {
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool Any = false;
  };

  const uint8_t* p_;
  const uint8_t* end_;
  const TCodePage* page_;
  const size_t budget_;
  size_t used_ = 0;
  bool overBudget_ = false;
  std::vector<TState> stack_;
  size_t flattened_ = 0;
  size_t skipFrom_ = 0;   // the flattened group being skipped, counted as flattened_ counts
  int32_t fallback_ = 0;  // \u fallback characters still to drop
  uint32_t high_ = 0;     // a high surrogate waiting for its low half
  std::vector<std::optional<uint32_t>> colors_;
  TColorEntry color_;
  TRtfDocument doc_;
  std::string* run_ = nullptr;
  bool runReady_ = false;
};

// Where "{\rtf" starts: after a UTF-8 byte order mark and white space, as editors leave them.
size_t RtfStart(std::string_view Bytes) {
  size_t pos = 0;
  if (Bytes.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < Bytes.size() &&
         (Bytes[pos] == ' ' || Bytes[pos] == '\t' || Bytes[pos] == '\r' || Bytes[pos] == '\n'))
    ++pos;
  return Bytes.substr(pos, 5) == "{\\rtf" ? pos : std::string_view::npos;
}

}  // namespace

bool LooksLikeRtf(std::string_view Bytes) {
  return RtfStart(Bytes) != std::string_view::npos;
}

std::optional<TRtfDocument> ReadRtf(std::string_view Bytes, size_t Limit) {
  const bool cut = Bytes.size() > Limit;
  if (cut) Bytes = Bytes.substr(0, Limit);
  const size_t start = RtfStart(Bytes);
  if (start == std::string_view::npos) return std::nullopt;
  const auto* data = reinterpret_cast<const uint8_t*>(Bytes.data());
  TRtfDocument doc = TReader(data + start, data + Bytes.size()).Read();
  doc.Cut = doc.Cut || cut;
  return doc;
}

std::string RtfPlainText(const TRtfDocument& Document) {
  std::string text;
  for (const TRtfParagraph& paragraph : Document.Paragraphs) {
    for (const TRtfRun& run : paragraph.Runs) text += run.Text;
    text += '\n';
  }
  return text;
}

std::string_view CodePageCharacter(int CodePage, uint8_t Byte) {
  return qf::CodePage(CodePage)[Byte];
}

}  // namespace qf
