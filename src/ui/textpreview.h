// What the text page of the viewer makes of a file's bytes: a rich-text document when the bytes
// are one, otherwise the text as it stands; in either case no more than a text control lays out
// quickly.
#pragma once

#include <QFont>
#include <QTextDocument>
#include <vector>

#include "ui/boundedtext.h"

namespace qf {

enum class TTextPreview {
  Whole,        // everything is in the document
  RtfUnread,    // a rich-text document of which only the start could be read
  TooManyLines  // only the first lines are in the document (Bounds' Lines)
};

// Replaces Document's content with Bytes, in Font: formatted when they are a rich-text (RTF)
// document, else as text; bytes that are valid UTF-8 are read as UTF-8, any others as
// Windows-1252, the code page most text files on FAT volumes were written in. The text is kept
// within Bounds (break opportunities in long runs, long paragraphs in several blocks, at most
// Bounds.Lines lines).
TTextPreview LoadTextPreview(QTextDocument& Document, const std::vector<char>& Bytes,
                             const QFont& Font, const TTextBounds& Bounds = {});

}  // namespace qf
