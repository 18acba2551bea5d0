// The preview of one file of the mounted volume, read straight off the disk: as a hex dump or as
// text. Nothing is written anywhere.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/boundedtext.h"

class QStackedWidget;
class QTextDocument;
class QTextEdit;
class QLabel;

namespace qf {

class TCustomDrive;
class TEntryStream;
class THexDump;

class TViewerDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TViewerDialog(QWidget* Parent = nullptr);
  ~TViewerDialog() override;

  // Modal; return when the user has closed the dialog (Escape or the close box).
  void ViewAsHex(TCustomDrive& Drive, const std::string& FileName, uint64_t StartCluster,
                 uint64_t Size, uint8_t FatChoice);
  void ViewAsText(TCustomDrive& Drive, const std::string& FileName, uint64_t StartCluster,
                  uint64_t Size, uint8_t FatChoice);

  // More text than this is not loaded: the text page shows the start of the file and says so.
  // A text control holding hundreds of megabytes would take minutes to lay them out.
  static constexpr uint32_t kTextLimit = 16u << 20;
  // What the text page lays out at most: a control laying out more would keep the program
  // from answering for minutes.
  TTextBounds Bounds;

  QStackedWidget* Notebook1 = nullptr;
  QWidget* TextPage = nullptr;
  QWidget* HexPage = nullptr;
  QTextEdit* RichEdit1 = nullptr;
  QLabel* TextNote = nullptr;
  THexDump* Hexdump1 = nullptr;

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void Run();
  std::unique_ptr<TEntryStream> stream_;
  // The text page's document, once a text preview has made one.
  std::unique_ptr<QTextDocument> document_;
};

}  // namespace qf
