/*
 * Checks how shared libraries are found by their Windows names and their entries by decorated
 * names. Small probe libraries answer ProbeValue with a number that tells which one was loaded: 1
 * for the usual build, 2 for the other build, 11 for the nested one. Tests copy them into
 * temporary folders, redirect the executable folder or set an override, and read the number to see
 * where the search ended. These settings outlive a test unless undone: the fixture resets the
 * folder, the tests clear their own overrides.
 */
#include "platform/Module.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/Process.h"

namespace {

using platform::FreeLibrary;
using platform::GetProcAddress;
using platform::LoadLibrary;

using IntEntry = int (*)();

// The value of ProbeValue in the library loaded under `name`, 0 when it did not load.
int ProbeOf(const std::string& name) {
  platform::ModuleHandle module = LoadLibrary(name);
  if (!module) return 0;
  auto probe = reinterpret_cast<IntEntry>(GetProcAddress(module, "ProbeValue"));
  // -1 marks a library that loaded but lacks the entry, which keeps it apart from the 0 of a
  // failed load.
  int value = probe ? probe() : -1;
  // Released before returning, so that the next call has to search again instead of meeting this
  // library still loaded.
  FreeLibrary(module);
  return value;
}

class ModuleTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::SetExeDirOverride(""); }
  TempFolder folder_;
};

TEST(ModuleNames, OriginalNamesBecomeSharedLibraryFiles) {
  // Only a bare name is translated: the .dll ending goes in either case, lib and .so are added,
  // and the other letters stay, so Bulk.DLL becomes libBulk.so. A name with a slash is a path and
  // is left alone.
  const std::pair<const char*, const char*> cases[] = {
      {"bulk.dll", "libbulk.so"},       {"kelvo.dll", "libkelvo.so"},     {"kelvo", "libkelvo.so"},
      {"Bulk.DLL", "libBulk.so"},       {"libbulk.so", "libbulk.so"},     {"/opt/x/libk.so", "/opt/x/libk.so"},
      {"plugins/bulk.dll", "plugins/bulk.dll"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(platform::SharedLibraryFileName(name), file) << name;
}

TEST(ModuleNames, DecoratedDriverEntriesMapToPlainNames) {
  // The number after the @ is the size of the arguments in bytes under stdcall, and it has to
  // match: _OpenUsb@0 is mapped but _OpenUsb@4 is not. A leading underscore alone is not removed
  // either.
  const std::pair<const char*, const char*> cases[] = {
      {"_OpenUsb@0", "OpenUsb"},         {"_CloseUsb@0", "CloseUsb"},   {"_WriteUsb@16", "WriteUsb"},
      {"_ReadUsb@16", "ReadUsb"},        {"_UsbIoControl@24", "UsbIoControl"}, {"_ReadStatus@16", "ReadStatus"},
      {"_CreateConnectAFM", "_CreateConnectAFM"}, {"OpenUsb", "OpenUsb"}, {"_OpenUsb@4", "_OpenUsb@4"},
  };
  for (const auto& [name, exported] : cases) EXPECT_EQ(platform::ExportedSymbolName(name), exported) << name;
}

TEST_F(ModuleTest, MissingLibraryOrEntryGivesNull) {
  EXPECT_EQ(LoadLibrary("tarnwell_no_such_library.dll"), nullptr);
  EXPECT_FALSE(platform::LastModuleError().empty());

  platform::ModuleHandle module = LoadLibrary("tarnwell_probe.dll");
  ASSERT_NE(module, nullptr) << platform::LastModuleError();
  EXPECT_EQ(GetProcAddress(module, "_NoSuchEntry@8"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "ProbeValue"), nullptr);
  FreeLibrary(module);
  FreeLibrary(nullptr);
}

TEST_F(ModuleTest, DecoratedNameResolvesThePlainExport) {
  platform::ModuleHandle module = LoadLibrary("tarnwell_probe.dll");
  ASSERT_NE(module, nullptr) << platform::LastModuleError();
  auto open = reinterpret_cast<IntEntry>(GetProcAddress(module, "_OpenUsb@0"));
  ASSERT_NE(open, nullptr);
  // OpenUsb answers 100 plus the build's number, so 101 shows that the right entry of the usual
  // build was called.
  EXPECT_EQ(open(), 101);
  FreeLibrary(module);
}

TEST_F(ModuleTest, ExecutableFolderComesBeforeTheSystemPath) {
  // The real executable folder holds the build answering 1; a copy of the
  // other build under the same name in the (overridden) executable folder wins.
  std::filesystem::copy_file(PROBE_OTHER_FILE, folder_.File("libtarnwell_probe.so"));
  platform::SetExeDirOverride(folder_.Path());
  EXPECT_EQ(ProbeOf("tarnwell_probe.dll"), 2);

  // Not beside the executable: the system's search (here the build folder,
  // through the platform library's run path) finds the other build.
  std::filesystem::remove(folder_.File("libtarnwell_probe.so"));
  // Under a sanitizer the library may not be found at all, which gives 0, so the exact value is
  // checked only without one.
  const int fallback = ProbeOf("tarnwell_probe.dll");
  EXPECT_NE(fallback, 2);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // a sanitizer's dlopen hides the caller's run path
  EXPECT_EQ(fallback, 1);
#endif
}

TEST_F(ModuleTest, CurrentDirectoryIsNeverSearched) {
  std::filesystem::copy_file(PROBE_OTHER_FILE, folder_.File("libtarnwell_cwd_only.so"));
  TempFolder emptyExeDir;
  platform::SetExeDirOverride(emptyExeDir.Path());
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_.Path());
  // The copy under this name lies in the current directory alone, so a handle here would mean that
  // this directory was searched.
  EXPECT_EQ(LoadLibrary("tarnwell_cwd_only.dll"), nullptr);
  // The working directory belongs to the whole process and has to be put back for later tests.
  std::filesystem::current_path(previous);
}

TEST_F(ModuleTest, RelativePathIsTakenFromTheExecutableFolder) {
  TempFolder exeDir;
  std::filesystem::create_directory(exeDir.File("plugins"));
  std::filesystem::create_directory(folder_.File("plugins"));
  // The two folders get libraries of different names, so a successful load tells which folder the
  // relative path started from.
  std::filesystem::copy_file(PROBE_OTHER_FILE, exeDir.File("plugins/libtarnwell_rel.so"));
  std::filesystem::copy_file(PROBE_OTHER_FILE, folder_.File("plugins/libtarnwell_cwd.so"));
  platform::SetExeDirOverride(exeDir.Path());
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_.Path());
  EXPECT_EQ(ProbeOf("plugins/libtarnwell_rel.so"), 2);
  EXPECT_EQ(LoadLibrary("plugins/libtarnwell_cwd.so"), nullptr) << "the current directory holds it, not the program's";
  EXPECT_EQ(ProbeOf(exeDir.File("plugins/libtarnwell_rel.so")), 2) << "an absolute path stays";
  std::filesystem::current_path(previous);
}

TEST_F(ModuleTest, OverrideWinsAndCanBeRemoved) {
  // Nothing answers to this name yet, so the 2 that follows can only come from the override.
  EXPECT_EQ(ProbeOf("tarnwell_overridden.dll"), 0);
  platform::SetModuleOverride("tarnwell_overridden.dll", PROBE_OTHER_FILE);
  EXPECT_EQ(ProbeOf("tarnwell_overridden.dll"), 2);
  EXPECT_EQ(ProbeOf("tarnwell_overridden"), 2) << "the same library by its bare name";
  platform::SetModuleOverride("tarnwell_overridden.dll", "");
  EXPECT_EQ(ProbeOf("tarnwell_overridden.dll"), 0);

  // An override beats a library beside the executable.
  platform::SetModuleOverride("tarnwell_probe.dll", PROBE_OTHER_FILE);
  EXPECT_EQ(ProbeOf("tarnwell_probe.dll"), 2);
  platform::SetModuleOverride("tarnwell_probe.dll", "");
  EXPECT_EQ(ProbeOf("tarnwell_probe.dll"), 1);
}

TEST_F(ModuleTest, LibraryMayLoadLibrariesWhileItLoads) {
  platform::SetModuleOverride("tarnwell_nested.dll", PROBE_NESTED_FILE);
  // 11 is the nested library's 10 plus the 1 of the probe it loads from its global object. That
  // inner load runs while the outer one is still in progress, so a loader holding a non-recursive
  // lock would hang here.
  EXPECT_EQ(ProbeOf("tarnwell_nested.dll"), 11);
  platform::SetModuleOverride("tarnwell_nested.dll", "");
}

}  // namespace
