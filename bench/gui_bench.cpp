// What bench/run times of the desktop program, driven offscreen as a user would drive it:
//
//   quillfern-bench-gui save IMAGE DIR   mounts the first volume of IMAGE, selects everything in
//                                        "Deleted Files" and saves it into DIR through the main
//                                        window (hyperfine times it beside `quillfern-cli recover`)
//   quillfern-bench-gui list N RUNS      a folder of N deleted files: filling and sorting the file
//                                        list against what `ls --deleted` does with it (reading the
//                                        records and writing one line each), both in this process;
//                                        prints "ours MEDIAN MIN MAX" and "ref ..." in seconds
//   quillfern-bench-gui rtf MB RUNS      an RTF document of about MB megabytes read as the text
//                                        page shows it (the reader's model, then a QTextDocument)
//                                        against QTextDocument::setPlainText of its bytes; prints
//                                        as list does
//   quillfern-bench-gui second MB RUNS   the text preview (F4) of an RTF document of about MB
//                                        megabytes, shown and laid out to its end: a second
//                                        preview in the same viewer against the first
//   quillfern-bench-gui longline KB RUNS the text preview of KB kilobytes on one line without a
//                                        place to break it, against the same bytes in lines of 80
//   quillfern-bench-gui pars MB RUNS     the text preview of an RTF document of MB megabytes of
//                                        empty paragraphs (\par), against as many bytes of text in
//                                        lines of 80
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "../tests/fat_builder.h"
#include "../tests/memory_volume.h"
#include "disk/fat/fatdirectory.h"
#include "disk/fat/fatfile.h"
#include "io/helpers.h"
#include "io/ports.h"
#include "ui/drvdlg.h"
#include "ui/filelist.h"
#include "ui/mainform/form.h"
#include "ui/mainform/program.h"
#include "ui/rtfdocument.h"
#include "ui/viewerdlg.h"

namespace {

using namespace qf;

// Every question answered with its default, on stderr: a bench run has nobody to ask.
class TQuietBoxes : public IMessageBox {
 public:
  TMsgResult Show(const std::string& Text, const std::string&, TMsgIcon,
                  TMsgButtons Buttons) override {
    std::cerr << "box: " << Text << '\n';
    return DefaultAnswer(Buttons);
  }
};

// The destination dialog answered with a fixed folder and the preselected FAT choice.
class TFixedDestination : public IDirSelectDialog {
 public:
  explicit TFixedDestination(std::string Dir) : dir_(std::move(Dir)) {}
  void SetFatChoices(const std::vector<std::string>&, int ItemIndex) override {
    choice_ = static_cast<uint8_t>(std::max(ItemIndex, 0));
  }
  bool Execute() override { return true; }
  std::string Directory() override { return dir_; }
  uint8_t FatChoice() override { return choice_; }

 private:
  std::string dir_;
  uint8_t choice_ = 0;
};

int Save(const std::string& Image, const std::string& Dir) {
  TQuietBoxes boxes;
  const TScopedHost boxPort(&THost::MessageBox, &boxes);
  TProgramArgs args;
  args.ScanMachine = false;
  args.Images = {Image};
  TProgram program(args);
  TMainForm& form = *program.MainForm();
  form.Activated = true;
  form.show();
  // The Mount Volume dialog is modal: its first volume is chosen once it is up.
  QTimer chooser;
  QObject::connect(&chooser, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<TDriveDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    chooser.stop();
    if (dialog->ListView1->topLevelItemCount() > 0)
      dialog->ListView1->setCurrentItem(dialog->ListView1->topLevelItem(0));
    if (dialog->ButtonOK->isEnabled())
      dialog->ButtonOK->click();
    else
      dialog->reject();
  });
  chooser.start(1);
  form.MenuDriveClick();
  if (form.UIMode != 2) {
    std::cerr << "quillfern-bench-gui: no volume mounted from " << Image << '\n';
    return 1;
  }
  // As `recover --to` does, the folder is made when it is missing.
  if (!QDir().mkpath(QString::fromStdString(Dir))) {
    std::cerr << "quillfern-bench-gui: cannot make " << Dir << '\n';
    return 1;
  }
  TFixedDestination destination(Dir);
  const TScopedDiskHost destinationPort(&TDiskHost::DirSelect, &destination);
  form.ListView1->ReportView()->selectAll();
  form.SaveSelected();
  return 0;
}

struct TStats {
  double Median, Min, Max;
};

TStats Spread(std::vector<double> Seconds) {
  std::sort(Seconds.begin(), Seconds.end());
  const size_t n = Seconds.size();
  const double median = n % 2 ? Seconds[n / 2] : (Seconds[n / 2 - 1] + Seconds[n / 2]) / 2;
  return {median, Seconds.front(), Seconds.back()};
}

template <typename F>
double Seconds(F&& Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int List(uint32_t Count, int Runs) {
  using namespace qf::test;
  auto b = TFatBuilder::Fat16();
  b.Format();
  // The folder's records: its two dot records and Count deleted files, over as many clusters as
  // they need, chained.
  const uint32_t perCluster = b.SectorsPerCluster * 512 / 32;
  const uint32_t clusters = (Count + 2 + perCluster - 1) / perCluster;
  std::vector<uint32_t> chain;
  for (uint32_t c = 0; c < clusters; ++c) chain.push_back(3 + c);
  b.Chain(chain);
  b.Put(b.RootOffset(), ShortEntry("FOLDER     ", kDir, 3, 0));
  std::vector<TEntryBytes> records = {ShortEntry(".", kDir, 3, 0), ShortEntry("..", kDir, 0, 0)};
  for (uint32_t i = 0; i < Count; ++i) {
    // Eleven characters: Count stays below ten million.
    char name[16];
    std::snprintf(name, sizeof name, "F%07uTXT", i % 10000000u);
    records.push_back(
        Deleted(ShortEntry(name, kArchive, 3 + clusters + i % 5000, 100 + (i * 7919) % 90000)));
  }
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t cluster = i / perCluster, slot = i % perCluster;
    b.Put(b.ClusterOffset(chain[cluster]) + slot * 32, records[i]);
  }
  auto volume = MountBytes(b.Bytes);
  if (!volume->Mounted) return 1;
  TFATDirectory* top = volume->Drive->DeletedFolder();
  top->ReadEntries(true, true);
  auto* folder = dynamic_cast<TFATDirectory*>(top->Entries->at(0).get());
  if (!folder) return 1;

  TFileList list;
  volume->Drive->SetupColumns(list);
  list.OnCompare = [folder](TObject* A, TObject* B) { return folder->Compare(A, B, 0); };
  list.resize(505, 300);
  list.show();
  std::vector<double> ours, ref;
  size_t lines = 0;
  for (int run = 0; run < Runs; ++run) {
    folder->ReleaseEntries();
    ours.push_back(Seconds([&] {
      folder->FillList(list, true);
      QCoreApplication::processEvents();
    }));
    folder->ReleaseEntries();
    // What the command line does for each entry: its line of text.
    ref.push_back(Seconds([&] {
      std::string out;
      folder->ForEach(
          [&](TObject* Entry) {
            auto* file = dynamic_cast<TFATFile*>(Entry);
            if (!file) return true;
            std::string path;
            file->GetPath(nullptr, path);
            out += path + '\t' + UIntToText(file->Size) + '\t' +
                   std::to_string(file->StartCluster) + '\t' +
                   RecoveryText(file->Deleted, file->Recovery) + '\n';
            return true;
          },
          true, false, true);
      lines = out.size();
    }));
  }
  if (list.Model()->rowCount() != static_cast<int>(Count) || lines == 0) {
    std::cerr << "quillfern-bench-gui: the list holds " << list.Model()->rowCount() << " rows, not "
              << Count << '\n';
    return 1;
  }
  const TStats o = Spread(ours), r = Spread(ref);
  std::printf("ours %.6f %.6f %.6f\nref %.6f %.6f %.6f\n", o.Median, o.Min, o.Max, r.Median, r.Min,
              r.Max);
  return 0;
}

// A letter-like document of about Bytes bytes, the same every time: paragraphs of words with
// bold, italic and coloured runs, \'hh and \u characters, after the tables a writer puts first.
std::string MakeRtf(size_t Bytes) {
  static const char* const kWords[] = {"recovered", "cluster",   "the", "of",      "volume",
                                       "and",       "file",      "a",   "deleted", "folder",
                                       "caf\\'e9",  "na\\'efve", "to",  "entries", "disk"};
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\r\n"
      "{\\colortbl ;\\red192\\green0\\blue0;\\red0\\green96\\blue160;}\r\n"
      "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1\r\n\\pard\\plain\\f0\\fs22 ";
  s.reserve(Bytes + 256);
  uint32_t state = 12345;
  auto next = [&state](uint32_t Range) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % Range;
  };
  while (s.size() < Bytes) {
    const uint32_t words = 40 + next(80);
    for (uint32_t w = 0; w < words; ++w) {
      const char* word = kWords[next(std::size(kWords))];
      switch (next(12)) {
        case 0:
          s += std::string("\\b ") + word + "\\b0 ";
          break;
        case 1:
          s += std::string("{\\i ") + word + "}";
          break;
        case 2:
          s += std::string("\\cf") + (next(2) ? "1 " : "2 ") + word + "\\cf0 ";
          break;
        case 3:
          s += "\\u8364?";
          break;
        default:
          s += word;
      }
      s += ' ';
    }
    s += "\\par\r\n";
  }
  s += "}\r\n";
  return s;
}

int Rtf(double Megabytes, int Runs) {
  const std::string bytes = MakeRtf(static_cast<size_t>(Megabytes * 1e6));
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  std::vector<double> ours, ref;
  int blocks = 0, plainBlocks = 0;
  for (int run = 0; run < Runs; ++run) {
    {
      QTextDocument doc;
      ours.push_back(Seconds([&] {
        const auto model = ReadRtf(bytes);
        if (model) FillRtfDocument(doc, *model, font);
      }));
      blocks = doc.blockCount();
    }
    {
      QTextDocument doc;
      ref.push_back(Seconds([&] {
        doc.setPlainText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
      }));
      plainBlocks = doc.blockCount();
    }
  }
  // A block for each paragraph the generator ended with \par.
  size_t paragraphs = 0;
  for (size_t at = bytes.find("\\par\r\n"); at != std::string::npos;
       at = bytes.find("\\par\r\n", at + 1))
    ++paragraphs;
  if (static_cast<size_t>(blocks) != paragraphs || plainBlocks < blocks) {
    std::cerr << "quillfern-bench-gui: " << blocks << " blocks from the reader for " << paragraphs
              << " paragraphs, " << plainBlocks << " lines in the plain text\n";
    return 1;
  }
  const TStats o = Spread(ours), r = Spread(ref);
  std::printf("ours %.6f %.6f %.6f\nref %.6f %.6f %.6f\n", o.Median, o.Min, o.Max, r.Median, r.Min,
              r.Max);
  return 0;
}

// A volume in memory holding Bytes from cluster 3 on, one cluster after another, as the text
// preview reads a deleted file.
std::unique_ptr<qf::test::TMemoryVolume> VolumeHolding(const std::string& Bytes) {
  using namespace qf::test;
  auto b = TFatBuilder::Fat32();
  b.TotalSectors = static_cast<uint32_t>(b.FirstDataSector() + 8 + Bytes.size() / 512 + 1);
  b.FatSize = b.TotalSectors / 120 + 8;
  b.TotalSectors += 2 * b.FatSize;
  b.Format();
  std::copy(Bytes.begin(), Bytes.end(),
            b.Bytes.begin() + static_cast<ptrdiff_t>(b.ClusterOffset(3)));
  return MountBytes(b.Bytes);
}

// F4 on the file: from the command to the text shown and laid out to its end.
double PreviewSeconds(TViewerDialog& Viewer, TFATdrive& Drive, uint32_t Size) {
  return Seconds([&] {
    QTimer::singleShot(0, &Viewer, [&Viewer] {
      Viewer.RichEdit1->document()->pageCount();
      Viewer.reject();
    });
    Viewer.ViewAsText(Drive, "bench", 3, Size, 0);
  });
}

// The preview of Ours against the preview of Ref, each in a fresh viewer, or (Second) the
// second preview of Ours in one viewer against its first.
int Previews(const std::string& Ours, const std::string& Ref, bool Second, int Runs) {
  auto ours = VolumeHolding(Ours);
  auto ref = VolumeHolding(Ref);
  if (!ours->Mounted || !ref->Mounted) {
    std::cerr << "quillfern-bench-gui: the volume did not mount\n";
    return 1;
  }
  std::vector<double> o, r;
  for (int run = 0; run < Runs; ++run) {
    TViewerDialog viewer;
    if (Second) {
      r.push_back(PreviewSeconds(viewer, *ours->Drive, static_cast<uint32_t>(Ours.size())));
      o.push_back(PreviewSeconds(viewer, *ours->Drive, static_cast<uint32_t>(Ours.size())));
    } else {
      o.push_back(PreviewSeconds(viewer, *ours->Drive, static_cast<uint32_t>(Ours.size())));
      TViewerDialog other;
      r.push_back(PreviewSeconds(other, *ref->Drive, static_cast<uint32_t>(Ref.size())));
    }
    if (viewer.RichEdit1->document()->isEmpty()) {
      std::cerr << "quillfern-bench-gui: the preview is empty\n";
      return 1;
    }
  }
  const TStats a = Spread(o), b = Spread(r);
  std::printf("ours %.6f %.6f %.6f\nref %.6f %.6f %.6f\n", a.Median, a.Min, a.Max, b.Median, b.Min,
              b.Max);
  return 0;
}

// Bytes of text in lines of 80 characters, words and blanks.
std::string TextLines(size_t Bytes) {
  std::string s;
  s.reserve(Bytes);
  while (s.size() < Bytes) s += std::string(s.size() % 81 == 80 ? "\n" : s.size() % 7 ? "x" : " ");
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 3 && a[0] == "save") return Save(a[1], a[2]);
  if (a.size() == 3 && a[0] == "list") return List(std::stoul(a[1]), std::stoi(a[2]));
  if (a.size() == 3 && a[0] == "rtf") return Rtf(std::stod(a[1]), std::stoi(a[2]));
  if (a.size() == 3 && a[0] == "second") {
    const std::string rtf = MakeRtf(static_cast<size_t>(std::stod(a[1]) * 1e6));
    return Previews(rtf, rtf, true, std::stoi(a[2]));
  }
  if (a.size() == 3 && a[0] == "longline") {
    const size_t bytes = static_cast<size_t>(std::stod(a[1]) * 1e3);
    return Previews(std::string(bytes, 'x'), TextLines(bytes), false, std::stoi(a[2]));
  }
  if (a.size() == 3 && a[0] == "pars") {
    const size_t bytes = static_cast<size_t>(std::stod(a[1]) * 1e6);
    std::string pars = "{\\rtf1 ";
    while (pars.size() < bytes) pars += "\\par";
    pars += "}";
    return Previews(pars, TextLines(bytes), false, std::stoi(a[2]));
  }
  std::cerr << "usage: quillfern-bench-gui save IMAGE DIR | list N RUNS | rtf MB RUNS | second MB "
               "RUNS | longline KB RUNS | pars MB RUNS\n";
  return 2;
}
