// What the file layer's tests share: each starts as a run does (no error
// pending, no file known, the system's own calls at the seam) in a
// directory of its own, with one text file record.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/run_files.h"
#include "base/text_file.h"
#include "support/test_util.h"

class FileLayerTest : public testing::Test {
 protected:
  void SetUp() override {
    PendingIoError = 0;
    ResetRunFiles();
    directory_ = MakeTempDirectory();
  }
  void TearDown() override {
    PendingIoError = 0;
    ResetRunFiles();
    TextFileSystem = kSystemFileCalls;
    RemoveTree(directory_);
  }
  std::string Path(const std::string& name) const { return directory_ + "/" + name; }
  // A new file holding `content`, and its status.
  FileStatus FileWith(const std::string& name, const std::string& content) const {
    WriteFixtureFile(Path(name), content);
    FileStatus status = {};
    EXPECT_EQ(SysPathStatus(Path(name).c_str(), &status), 0) << name;
    return status;
  }

  std::string directory_;
  TextFile file_ = {};
};
