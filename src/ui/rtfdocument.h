// An RTF file shown as rich text: the reader's model of it put into a QTextDocument for the
// viewer's text page.
#pragma once

#include <QByteArrayView>
#include <QFont>
#include <QTextDocument>
#include <cstddef>

#include "text/rtfreader.h"
#include "ui/boundedtext.h"

namespace qf {

// Replaces what Document holds by Model: one block per paragraph (more for a paragraph longer
// than Bounds allow a block), its text plain, and the runs' looks as the block layout's formats
// (QTextLayout::formats: one range per run, neighbours that look alike joined): every run in
// Font's family at the run's own size, bold, italic, underline and colour as the run has them.
// Runs without a colour keep the palette's text colour. Document's default font becomes Font.
// False when the document was longer than Bounds allow: Document holds its start.
bool FillRtfDocument(QTextDocument& Document, const TRtfDocument& Model, const QFont& Font,
                     const TTextBounds& Bounds = {});

enum class TRtfLoad {
  NotRtf,   // the bytes are no RTF document: Document is left as it was, show them as plain text
  Whole,    // the whole document is in Document
  Cut,      // only the document's start is in Document (the limit was reached)
  TooLong,  // only the document's start is in Document (it is longer than Bounds allow)
};

// Reads at most Limit bytes of Bytes as an RTF document into Document, as FillRtfDocument does.
TRtfLoad LoadRtfDocument(QTextDocument& Document, QByteArrayView Bytes, size_t Limit,
                         const QFont& Font, const TTextBounds& Bounds = {});

}  // namespace qf
