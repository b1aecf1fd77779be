// The build lays the program out as a bundle, and the bundled program finds its folders there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "platform/appbundle.h"
#include "platform/plist.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(Bundle, TheBuildLaysOutZubApp) {
  const std::string bundle = ZUB_BUNDLE;
  EXPECT_TRUE(exists(bundle + "/Contents/Linux/Zub"));
  EXPECT_TRUE(exists(bundle + "/Contents/Resources/TQ8/init"));
  zub::platform::PlistStrings info;
  ASSERT_TRUE(zub::platform::plist_read(bundle + "/Contents/Info.plist", &info));
  EXPECT_EQ(zub::platform::plist_string(info, "CFBundleIdentifier"), "com.brandel.zub");
  EXPECT_EQ(zub::platform::plist_string(info, "CFBundleExecutable"), "Zub");
  zub::platform::AppLocation where =
      zub::platform::app_location_of(bundle + "/Contents/Linux/Zub");
  EXPECT_TRUE(where.bundle);
  EXPECT_EQ(where.app_file, bundle);
  EXPECT_EQ(where.resources, bundle + "/Contents/Resources");
}

TEST(Bundle, TheBundledProgramRunsItsSession) {
  // The start-up folder "init" is found inside the bundle: its message file turns the console's
  // mirror on before start-up posts the audio line. The example quits by itself after its lines;
  // a termination after a while only guards against a hang, and Zub ends in order either way.
  const std::string cmd = std::string("timeout --preserve-status -s TERM 20 \"") + ZUB_BUNDLE +
                          "/Contents/Linux/Zub\" \"" + ZUB_SOURCE_DIR +
                          "/examples/hello.zubpat\" 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("unable to create bundle for audio lib!\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("error"), std::string::npos) << out;
}

}  // namespace
