// What the text page of the viewer makes of a file's bytes: a rich-text document when the bytes
// are one, otherwise the text as it stands.
#pragma once

#include <QFont>
#include <QTextDocument>
#include <vector>

namespace qf {

// Replaces Document's content with Bytes, in Font: formatted when they are a rich-text (RTF)
// document, else as text; bytes that are valid UTF-8 are read as UTF-8, any others as
// Windows-1252, the code page most text files on FAT volumes were written in. False when the
// rich-text document could be shown only in part.
bool LoadTextPreview(QTextDocument& Document, const std::vector<char>& Bytes, const QFont& Font);

}  // namespace qf
