// The download's sorting of the bytes after the size line, over every place a read may end: the
// TNC's disconnect report and the sender's abort line that begin among the announced bytes end
// the file where they begin, whichever read brings their first and last bytes; bytes that only
// look like their beginning are the file's once nothing more comes.
#include <gtest/gtest.h>

#include "transfer/transfer.h"

namespace meridian {
namespace {

constexpr std::string_view kDisconnect = "*** DISCONNECTED";

std::string fileBytes(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

struct StreamCase {
    const char* name;
    std::string stream;  // every byte after the size line
    std::uint64_t announced;
    DownloadStream::State ending;
    std::string file;            // what is written
    bool settles = false;        // decided only when nothing more comes
    bool linkGoneAfter = false;  // the report came right after a complete file
};

// The stream handed over in two reads, cut at every place, and in one.
TEST(DownloadStream, EndsWhereTheReportOrAbortLineBeginsWhereverTheReadsEnd) {
    const std::string data = fileBytes(40);
    const std::string report = "\r" + std::string(kDisconnect) + "\rcmd:";
    const StreamCase cases[] = {
        {"whole file", data, 40, DownloadStream::State::Complete, data},
        {"whole file and more", data + "xyz", 40, DownloadStream::State::Complete, data},
        {"link lost in the middle", data.substr(0, 20) + report, 40, DownloadStream::State::LinkLost,
         data.substr(0, 20)},
        {"link lost 10 bytes before the end", data.substr(0, 30) + report, 40, DownloadStream::State::LinkLost,
         data.substr(0, 30)},
        {"link lost 1 byte before the end", data.substr(0, 39) + report, 40, DownloadStream::State::LinkLost,
         data.substr(0, 39)},
        {"link lost before the first byte", report, 40, DownloadStream::State::LinkLost, ""},
        {"report without the line end before it", data.substr(0, 30) + std::string(kDisconnect) + "\r", 40,
         DownloadStream::State::LinkLost, data.substr(0, 30)},
        {"link lost right after the file", data + report, 40, DownloadStream::State::Complete, data, false, true},
        {"sender aborts in the middle", data.substr(0, 12) + "Upload ABORTED!\r", 40,
         DownloadStream::State::SenderAborted, data.substr(0, 12)},
        {"sender aborts within the last 16 bytes", data.substr(0, 30) + "Upload ABORTED!\r", 40,
         DownloadStream::State::SenderAborted, data.substr(0, 30)},
        // A file whose last bytes look like the start of a report is whole once nothing follows.
        {"file ending in a CR", data.substr(0, 39) + "\r", 40, DownloadStream::State::Complete,
         data.substr(0, 39) + "\r", true},
        {"file ending in the report's first bytes", data.substr(0, 34) + "\r*** D", 40, DownloadStream::State::Complete,
         data.substr(0, 34) + "\r*** D", true},
        {"file ending in the abort line's first bytes", data.substr(0, 34) + "Upload", 40,
         DownloadStream::State::Complete, data.substr(0, 34) + "Upload", true},
        // The look-alike goes another way: it was data.
        {"a report's first bytes inside the file", data.substr(0, 10) + "\r*** DIS" + data.substr(0, 22), 40,
         DownloadStream::State::Complete, data.substr(0, 10) + "\r*** DIS" + data.substr(0, 22)},
    };
    for (const StreamCase& c : cases) {
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", reads cut at " + std::to_string(cut));
            DownloadStream stream(c.announced, kDisconnect);
            std::string written = stream.feed(std::string_view(c.stream).substr(0, cut));
            // After the end the stream takes bytes but gives none.
            written += stream.feed(std::string_view(c.stream).substr(cut));
            EXPECT_EQ(stream.awaitingTheRest(), c.settles);
            if (c.settles) written += stream.settle();
            EXPECT_EQ(stream.state(), c.ending);
            EXPECT_EQ(written, c.file);
            EXPECT_EQ(stream.released(), c.file.size());
            EXPECT_EQ(stream.reportAfterTheEnd(), c.linkGoneAfter);
        }
    }
}

// Bytes held back while the rest of a report may come are counted but not yet written; a key
// or a silent sender ends the download with them written.
TEST(DownloadStream, HeldBackBytesGoToTheFileWhenTheDownloadEndsOtherwise) {
    DownloadStream stream(100, kDisconnect);
    EXPECT_EQ(stream.feed("abc\r*** DISC"), "abc");
    EXPECT_EQ(stream.heldBack(), 9u);
    EXPECT_FALSE(stream.awaitingTheRest());
    EXPECT_EQ(stream.settle(), "");  // not every announced byte is here
    EXPECT_EQ(stream.flush(), "\r*** DISC");
    EXPECT_EQ(stream.state(), DownloadStream::State::Receiving);
}

// Without a disconnect text the abort line is still an end mark.
TEST(DownloadStream, WithoutADisconnectTextTheAbortLineStillEndsIt) {
    DownloadStream stream(40, "");
    EXPECT_EQ(stream.feed("ab\r*** DISCONNECTED\rUpload ABORTED!\r"), "ab\r*** DISCONNECTED\r");
    EXPECT_EQ(stream.state(), DownloadStream::State::SenderAborted);
}

}  // namespace
}  // namespace meridian
