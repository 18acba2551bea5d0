// The debug window: every line the program logs, in a small always-on-top window that only a
// "DEBUG" start shows. Hidden or shown, it keeps every line for the life of the process.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "io/ports.h"

class QListWidget;
class QWidget;

namespace qf {

enum TPositions { poTopLeft, poBottomLeft, poTopRight, poBottomRight };

class TDebugBox : public QObject, public ILogSink {
  Q_OBJECT

 public:
  explicit TDebugBox(QObject* Owner = nullptr);
  ~TDebugBox() override;

  QString Caption() const { return caption_; }
  void SetCaption(const QString& Caption);
  TPositions Position() const { return position_; }
  void SetPosition(TPositions Position);
  bool Visible() const { return visible_; }
  void SetVisible(bool Visible);
  int Width() const { return width_; }
  void SetWidth(int Width);
  int Height() const { return height_; }
  void SetHeight(int Height);
  bool TimeStamp = false;

  void AddLine(const std::string& Text) override;

  QWidget* Form() const { return form_.get(); }
  QListWidget* ListBox() const { return listBox_; }
  // Every line as it was written, the hex dump's line feeds included.
  QStringList Lines() const;

 private:
  void PlaceWindow();

  QString caption_ = QStringLiteral("Debug Box");
  TPositions position_ = poTopRight;
  bool visible_ = false;
  int width_ = 250;
  int height_ = 200;
  std::unique_ptr<QWidget> form_;
  QListWidget* listBox_ = nullptr;
};

}  // namespace qf
