// Store files that fail on purpose, for tests of what a program leaves behind when a write
// fails: a pass-through base to override single operations of, and the crash-point files that
// cut off the Nth write by a kill or a full disk.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/text.h"
#include "store/store.h"

namespace meridian {

// Every operation handed to the files underneath; a test double overrides the ones it fails.
class PassThroughStoreFiles : public StoreFiles {
public:
    explicit PassThroughStoreFiles(StoreFiles& inner) : inner_(inner) {}
    std::optional<std::string> read(std::string_view path) override { return inner_.read(path); }
    std::string readPiece(std::string_view path, std::uint64_t offset, std::size_t count) override {
        return inner_.readPiece(path, offset, count);
    }
    std::optional<std::uint64_t> length(std::string_view path) override { return inner_.length(path); }
    void append(std::string_view path, std::string_view bytes) override { inner_.append(path, bytes); }
    void truncate(std::string_view path, std::uint64_t length) override { inner_.truncate(path, length); }
    void replace(std::string_view path, std::string_view content) override { inner_.replace(path, content); }
    void renameOver(std::string_view from, std::string_view to) override { inner_.renameOver(from, to); }
    void flush(std::string_view path) override { inner_.flush(path); }
    void remove(std::string_view path) override { inner_.remove(path); }
    std::unique_ptr<StoreWriter> create(std::string_view path) override { return inner_.create(path); }

protected:
    StoreFiles& inner_;
};

// Reads of chosen files fail (a bad sector, a drive that went away): every read, piece or length
// of a path named here throws DOS error 57 while its count lasts. Paths compare without case.
class FailingReads : public PassThroughStoreFiles {
public:
    using PassThroughStoreFiles::PassThroughStoreFiles;
    void failReadsOf(std::string_view path, int times = 1'000'000) { failing_[upperCase(path)] = times; }
    int failures() const { return failures_; }

    std::optional<std::string> read(std::string_view path) override {
        check(path);
        return inner_.read(path);
    }
    std::string readPiece(std::string_view path, std::uint64_t offset, std::size_t count) override {
        check(path);
        return inner_.readPiece(path, offset, count);
    }
    std::optional<std::uint64_t> length(std::string_view path) override {
        check(path);
        return inner_.length(path);
    }

private:
    void check(std::string_view path) {
        auto found = failing_.find(upperCase(path));
        if (found == failing_.end() || found->second <= 0) return;
        --found->second;
        ++failures_;
        throw DosError(kDeviceIoError, "Device I/O error: " + std::string(path));
    }
    std::map<std::string, int> failing_;
    int failures_ = 0;
};

// The process is killed: nothing more reaches the disk.
struct SimulatedKill {};

enum class Fault { Kill, DiskFull };

// StoreFiles that count every write and cut off the Nth one: a kill throws SimulatedKill for it
// and everything after it; a full disk lets half of its bytes reach the file (a write cut short)
// and fails it and every later write with DOS error 61. Cutting a file back and removing one
// need no room, so a full disk does not fail them.
class FaultyFiles : public StoreFiles {
public:
    FaultyFiles(StoreFiles& inner, int failingWrite, Fault fault)
        : inner_(inner), failingWrite_(failingWrite), fault_(fault) {}

    int writes() const { return writes_; }
    bool struck() const { return struck_; }

    std::optional<std::string> read(std::string_view path) override {
        beforeRead();
        return inner_.read(path);
    }
    std::string readPiece(std::string_view path, std::uint64_t offset, std::size_t count) override {
        beforeRead();
        return inner_.readPiece(path, offset, count);
    }
    std::optional<std::uint64_t> length(std::string_view path) override {
        beforeRead();
        return inner_.length(path);
    }
    void append(std::string_view path, std::string_view bytes) override {
        if (!beforeWrite()) {
            inner_.append(path, bytes.substr(0, bytes.size() / 2));
            throw DosError(kDiskFull, "disk full");
        }
        inner_.append(path, bytes);
    }
    void truncate(std::string_view path, std::uint64_t length) override {
        beforeFreeing();
        inner_.truncate(path, length);
    }
    void replace(std::string_view path, std::string_view content) override {
        if (!beforeWrite()) throw DosError(kDiskFull, "disk full");
        inner_.replace(path, content);
    }
    void renameOver(std::string_view from, std::string_view to) override {
        if (!beforeWrite()) throw DosError(kDiskFull, "disk full");
        inner_.renameOver(from, to);
    }
    // A kill before the flush leaves what was written unflushed; a full disk does not fail it.
    void flush(std::string_view path) override {
        beforeFreeing();
        inner_.flush(path);
    }
    void remove(std::string_view path) override {
        beforeFreeing();
        inner_.remove(path);
    }
    std::unique_ptr<StoreWriter> create(std::string_view path) override {
        if (!beforeWrite()) throw DosError(kDiskFull, "disk full");
        return std::make_unique<Writer>(*this, inner_.create(path));
    }

private:
    class Writer : public StoreWriter {
    public:
        Writer(FaultyFiles& owner, std::unique_ptr<StoreWriter> inner) : owner_(owner), inner_(std::move(inner)) {}
        void write(std::string_view bytes) override {
            if (!owner_.beforeWrite()) {
                inner_->write(bytes.substr(0, bytes.size() / 2));
                throw DosError(kDiskFull, "disk full");
            }
            inner_->write(bytes);
        }
        void finish() override {
            if (!owner_.beforeWrite()) throw DosError(kDiskFull, "disk full");
            inner_->finish();
        }

    private:
        FaultyFiles& owner_;
        std::unique_ptr<StoreWriter> inner_;
    };

    void beforeRead() {
        if (struck_ && fault_ == Fault::Kill) throw SimulatedKill{};
    }
    // False when the disk is full: the caller fails the write (after letting part of it through).
    [[nodiscard]] bool beforeWrite() {
        ++writes_;
        if (struck_ && fault_ == Fault::Kill) throw SimulatedKill{};
        if (writes_ >= failingWrite_) {
            struck_ = true;
            if (fault_ == Fault::Kill) throw SimulatedKill{};
            return false;
        }
        return true;
    }
    void beforeFreeing() {
        if (fault_ == Fault::DiskFull) return;
        if (!beforeWrite()) throw DosError(kDiskFull, "disk full");
    }

    StoreFiles& inner_;
    int failingWrite_;
    Fault fault_;
    int writes_ = 0;
    bool struck_ = false;
};

}  // namespace meridian
