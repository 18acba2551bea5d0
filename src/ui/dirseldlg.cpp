#include "ui/dirseldlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace qf {

TDirSelectDialog::TDirSelectDialog(QWidget* Parent) : QDialog(Parent) {
  setWindowTitle(QStringLiteral("Select Destination:"));
  auto* layout = new QVBoxLayout(this);
  auto* label1 = new QLabel(QStringLiteral("Directory:"), this);
  Label2 = new QLabel(this);
  ComboBoxFAT = new QComboBox(this);
  // The caller chooses the FAT copy; the user chooses only the folder.
  label1->hide();
  Label2->hide();
  ComboBoxFAT->hide();

  model_ = new QFileSystemModel(this);
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model_->setRootPath(QDir::rootPath());
  folders_ = new QTreeView(this);
  folders_->setModel(model_);
  for (int column = 1; column < model_->columnCount(); ++column) folders_->hideColumn(column);
  folders_->header()->hide();
  layout->addWidget(label1);
  layout->addWidget(Label2);
  layout->addWidget(ComboBoxFAT);
  layout->addWidget(folders_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancel"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(folders_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { DirectoryListBox1Change(); });
  resize(269, 241);
  SetCurrentFolder(QDir::homePath());
}

void TDirSelectDialog::SetCurrentFolder(const QString& Path) {
  const QModelIndex index = model_->index(Path);
  folders_->setCurrentIndex(index);
  folders_->scrollTo(index);
  DirectoryListBox1Change();
}

QString TDirSelectDialog::CurrentFolder() const {
  const QModelIndex index = folders_->currentIndex();
  return index.isValid() ? model_->filePath(index) : QDir::homePath();
}

void TDirSelectDialog::DirectoryListBox1Change() {
  QString path = CurrentFolder();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  Label2->setText(path);
}

void TDirSelectDialog::SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) {
  ComboBoxFAT->clear();
  for (const auto& item : Items) ComboBoxFAT->addItem(QString::fromStdString(item));
  ComboBoxFAT->setCurrentIndex(ItemIndex);
}

bool TDirSelectDialog::Execute() {
  if (exec() != QDialog::Accepted) return false;
  fatChoice_ =
      static_cast<uint8_t>(ComboBoxFAT->currentIndex() < 0 ? 0 : ComboBoxFAT->currentIndex());
  directory_ = CurrentFolder().toStdString();
  return true;
}

}  // namespace qf
