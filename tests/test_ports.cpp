// io's ports and the engine's dialogs are two sets installed apart: a front end that installs one
// set again (the terminal for each command) must not take the other away.
#include <gtest/gtest.h>

#include <optional>

#include "disk/ui_ports.h"
#include "fakes.h"
#include "io/ports.h"

namespace qf::test {

TEST(Ports, InstallingIoPortsLeavesTheDialogsInstalled) {
  TFakeDirSelect destination;
  TFakeBrowser browser;
  TDiskHost dialogs = DiskHost();
  dialogs.DirSelect = &destination;
  dialogs.Browser = &browser;
  const TScopedDiskHost installed(dialogs);
  {
    // Every io port, the null ones included, the way a front end installs its own.
    TFakeHost host;
    EXPECT_EQ(Host().MessageBox, &host);
    EXPECT_EQ(DiskHost().DirSelect, &destination);
    EXPECT_EQ(DiskHost().Browser, &browser);
  }
  EXPECT_EQ(DiskHost().DirSelect, &destination);
  EXPECT_EQ(DiskHost().Browser, &browser);
}

TEST(Ports, InstallingTheDialogsLeavesIoPortsInstalled) {
  TFakeHost host;
  {
    const TScopedDiskHost none{TDiskHost{}};
    EXPECT_EQ(DiskHost().Browser, nullptr);
    EXPECT_EQ(Host().MessageBox, &host);
    EXPECT_EQ(Host().Progress, &host.Progress);
  }
  EXPECT_EQ(Host().MessageBox, &host);
  EXPECT_EQ(Host().Log, &host);
}

TEST(Ports, DialogScopesEndingInAnyOrderPutBackWhatWasThere) {
  TFakeBrowser outer;
  const TScopedDiskHost base(&TDiskHost::Browser, &outer);
  TFakeBrowser browser;
  TFakeDirSelect destination;
  std::optional<TScopedDiskHost> browserScope;
  std::optional<TScopedDiskHost> destinationScope;
  browserScope.emplace(&TDiskHost::Browser, &browser);
  destinationScope.emplace(&TDiskHost::DirSelect, &destination);
  EXPECT_EQ(DiskHost().Browser, &browser);
  EXPECT_EQ(DiskHost().DirSelect, &destination);
  // The first scope ends first: only its own port goes back.
  browserScope.reset();
  EXPECT_EQ(DiskHost().Browser, &outer);
  EXPECT_EQ(DiskHost().DirSelect, &destination);
  destinationScope.reset();
  EXPECT_EQ(DiskHost().Browser, &outer);
  EXPECT_EQ(DiskHost().DirSelect, nullptr);
}

}  // namespace qf::test
