// Looking up names on the drive in a large directory: a name missing in upper case costs no
// listing of the directory each time, and a kept listing never hides what another program of
// the station changed. Errors of the store's files come from the drive's one error map.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/drive.h"
#include "platform/errors.h"
#include "store/store.h"
#include "test_root.h"

namespace meridian {
namespace {

namespace fs = std::filesystem;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void hostFile(const fs::path& path, std::string_view content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

class DriveListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = freshTestRoot("meridian_listing_");
        fs::create_directories(root_ / "MSG");
        drive_ = std::make_unique<DosDrive>(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
    std::unique_ptr<DosDrive> drive_;
};

// Every reception asks whether the next n.MSG is free and then writes into \MSG: in a \MSG of
// 30,000 files the questions and the writes must not list the directory again each time.
TEST_F(DriveListingTest, MissingNamesInALargeDirectoryCostNoListingEachTime) {
    for (int n = 1; n <= 30'000; ++n) hostFile(root_ / "MSG" / (std::to_string(n) + ".MSG"));
    (void)drive_->exists("\\MSG\\30001.MSG");
    const double start = cpuSeconds();
    for (int n = 30'001; n <= 30'100; ++n) {
        DriveStoreFiles files(*drive_);  // one per reception, as the reception makes it
        const std::string name = storepath::messageFile(n);
        ASSERT_FALSE(files.length(name).has_value());
        storeMessageFile(files, n, "message " + std::to_string(n) + "\r\n");
    }
    const double spent = cpuSeconds() - start;
    EXPECT_LT(spent, 0.5) << "100 messages stored in a large \\MSG took " << spent << " s of CPU";
    EXPECT_EQ(DriveStoreFiles(*drive_).read("\\MSG\\30100.MSG").value_or(""), "message 30100\r\n");
}

// Names another program gives or takes away (in any case) are seen at once, after this drive
// kept a listing and after its own writes kept it good.
TEST_F(DriveListingTest, AKeptListingSeesWhatAnotherProgramChanged) {
    for (int n = 1; n <= 50; ++n) hostFile(root_ / "MSG" / (std::to_string(n) + ".MSG"));
    hostFile(root_ / "MSG" / "old.txt");
    EXPECT_EQ(drive_->resolve("\\MSG\\NEW.TXT"), root_ / "MSG" / "NEW.TXT");  // listed and kept
    drive_->replaceFile("\\MSG\\51.MSG", "mine");                             // own write, kept
    EXPECT_EQ(drive_->resolve("\\MSG\\OLD.TXT"), root_ / "MSG" / "old.txt");

    hostFile(root_ / "MSG" / "new.txt");  // another program, right after the drive's own write
    EXPECT_EQ(drive_->resolve("\\MSG\\NEW.TXT"), root_ / "MSG" / "new.txt");
    EXPECT_EQ(drive_->open("\\MSG\\New.Txt", FileMode::Input).readLine(), "x");

    fs::remove(root_ / "MSG" / "old.txt");
    fs::rename(root_ / "MSG" / "new.txt", root_ / "MSG" / "Renamed.Txt");
    EXPECT_EQ(drive_->resolve("\\MSG\\OLD.TXT"), root_ / "MSG" / "OLD.TXT");
    EXPECT_EQ(drive_->resolve("\\MSG\\NEW.TXT"), root_ / "MSG" / "NEW.TXT");
    EXPECT_EQ(drive_->resolve("\\MSG\\RENAMED.TXT"), root_ / "MSG" / "Renamed.Txt");

    // A copy of the drive (another program's view in the same process) shares nothing stale.
    DosDrive other(root_);
    other.remove("\\MSG\\RENAMED.TXT");
    EXPECT_FALSE(drive_->exists("\\MSG\\RENAMED.TXT"));
    EXPECT_EQ(drive_->resolve("\\MSG\\RENAMED.TXT"), root_ / "MSG" / "RENAMED.TXT");
}

// A file that cannot grow (EFBIG, here the process's file size limit) is a full disk, 61, for
// the store's files as for the drive's; the append is taken back.
TEST_F(DriveListingTest, AFileThatCannotGrowIsAFullDisk) {
    DriveStoreFiles files(*drive_);
    files.append("\\MSG\\MESSAGE.DAT", std::string(100, 'a'));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1'000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int number = 0;
    try {
        files.append("\\MSG\\MESSAGE.DAT", std::string(2'000, 'b'));
    } catch (const DosError& error) {
        number = error.number();
    }
    int driveNumber = 0;
    try {
        DosFile file = drive_->open("\\MSG\\BIG.DAT", FileMode::Output);
        file.write(std::string(2'000, 'c'));
    } catch (const DosError& error) {
        driveNumber = error.number();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(number, kDiskFull);
    EXPECT_EQ(driveNumber, kDiskFull);
    EXPECT_EQ(files.length("\\MSG\\MESSAGE.DAT").value_or(0), 100u);
}

}  // namespace
}  // namespace meridian
