// StoreFiles that count every write and cut off the Nth: the process killed there (nothing
// more reaches the disk) or the disk full from there on (every later write fails with 61).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/store.h"
#include "platform/errors.h"

namespace meridian::testing {

struct SimulatedKill {};

enum class Fault { Kill, DiskFull };

class FaultyFiles : public StoreFiles {
public:
    FaultyFiles(StoreFiles& inner, int failingWrite, Fault fault)
        : inner_(inner), failingWrite_(failingWrite), fault_(fault) {}

    bool struck() const { return struck_; }
    int writes() const { return writes_; }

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
        beforeWrite();
        inner_.append(path, bytes);
    }
    void truncate(std::string_view path, std::uint64_t length) override {
        beforeWrite();
        inner_.truncate(path, length);
    }
    void replace(std::string_view path, std::string_view content) override {
        beforeWrite();
        inner_.replace(path, content);
    }
    void renameOver(std::string_view from, std::string_view to) override {
        beforeWrite();
        inner_.renameOver(from, to);
    }
    void remove(std::string_view path) override {
        beforeWrite();
        inner_.remove(path);
    }
    std::unique_ptr<StoreWriter> create(std::string_view path) override {
        beforeWrite();
        return std::make_unique<Writer>(*this, inner_.create(path));
    }

private:
    class Writer : public StoreWriter {
    public:
        Writer(FaultyFiles& owner, std::unique_ptr<StoreWriter> inner) : owner_(owner), inner_(std::move(inner)) {}
        // Half the bytes reach the file before the cut, as a real write may leave them.
        void write(std::string_view bytes) override {
            try {
                owner_.beforeWrite();
            } catch (...) {
                inner_->write(bytes.substr(0, bytes.size() / 2));
                throw;
            }
            inner_->write(bytes);
        }
        void finish() override {
            owner_.beforeWrite();
            inner_->finish();
        }

    private:
        FaultyFiles& owner_;
        std::unique_ptr<StoreWriter> inner_;
    };

    void beforeRead() {
        if (struck_ && fault_ == Fault::Kill) throw SimulatedKill{};
    }
    void beforeWrite() {
        ++writes_;
        if (struck_ && fault_ == Fault::Kill) throw SimulatedKill{};
        if (writes_ >= failingWrite_) {
            struck_ = true;
            if (fault_ == Fault::Kill) throw SimulatedKill{};
            throw DosError(kDiskFull, "disk full");
        }
    }

    StoreFiles& inner_;
    int failingWrite_;
    Fault fault_;
    int writes_ = 0;
    bool struck_ = false;
};

}  // namespace meridian::testing
