// A file of a FAT volume: its fields, its path, and copying its data into an ordinary folder.
#include "disk/fat/fatfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "disk/fat/fatlayout.h"
#include "disk/fat/fattime.h"
#include "io/device.h"
#include "io/helpers.h"
#include "io/log.h"
#include "io/ports.h"
#include "io/save/destination.h"
#include "io/save/digest.h"
#include "io/statusdlg.h"

namespace qf {

void TFATFile::Assign(TCustomFile& Target) const {
  TCustomFile::Assign(Target);
  if (auto* t = dynamic_cast<TFATFile*>(&Target)) {
    t->Attributes = Attributes;
    t->StartCluster = StartCluster;
    t->Time = Time;
    t->Date = Date;
    t->Size = Size;
    t->Stamps = Stamps;
  }
}

void FillTimes(TEntryFacts& Facts, uint16_t Date, uint16_t Time, const TFatStamps& Stamps) {
  Facts.Modified = FatDateTimeToUnix(Date, Time);
  Facts.ModifiedText = FatDateTimeToIso(Date, Time);
  Facts.Accessed = FatDateTimeToUnix(Stamps.AccessDate, 0);
  // The creation time carries hundredths beyond its two-second steps; the facts count whole
  // seconds.
  Facts.Created = FatDateTimeToUnix(Stamps.CreateDate, Stamps.CreateTime);
  if (Facts.Created) *Facts.Created += Stamps.CreateTenths / 100;
}

TEntryFacts TFATFile::Facts() const {
  TEntryFacts facts;
  facts.Size = Size;
  facts.Start = StartCluster;
  facts.ReadOnly = Attributes & fat::kAttrReadOnly;
  FillTimes(facts, Date, Time, Stamps);
  return facts;
}

std::unique_ptr<TCustomEntry> TFATFile::Clone() const {
  auto copy = std::make_unique<TFATFile>();
  Assign(*copy);
  return copy;
}

bool TFATFile::Rename(const std::string& NewName) {
  Name = NewName;
  return true;
}

void TFATFile::GetPath(const TCustomDirectory* RelativeTo, std::string& Path) const {
  Path.clear();
  if (!Parent || Parent == RelativeTo) return;
  Parent->GetPath(RelativeTo, Path);
}

}  // namespace qf
