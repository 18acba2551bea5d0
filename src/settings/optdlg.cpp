#include "settings/optdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>
#include <limits>

#include "io/platform/platform.h"
#include "ui/msgbox.h"

namespace qf {

namespace {

// The user's settings of this program: the registry on Windows, a file under ~/.config here.
class TSettingsKey : public QSettings {
 public:
  TSettingsKey()
      : QSettings(QSettings::NativeFormat, QSettings::UserScope,
                  QString::fromLatin1(kSettingsOrganisation),
                  QString::fromLatin1(kSettingsApplication)) {}
};

// Reads one value after another and stops at the first that cannot be read, keeping the
// registry layer's text for it.
class TValueReader {
 public:
  explicit TValueReader(QSettings& Settings) : settings_(Settings) {}

  bool Failed() const { return !error_.isEmpty(); }
  const QString& Error() const { return error_; }

  // A double word: a whole number that fits in 32 bits, signed or not.
  bool ReadInteger(const char* Name, int32_t& Value) {
    if (Failed()) return false;
    const QVariant v = settings_.value(QString::fromLatin1(Name));
    if (!v.isValid()) return Fail("Failed to get data for '%1'", Name);
    bool ok = false;
    qlonglong n = 0;
    switch (v.typeId()) {
      case QMetaType::QString:
        n = v.toString().trimmed().toLongLong(&ok);
        break;
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::ULongLong:
        n = v.toLongLong(&ok);
        break;
      default:
        break;
    }
    if (!ok || n < std::numeric_limits<int32_t>::min() ||
        n > static_cast<qlonglong>(std::numeric_limits<uint32_t>::max()))
      return Fail("Invalid data type for '%1'", Name);
    Value = static_cast<int32_t>(static_cast<uint32_t>(n));
    return true;
  }

  bool ReadBool(const char* Name, bool& Value) {
    int32_t n = 0;
    if (!ReadInteger(Name, n)) return false;
    Value = n != 0;
    return true;
  }

  // A text; a missing value reads as an empty text.
  bool ReadString(const char* Name, QString& Value) {
    if (Failed()) return false;
    const QVariant v = settings_.value(QString::fromLatin1(Name));
    if (!v.isValid()) {
      Value.clear();
      return true;
    }
    if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray)
      return Fail("Invalid data type for '%1'", Name);
    Value = v.toString();
    return true;
  }

 private:
  bool Fail(const char* Format, const char* Name) {
    error_ = QString::fromLatin1(Format).arg(QString::fromLatin1(Name));
    return false;
  }

  QSettings& settings_;
  QString error_;
};

}  // namespace

// ---- TFileListFont ----

TFileListFont::TFileListFont() {
  const QFont font = QApplication::font();
  Name = font.family();
  SetSize(font.pointSize() > 0 ? font.pointSize() : 9);
}

QFont TFileListFont::ToQFont() const {
  QFont font(Name);
  // A positive height counts the cell with its internal leading, of which the character takes
  // about four fifths.
  const int pixels = Height < 0 ? -Height : (Height * 4 + 2) / 5;
  font.setPixelSize(pixels > 0 ? pixels : 1);
  font.setBold(Bold);
  font.setItalic(Italic);
  return font;
}

QColor TFileListFont::TextColor() const {
  const uint32_t value = static_cast<uint32_t>(Color);
  if (value & 0x80000000u) return QApplication::palette().color(QPalette::WindowText);
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

// ---- TOptions ----

void TOptions::LoadFromRegistry() {
  TSettingsKey settings;
  const QString group = QString::fromLatin1(kSettingsGroup);
  // The key is opened for reading only: when it was never written there is nothing to read.
  if (!settings.childGroups().contains(group)) return;
  settings.beginGroup(group);
  TValueReader r(settings);
  r.ReadBool("UseINT13", UseINT13);
  r.ReadBool("UseINT13EXT", UseINT13EXT);
  r.ReadBool("UserINT25", UserINT25);
  r.ReadBool("EnableWinErrorMsg", EnableWinErrorMsg);
  r.ReadBool("EnableCache", EnableCache);
  QString name;
  if (r.ReadString("FileListFontName", name) && !name.isEmpty()) FileListFont.Name = name;
  int32_t value = 0;
  if (r.ReadInteger("FileListFontSize", value)) FileListFont.SetSize(value);
  if (r.ReadInteger("FileListFontColor", value)) FileListFont.Color = value;
  if (r.ReadInteger("FileListFontHeight", value)) FileListFont.Height = value;
  if (r.ReadInteger("FileListFontPixelsPerInch", value)) FileListFont.PixelsPerInch = value;
  if (r.Failed())
    ShowBox(QStringLiteral("Could not read from registry: ") + r.Error(), QStringLiteral("Error"),
            TMsgIcon::Error, TMsgButtons::Ok);
}

void TOptions::SaveToRegistry() {
  TSettingsKey settings;
  settings.beginGroup(QString::fromLatin1(kSettingsGroup));
  // Each value is flushed on its own, so that a failure names the value it stopped at and the
  // values before it stay written.
  const std::pair<const char*, QVariant> values[] = {
      {"UseINT13", UseINT13 ? 1 : 0},
      {"UseINT13EXT", UseINT13EXT ? 1 : 0},
      {"UserINT25", UserINT25 ? 1 : 0},
      {"EnableWinErrorMsg", EnableWinErrorMsg ? 1 : 0},
      {"EnableCache", EnableCache ? 1 : 0},
      {"FileListFontName", FileListFont.Name},
      {"FileListFontSize", FileListFont.Size()},
      {"FileListFontColor", FileListFont.Color},
      {"FileListFontHeight", FileListFont.Height},
      {"FileListFontPixelsPerInch", FileListFont.PixelsPerInch},
  };
  for (const auto& [name, value] : values) {
    settings.setValue(QString::fromLatin1(name), value);
    settings.sync();
    if (settings.status() != QSettings::NoError) {
      ShowBox(QStringLiteral("Could not write to registry: ") +
                  QStringLiteral("Failed to set data for '%1'").arg(QString::fromLatin1(name)),
              QStringLiteral("Error"), TMsgIcon::Error, TMsgButtons::Ok);
      return;
    }
  }
}

bool TOptions::Edit(QWidget* Owner) {
  TOptionsDialog dialog(Owner);
  dialog.Options = this;
  dialog.LoadControls();
  // The NT family reads through its own paths; the 9x services cannot be chosen there.
  if (IsNTFamily()) {
    dialog.GroupBoxPhysical9X->setEnabled(false);
    dialog.GroupBoxLogical9X->setEnabled(false);
  }
  if (dialog.exec() != QDialog::Accepted) return false;
  dialog.CopyToOptions();
  return true;
}

// ---- TLimitedFontDialog ----

TLimitedFontDialog::TLimitedFontDialog(const QFont& Initial, QWidget* Parent)
    : QFontDialog(Initial, Parent) {
  setOption(QFontDialog::DontUseNativeDialog);
  // Underline and strike-out are effects, which the list's font does not take.
  for (QGroupBox* box : findChildren<QGroupBox*>()) box->hide();
}

void TLimitedFontDialog::done(int Result) {
  const int size = currentFont().pointSize();
  if (Result == QDialog::Accepted && (size < kMinSize || size > kMaxSize)) {
    ShowBox(QStringLiteral("Size must be between %1 and %2 points.").arg(kMinSize).arg(kMaxSize),
            QStringLiteral("Font"), TMsgIcon::Warning, TMsgButtons::Ok);
    return;
  }
  QFontDialog::done(Result);
}

// ---- TOptionsDialog ----

TOptionsDialog::TOptionsDialog(QWidget* Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("OptionsDialog"));
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);

  PageControl1 = new QTabWidget(this);

  TabSheet2 = new QWidget;
  auto* fileList = new QGroupBox(QStringLiteral("File list"), TabSheet2);
  auto* grid = new QGridLayout(fileList);
  grid->addWidget(new QLabel(QStringLiteral("Font:")), 0, 0);
  EditFont = new QLineEdit;
  EditFont->setReadOnly(true);
  grid->addWidget(EditFont, 0, 1);
  ButtonSelectFont = new QPushButton(QStringLiteral("S&elect..."));
  grid->addWidget(ButtonSelectFont, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Sample:")), 1, 0);
  PanelSample = new QLabel(QStringLiteral("AaBbYyZz"));
  PanelSample->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  PanelSample->setAlignment(Qt::AlignCenter);
  PanelSample->setMinimumHeight(40);
  grid->addWidget(PanelSample, 1, 1, 1, 2);
  auto* displayLayout = new QVBoxLayout(TabSheet2);
  displayLayout->addWidget(fileList);
  displayLayout->addStretch();
  PageControl1->addTab(TabSheet2, QStringLiteral("Display"));

  TabSheet1 = new QWidget;
  GroupBoxPhysical9X = new QGroupBox(QStringLiteral("Physical drives (Win9x)"), TabSheet1);
  CheckBoxUserINT13 = new QCheckBox(QStringLiteral("Use BIOS-INT13 services"));
  CheckBoxUserINT13EXT = new QCheckBox(QStringLiteral("Use BIOS-INT13 Extensions services"));
  auto* physical = new QVBoxLayout(GroupBoxPhysical9X);
  physical->addWidget(CheckBoxUserINT13);
  physical->addWidget(CheckBoxUserINT13EXT);
  GroupBoxLogical9X = new QGroupBox(QStringLiteral("Logical drives (Win9x)"), TabSheet1);
  CheckBoxUserINT25 = new QCheckBox(QStringLiteral("Use Windows absolute read (INT25) services"));
  auto* logical = new QVBoxLayout(GroupBoxLogical9X);
  logical->addWidget(CheckBoxUserINT25);
  CheckBoxEnableCache = new QCheckBox(QStringLiteral("Enable read-ahead cache"));
  CheckBoxEnableWinErrorMsg =
      new QCheckBox(QStringLiteral("Enable Windows serious error messages"));
  auto* accessLayout = new QVBoxLayout(TabSheet1);
  accessLayout->addWidget(GroupBoxPhysical9X);
  accessLayout->addWidget(GroupBoxLogical9X);
  accessLayout->addWidget(CheckBoxEnableCache);
  accessLayout->addWidget(CheckBoxEnableWinErrorMsg);
  accessLayout->addStretch();
  PageControl1->addTab(TabSheet1, QStringLiteral("Drive access"));
  PageControl1->setCurrentIndex(0);

  ButtonOK = new QPushButton(QStringLiteral("OK"));
  ButtonOK->setDefault(true);
  ButtonCancel = new QPushButton(QStringLiteral("Cancel"));
  ButtonSave = new QPushButton(QStringLiteral("&Save"));
  ButtonSave->setAutoDefault(false);
  ButtonSelectFont->setAutoDefault(false);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ButtonOK);
  buttons->addWidget(ButtonCancel);
  buttons->addWidget(ButtonSave);
  buttons->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(PageControl1, 1);
  layout->addLayout(buttons);

  connect(ButtonOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ButtonSave, &QPushButton::clicked, this, &TOptionsDialog::ButtonSaveClick);
  connect(ButtonSelectFont, &QPushButton::clicked, this, &TOptionsDialog::ButtonSelectFontClick);
}

void TOptionsDialog::SetSampleFont(const TFileListFont& Font) {
  sampleFont_ = Font;
  PanelSample->setFont(Font.ToQFont());
  QPalette palette = PanelSample->palette();
  palette.setColor(QPalette::WindowText, Font.TextColor());
  PanelSample->setPalette(palette);
}

void TOptionsDialog::LoadControls() {
  if (!Options) return;
  CheckBoxUserINT13->setChecked(Options->UseINT13);
  CheckBoxUserINT13EXT->setChecked(Options->UseINT13EXT);
  CheckBoxUserINT25->setChecked(Options->UserINT25);
  CheckBoxEnableWinErrorMsg->setChecked(Options->EnableWinErrorMsg);
  CheckBoxEnableCache->setChecked(Options->EnableCache);
  SetSampleFont(Options->FileListFont);
  EditFont->setText(Options->FileListFont.Name);
}

void TOptionsDialog::CopyToOptions() {
  if (!Options) return;
  Options->UseINT13 = CheckBoxUserINT13->isChecked();
  Options->UseINT13EXT = CheckBoxUserINT13EXT->isChecked();
  Options->UserINT25 = CheckBoxUserINT25->isChecked();
  Options->EnableWinErrorMsg = CheckBoxEnableWinErrorMsg->isChecked();
  Options->EnableCache = CheckBoxEnableCache->isChecked();
  Options->FileListFont = sampleFont_;
}

void TOptionsDialog::ButtonSelectFontClick() {
  TFileListFont font = sampleFont_;
  QFont initial = font.ToQFont();
  initial.setPointSize(font.Size());
  TLimitedFontDialog dialog(initial, this);
  if (dialog.exec() != QDialog::Accepted) return;
  const QFont chosen = dialog.selectedFont();
  font.Name = chosen.family();
  font.SetSize(chosen.pointSize());
  font.Bold = chosen.bold();
  font.Italic = chosen.italic();
  EditFont->setText(font.Name);
  SetSampleFont(font);
}

void TOptionsDialog::ButtonSaveClick() {
  const TMsgResult answer = ShowBox(
      QStringLiteral("If you save the options any lost or deleted data may be overwritten!") +
          QStringLiteral("\r\r") + QStringLiteral("Are you sure to proceed?"),
      QStringLiteral("Warning"), TMsgIcon::Warning, TMsgButtons::YesNo);
  if (answer != TMsgResult::Yes) return;
  CopyToOptions();
  if (Options) Options->SaveToRegistry();
}

}  // namespace qf
