// The SDK's example bundle, built as someone outside the tree builds it (its own CMake project,
// the SDK folder its only include path) and loaded by Zub from a patch that makes its box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// Runs a shell command; its standard output and error.
std::string run(const std::string& cmd, int* status) {
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return {};
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

const char* kPatch = R"({
	"patcher" : {
		"fileversion" : 1,
		"rect" : [ 100.0, 100.0, 300.0, 200.0 ],
		"boxes" : [
			{ "box" : { "id" : "obj-1", "zubclass" : "newobj", "text" : "sdk.hello 1 2",
			            "patching_rect" : [ 20.0, 20.0, 80.0, 22.0 ] } },
			{ "box" : { "id" : "obj-2", "zubclass" : "newobj", "text" : "loadbang",
			            "patching_rect" : [ 20.0, 60.0, 60.0, 22.0 ] } },
			{ "box" : { "id" : "obj-3", "zubclass" : "newobj", "text" : "if 1 then send zub quit",
			            "patching_rect" : [ 20.0, 100.0, 140.0, 22.0 ] } }
		],
		"lines" : [
			{ "patchline" : { "source" : [ "obj-2", 0 ], "destination" : [ "obj-3", 0 ] } }
		]
	}
}
)";

class SdkExample : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zub_sdk_example_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::string home_;
};

TEST_F(SdkExample, BuildsFromTheSdkAloneAndPrintsItsLineWhenAPatchMakesIt) {
  const std::string build = home_ + "/build";
  int status = 0;
  const std::string configure = run(std::string("'") + ZUB_CMAKE + "' -S '" + ZUB_SOURCE_DIR +
                                        "/sdk/examples/hello' -B '" + build + "' -G '" +
                                        ZUB_CMAKE_GENERATOR + "' -DCMAKE_C_COMPILER='" +
                                        ZUB_C_COMPILER + "' -DZUB_SDK='" + ZUB_SOURCE_DIR +
                                        "/sdk'",
                                    &status);
  ASSERT_EQ(status, 0) << configure;
  const std::string made = run(std::string("'") + ZUB_CMAKE + "' --build '" + build + "'", &status);
  ASSERT_EQ(status, 0) << made;
  ASSERT_TRUE(fs::exists(build + "/sdk.hello.zbo/Contents/Linux/sdk.hello.so"));

  // The bundle beside the patch, where the patch's search path finds it.
  fs::create_directories(home_ + "/patches");
  fs::copy(build + "/sdk.hello.zbo", home_ + "/patches/sdk.hello.zbo", fs::copy_options::recursive);
  const std::string document = home_ + "/patches/hello_sdk.zubpat";
  std::ofstream(document) << kPatch;
  const std::string out = run("env -u DISPLAY -u LANG -u LC_ALL HOME='" + home_ +
                                  "' timeout --preserve-status -s TERM 20 '" + ZUB_EXECUTABLE +
                                  "' '" + document + "'",
                              &status);
  // The console's mirror on standard output shows the text of each line.
  EXPECT_NE(out.find("\nmade by a patch, with 2 arguments\n"), std::string::npos) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out.find("unable to load"), std::string::npos) << out;
}

}  // namespace
