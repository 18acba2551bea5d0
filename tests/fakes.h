// Recording fakes of the engine's ports, and a way to mount a volume held in memory.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/fat/fatdrive.h"
#include "disk/ui_ports.h"
#include "io/platform/platform.h"
#include "io/ports.h"
#include "io/statusdlg.h"
#include "memory_volume.h"

namespace qf::test {

struct TShownBox {
  std::string Text;
  std::string Caption;
  TMsgIcon Icon;
  TMsgButtons Buttons;
};

// What is installed, with Front as message box, log, event pump and clock and Progress as the
// progress dialog: the ports of a front end that answers everything itself.
template <class T>
THost PortsOf(T* Front, TStatusDialog* Progress) {
  THost ports = Host();
  ports.MessageBox = Front;
  ports.Log = Front;
  ports.Pump = Front;
  ports.Clock = Front;
  ports.Progress = Progress;
  return ports;
}

// Installs itself as every port of the process for its lifetime and records what the engine does.
class TFakeHost : public IMessageBox, public ILogSink, public IEventPump, public IClock {
 public:
  TFakeHost() : scope_(PortsOf(this, &Progress)) {}

  TMsgResult Show(const std::string& Text, const std::string& Caption, TMsgIcon Icon,
                  TMsgButtons Buttons) override {
    Boxes.push_back({Text, Caption, Icon, Buttons});
    if (Answers.empty()) return DefaultAnswer(Buttons);
    const TMsgResult r = Answers.front();
    Answers.pop_front();
    return r;
  }
  void AddLine(const std::string& Line) override { Lines.push_back(Line); }
  void ProcessPendingMessages() override {
    ++Pumps;
    if (OnPump) OnPump();
  }
  uint32_t TickCount() override { return Now; }

  bool Logged(const std::string& Text) const {
    return std::find(Lines.begin(), Lines.end(), Text) != Lines.end();
  }
  bool LoggedContaining(const std::string& Part) const {
    return std::any_of(Lines.begin(), Lines.end(),
                       [&](const std::string& l) { return l.find(Part) != std::string::npos; });
  }

  std::vector<TShownBox> Boxes;
  std::deque<TMsgResult> Answers;
  std::vector<std::string> Lines;
  int Pumps = 0;
  std::function<void()> OnPump;
  uint32_t Now = 1000;
  TStatusDialog Progress;

 private:
  TScopedHost scope_;
};

struct TFakeNode {
  TFakeNode* Parent = nullptr;
  std::string Text;
  TCustomDirectory* Data = nullptr;
  int Image = 0;
  bool HasChildren = false;
  std::vector<std::unique_ptr<TFakeNode>> Children;
};

class TFakeTree : public ITreeView {
 public:
  TTreeNode AddChild(TTreeNode Parent, const std::string& Text, TCustomDirectory* Data,
                     int ImageIndex, int, bool HasChildren) override {
    auto node = std::make_unique<TFakeNode>();
    node->Parent = static_cast<TFakeNode*>(Parent);
    node->Text = Text;
    node->Data = Data;
    node->Image = ImageIndex;
    node->HasChildren = HasChildren;
    auto& list = Parent ? static_cast<TFakeNode*>(Parent)->Children : Top;
    list.push_back(std::move(node));
    return list.back().get();
  }
  TCustomDirectory* NodeData(TTreeNode Node) override {
    return Node ? static_cast<TFakeNode*>(Node)->Data : nullptr;
  }
  void BeginUpdate() override { ++Updates; }
  void EndUpdate() override { --Updates; }
  void SortChildren(TTreeNode Node, bool) override {
    auto& c = static_cast<TFakeNode*>(Node)->Children;
    std::sort(c.begin(), c.end(), [](auto& a, auto& b) { return a->Text < b->Text; });
  }
  std::vector<std::unique_ptr<TFakeNode>> Top;
  int Updates = 0;
};

class TFakeList : public IListView {
 public:
  void AddColumn(const std::string& Caption, int Width) override {
    Columns.push_back({Caption, Width});
  }
  void Clear() override {
    Items.clear();
    ++Clears;
  }
  void BeginUpdate() override {}
  void EndUpdate() override {}
  void AddItem(TListItem Item) override { Items.push_back(std::move(Item)); }
  void Sort() override { ++Sorts; }
  std::vector<TObject*> SelectedData() override { return Selected; }

  const TListItem* Find(const std::string& Caption) const {
    for (auto& i : Items)
      if (i.Caption == Caption) return &i;
    return nullptr;
  }

  std::vector<std::pair<std::string, int>> Columns;
  std::vector<TListItem> Items;
  std::vector<TObject*> Selected;
  int Clears = 0;
  int Sorts = 0;
};

class TFakeDirSelect : public IDirSelectDialog {
 public:
  void SetFatChoices(const std::vector<std::string>& Items, int ItemIndex) override {
    Choices = Items;
    Preselected = ItemIndex;
  }
  bool Execute() override { return Accept; }
  std::string Directory() override { return Dir; }
  uint8_t FatChoice() override {
    return static_cast<uint8_t>(ForcedChoice >= 0 ? ForcedChoice : Preselected);
  }
  std::vector<std::string> Choices;
  int Preselected = -1;
  int ForcedChoice = -1;
  bool Accept = true;
  std::string Dir;
};

class TFakeBrowser : public IBrowser {
 public:
  bool SelectionInDeletedArea() override { return InDeletedArea; }
  void SetEnabled(bool Enabled) override { EnableCalls.push_back(Enabled); }
  void ShowSaveConfirmation(const std::string& Text) override { Confirmations.push_back(Text); }
  bool InDeletedArea = false;
  std::vector<bool> EnableCalls;
  std::vector<std::string> Confirmations;
};

// A large device that is all zeros but for the sectors put into it.
class TSparseSource : public ISectorSource {
 public:
  explicit TSparseSource(uint64_t Sectors) : size_(Sectors * 512) {}
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t Offset, uint8_t* Out, size_t Length, int&) override {
    if (Offset >= size_) return 0;
    Length = static_cast<size_t>(std::min<uint64_t>(Length, size_ - Offset));
    std::memset(Out, 0, Length);
    for (auto it = Sectors.lower_bound(Offset / 512);
         it != Sectors.end() && it->first * 512 < Offset + Length; ++it) {
      const auto& [sector, bytes] = *it;
      uint64_t begin = sector * 512, end = begin + 512;
      uint64_t from = std::max(begin, Offset), to = std::min(end, Offset + Length);
      std::memcpy(Out + (from - Offset), bytes.data() + (from - begin), to - from);
    }
    ++ReadCalls;
    return static_cast<int64_t>(Length);
  }
  std::map<uint64_t, std::vector<uint8_t>> Sectors;
  uint64_t ReadCalls = 0;

 private:
  uint64_t size_;
};

}  // namespace qf::test
