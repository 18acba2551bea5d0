#include "ui/dirseldlg.h"

#include <sys/stat.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "io/linux/examined.h"
#include "io/save/destination.h"
#include "ui/msgbox.h"

namespace qf {

namespace {

void Refuse(const QString& Text) {
  ShowBox(Text, QString(), TMsgIcon::Warning, TMsgButtons::Ok);
}

// Path itself when it is a folder, else the nearest folder above it: a folder the last save went
// to may have gone since.
QString NearestFolder(QString Path) {
  Path = QDir::cleanPath(Path);
  while (!QFileInfo(Path).isDir()) {
    const QString parent = QFileInfo(Path).path();
    if (parent == Path) return QDir::homePath();
    Path = parent;
  }
  return Path;
}

}  // namespace

TDirSelectDialog::TDirSelectDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Select Destination:"));
  auto* layout = new QVBoxLayout(this);
  Label1 = new QLabel(QStringLiteral("Directory:"), this);
  EditPath = new QLineEdit(this);
  EditPath->setObjectName(QStringLiteral("EditPath"));
  Label1->setBuddy(EditPath);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(Label1);
  pathRow->addWidget(EditPath, 1);
  layout->addLayout(pathRow);
  // The chosen folder, ending in "/"; the path field is what shows it to the user.
  Label2 = new QLabel(this);
  Label2->hide();
  layout->addWidget(Label2);

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  folders_ = new QTreeView(this);
  folders_->setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) folders_->hideColumn(column);
  folders_->header()->hide();
  layout->addWidget(folders_, 1);

  // The caller chooses the FAT copy; only with every command does the user choose it here.
  ComboBoxFAT = new QComboBox(this);
  ComboBoxFAT->setObjectName(QStringLiteral("ComboBoxFAT"));
  layout->addWidget(ComboBoxFAT);
  Label1->hide();
  ComboBoxFAT->hide();

  auto* buttonRow = new QHBoxLayout;
  ButtonNewFolder = new QPushButton(QStringLiteral("New Folder"), this);
  // Return in the path field confirms the dialog; it must not make a folder.
  ButtonNewFolder->setAutoDefault(false);
  buttonRow->addWidget(ButtonNewFolder);
  buttonRow->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
  buttonRow->addWidget(buttons);
  layout->addLayout(buttonRow);

  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(ButtonNewFolder, &QPushButton::clicked, this, [this] { NewFolder(); });
  connect(EditPath, &QLineEdit::textEdited, this, &TDirSelectDialog::EditPathEdited);
  connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { DirectoryListBox1Change(); });
  // Wider and taller than the bare tree was: the path field and the button row need the room.
  resize(360, 320);
  lastFolder_ = QDir::homePath();
  SetCurrentFolder(lastFolder_);
}

void TDirSelectDialog::ShowAllControls() {
  Label1->show();
  ComboBoxFAT->show();
}

void TDirSelectDialog::SetCurrentFolder(const QString& Path) {
  const QString path = NearestFolder(Path);
  const QModelIndex index = model_->index(path);
  if (index.isValid()) {
    folders_->setCurrentIndex(index);
    folders_->scrollTo(index);
  }
  // A folder the tree does not list (a hidden one) is still the one chosen.
  ShowFolder(path);
}

QString TDirSelectDialog::CurrentFolder() const {
  return current_;
}

void TDirSelectDialog::DirectoryListBox1Change() {
  const QModelIndex index = folders_->currentIndex();
  if (index.isValid()) ShowFolder(model_->filePath(index));
}

void TDirSelectDialog::ShowFolder(const QString& Path) {
  current_ = Path;
  Label2->setText(Path.endsWith(QLatin1Char('/')) ? Path : Path + QLatin1Char('/'));
  if (typing_) return;
  EditPath->setText(Path);
  EditPath->setToolTip(Path);
  typingBase_ = Path;
}

QString TDirSelectDialog::TypedPath() const {
  QString text = EditPath->text();
  if (text == QStringLiteral("~") || text.startsWith(QStringLiteral("~/")))
    text = QDir::homePath() + text.mid(1);
  return QDir::cleanPath(QDir(typingBase_).absoluteFilePath(text));
}

void TDirSelectDialog::EditPathEdited(const QString& Text) {
  EditPath->setToolTip(Text);
  if (Text.trimmed().isEmpty()) return;
  const QString path = TypedPath();
  if (!QFileInfo(path).isDir()) return;
  typing_ = true;
  SetCurrentFolder(path);
  typing_ = false;
}

bool TDirSelectDialog::NewFolder() {
  const QString parent = CurrentFolder();
  QInputDialog ask(this);
  ask.setWindowTitle(QStringLiteral("New Folder"));
  ask.setLabelText(QStringLiteral("Name of the new folder in %1:").arg(parent));
  ask.setTextValue(QStringLiteral("New Folder"));
  if (ask.exec() != QDialog::Accepted) return false;
  const QString name = ask.textValue();
  if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
    Refuse(QStringLiteral("\"%1\" cannot be the name of a folder.").arg(name));
    return false;
  }
  if (name.contains(QLatin1Char('/'))) {
    Refuse(QStringLiteral("A folder name cannot contain \"/\"."));
    return false;
  }
  const QString path = QDir(parent).filePath(name);
  // A link that leads nowhere exists too: its name is taken.
  if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
    Refuse(QStringLiteral("\"%1\" already exists in %2.").arg(name, parent));
    return false;
  }
  // Making a folder is writing: not onto a file system of an image being examined (mounted
  // through a loop device or FUSE), by the rules a save keeps.
  {
    TSaveRun run(ExaminedObjects(nullptr));
    std::string error;
    if (!TDestFolder::Open(QFile::encodeName(parent).toStdString(), run, error)) {
      Refuse(QStringLiteral("Cannot create the folder %1! (%2)")
                 .arg(path, QString::fromStdString(error)));
      return false;
    }
  }
  if (mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
    Refuse(QStringLiteral("Cannot create the folder %1! (%2)")
               .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  }
  SetCurrentFolder(path);
  return true;
}

void TDirSelectDialog::accept() {
  if (EditPath->text().trimmed().isEmpty()) {
    Refuse(QStringLiteral("Type or choose the folder to save into."));
    EditPath->setFocus();
    return;
  }
  const QString path = TypedPath();
  const QFileInfo info(path);
  if (!info.exists() || !info.isDir()) {
    Refuse(info.exists() ? QStringLiteral("%1 is not a folder.").arg(path)
                         : QStringLiteral("The folder %1 does not exist.").arg(path));
    EditPath->setFocus();
    EditPath->selectAll();
    return;
  }
  directory_ = path.toStdString();
  lastFolder_ = path;
  QDialog::accept();
}

void TDirSelectDialog::SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) {
  ComboBoxFAT->clear();
  for (const auto& item : Items) ComboBoxFAT->addItem(QString::fromStdString(item));
  ComboBoxFAT->setCurrentIndex(ItemIndex);
}

bool TDirSelectDialog::Execute() {
  SetCurrentFolder(lastFolder_);
  if (exec() != QDialog::Accepted) return false;
  fatChoice_ =
      static_cast<uint8_t>(ComboBoxFAT->currentIndex() < 0 ? 0 : ComboBoxFAT->currentIndex());
  return true;
}

}  // namespace qf
