// An RTF file shown as rich text: the reader's model of it put into a QTextDocument for the
// viewer's text page.
#pragma once

#include <QByteArrayView>
#include <QFont>
#include <QTextDocument>
#include <cstddef>

#include "text/rtfreader.h"

namespace qf {

// Replaces what Document holds by Model: one block per paragraph, its text plain, and the runs'
// looks as the block layout's formats (QTextLayout::formats: one range per run, neighbours that
// look alike joined): every run in Font's family at the run's own size, bold, italic, underline
// and colour as the run has them. Runs without a colour keep the palette's text colour.
// Document's default font becomes Font.
void FillRtfDocument(QTextDocument& Document, const TRtfDocument& Model, const QFont& Font);

enum class TRtfLoad {
  NotRtf,  // the bytes are no RTF document: Document is left as it was, show them as plain text
  Whole,   // the whole document is in Document
  Cut,     // only the document's start is in Document (the limit was reached)
};

// Reads at most Limit bytes of Bytes as an RTF document into Document, as FillRtfDocument does.
TRtfLoad LoadRtfDocument(QTextDocument& Document, QByteArrayView Bytes, size_t Limit,
                         const QFont& Font);

}  // namespace qf
