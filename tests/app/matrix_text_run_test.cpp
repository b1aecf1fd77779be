// Zub with its matrix framework runs a patch that reads a text matrix with kyv.fprint, finds its
// edges with kyv.sobel and writes them with a second kyv.fprint: what it prints and the file it
// writes are compared with their expected texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class MatrixTextRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zub_matrix_text_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    home_ = dir;
    folder_ = home_ + "/patches";
    fs::create_directories(folder_);
    const fs::path data = fs::path(ZUB_SOURCE_DIR) / "tests/app/data";
    fs::copy_file(data / "matrix_text_step.txt", folder_ + "/step.txt");
    // The document names its files by absolute paths inside the private folder.
    std::string doc = slurp(data / "matrix_text_sobel.zubpat");
    for (size_t at; (at = doc.find("@FOLDER@")) != std::string::npos;) doc.replace(at, 8, folder_);
    std::ofstream(folder_ + "/matrix_text_sobel.zubpat", std::ios::binary) << doc;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::string home_, folder_;
};

TEST_F(MatrixTextRun, AFileReadThroughEdgeDetectionIntoANewFile) {
  const std::string zub = std::string(ZUB_BUNDLE) + "/Contents/Linux/Zub";
  const std::string cmd = "env -u DISPLAY -u LANG -u LC_ALL HOME='" + home_ +
                          "' timeout --preserve-status -s TERM 20 '" + zub + "' '" + folder_ +
                          "/matrix_text_sobel.zubpat' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << out;
  // The step from 0 to 200 between the third and fourth columns: both columns beside it get
  // 4 x 200, held to 255; the rest has no gradient.
  const std::string edges = "0\t0\t255\t255\t0\t0\r0\t0\t255\t255\t0\t0\r"
                            "0\t0\t255\t255\t0\t0\r0\t0\t255\t255\t0\t0\r";
  EXPECT_EQ(slurp(folder_ + "/edges.txt"), edges);
  // Without a sequencer device the MIDI drivers decline, and the MIDI manager says so.
  const std::string midi =
      access("/dev/snd/seq", R_OK | W_OK) == 0 ? "" : "No midi driver folder or default driver\n";
  EXPECT_EQ(out,
            midi +
            "unable to create bundle for audio lib!\n"
            "code: en, name English\n"
            "write 1 64\n");
}

}  // namespace
