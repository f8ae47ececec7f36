// What the file layer's tests share: each starts as a run does (no error
// pending, no file known, the system's own calls at the seam) in a
// directory of its own, with one text file record.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/outfile.h"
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
    System = kSystemCalls;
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

// A file opened for writing whose descriptor is swapped for one end of a
// packet socket, so that every write call arrives as one packet.
class WriteCallTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets_), 0);
    AssignText(file_, Path("out.txt").c_str());
    CreateForWriting(file_);
    ASSERT_EQ(TakeIoError(), 0);
    close(file_.descriptor);
    file_.descriptor = sockets_[0];
  }
  void TearDown() override {
    close(sockets_[1]);
    FileLayerTest::TearDown();
  }
  // The write calls made since the last look, each as the bytes it wrote.
  std::vector<std::string> Written() {
    std::vector<std::string> calls;
    char packet[1024];
    for (ssize_t got; (got = recv(sockets_[1], packet, sizeof packet, MSG_DONTWAIT)) > 0;) {
      calls.emplace_back(packet, static_cast<size_t>(got));
    }
    return calls;
  }
  // Sizes of the write calls made since the last look.
  std::vector<size_t> WriteCalls() {
    std::vector<size_t> sizes;
    for (const std::string& call : Written()) sizes.push_back(call.size());
    return sizes;
  }

  int sockets_[2] = {-1, -1};
};
