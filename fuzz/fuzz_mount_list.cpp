// Mounting a volume from arbitrary bytes and listing its whole tree, live and deleted, through
// the walks, the tree and the list.
#include "disk/fat/fatdirectory.h"
#include "fuzz_support.h"

using namespace qf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto volume = fuzz::MountBytes(Data, Size);
  if (!volume) return 0;
  TFATdrive& drive = *volume->Drive;
  for (bool deleted : {false, true}) {
    TFATDirectory* top = deleted ? drive.DeletedFolder() : drive.RootFolder();
    top->ForEach([](TObject*) { return true; }, deleted, true, deleted);
    fuzz::TNullTree tree;
    fuzz::TNullList list;
    drive.AddTreeNodes(tree);
    TTreeNode node = tree.AddChild(nullptr, "", top, 0, 0, true);
    top->ExpandTreeNode(tree, node, deleted);
    top->FillList(list, deleted);
    if (top->Entries)
      for (auto& e : *top->Entries)
        if (auto* sub = dynamic_cast<TFATDirectory*>(e.get())) {
          std::string path;
          sub->GetPath(nullptr, path);
          sub->FillList(list, deleted);
        }
  }
  return 0;
}
