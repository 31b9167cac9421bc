// The TNC on its AGW radio side against a fake modem: a real TCP listener in the test that
// speaks AGW. Frames in from the modem -> what the station sees from the TNC, and the station's
// commands -> frames to the modem; malformed frames; a modem that is absent, goes away and
// comes back. The radio side's deadlines run on the test's clock; only the socket is real.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "meridian-tnc/agw_radio.h"
#include "tncsim/tnc.h"

namespace meridiantnc {
namespace {

class FakeModem {
public:
    explicit FakeModem(int port = 0) { listenOn(port); }
    ~FakeModem() {
        dropClient();
        if (listener_ >= 0) close(listener_);
    }
    void listenOn(int port) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int yes = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    void stopListening() {
        close(listener_);
        listener_ = -1;
    }
    int port() const { return port_; }
    std::string where() const { return "127.0.0.1:" + std::to_string(port_); }
    int accepted() const { return accepted_; }
    bool hasClient() const { return client_ >= 0; }

    void service() {
        if (listener_ >= 0) {
            int client = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client >= 0) {
                dropClient();
                client_ = client;
                parser_.reset();
                ++accepted_;
            }
        }
        if (client_ < 0) return;
        char buffer[4096];
        for (;;) {
            ssize_t got = recv(client_, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            for (ssize_t i = 0; i < got; ++i) {
                AgwParser::Result result = parser_.take(buffer[i]);
                if (result.frame) received.push_back(*result.frame);
            }
        }
    }
    void sendRaw(const std::string& bytes) {
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void send(const AgwFrame& frame) { sendRaw(encodeAgw(frame)); }
    void dropClient() {
        if (client_ >= 0) close(client_);
        client_ = -1;
    }
    // The frames of one kind received so far.
    std::vector<AgwFrame> of(char kind) const {
        std::vector<AgwFrame> frames;
        for (const AgwFrame& frame : received) {
            if (frame.kind == kind) frames.push_back(frame);
        }
        return frames;
    }
    std::string kinds() const {
        std::string text;
        for (const AgwFrame& frame : received) text += frame.kind;
        return text;
    }

    std::vector<AgwFrame> received;

private:
    int listener_ = -1, client_ = -1, port_ = 0, accepted_ = 0;
    AgwParser parser_;
};

struct Station {
    explicit Station(const std::string& modem)
        : radio(modem, 0, tncsim::Scenario{}, transcript, "TNC1"), tnc(radio, "TNC1") {
        tnc.setOutput([this](std::string_view bytes) { output += bytes; });
        meridian::SerialSettings settings;
        tnc.lineOpened(settings, now);
    }

    // Let the sockets and the TNC catch up without moving the clock (real I/O, a bounded wait).
    void settle(FakeModem& modem) {
        for (int pass = 0; pass < 40; ++pass) {
            tnc.advance(now);
            modem.service();
            pollfd entry{radio.fd(), radio.pollEvents(), 0};
            if (entry.fd >= 0) poll(&entry, 1, 2);
            radio.service(entry.fd >= 0 ? entry.revents : 0, now);
            tnc.advance(now);
        }
    }
    // Move the clock by `micros`, settling at every time the TNC asks for and at each second.
    void wait(FakeModem& modem, Micros micros) {
        const Micros until = now + micros;
        while (now < until) {
            Micros next = std::min(until, now + kMicrosPerSecond);
            if (std::optional<Micros> wake = tnc.nextWake(); wake && *wake > now) next = std::min(next, *wake);
            now = next;
            settle(modem);
        }
    }
    void line(FakeModem& modem, const std::string& text) {
        tnc.receive(text + "\r", now);
        settle(modem);
    }
    bool noted(std::string_view part) const {
        for (const std::string& note : transcript.notes())
            if (note.find(part) != std::string::npos) return true;
        return false;
    }
    std::string take() {
        std::string taken;
        taken.swap(output);
        return taken;
    }

    Micros now = 1'000'000;
    tncsim::Transcript transcript;
    AgwRadio radio;
    tncsim::Tnc tnc;
    std::string output;
};

std::string address(std::string call, bool last, bool flag = false) {
    call.resize(6, ' ');
    std::string out;
    for (char c : call) out += static_cast<char>(c << 1);
    out += static_cast<char>(0x60 | (last ? 1 : 0) | (flag ? 0x80 : 0));
    return out;
}

AgwFrame raw(const std::string& ax25) {
    return AgwFrame{0, 'K', 0, "", "", std::string(1, '\0') + ax25};
}

class AgwRadioTest : public ::testing::Test {
protected:
    void SetUp() override {
        station.settle(modem);
        ASSERT_TRUE(station.radio.modemUp());
        station.line(modem, "MYC N0ABC");
        station.take();
    }
    FakeModem modem;
    Station station{modem.where()};
};

TEST_F(AgwRadioTest, AtConnectItAsksVersionPortsRawFramesAndRegistersMycallAgainWhenItChanges) {
    EXPECT_EQ(modem.kinds().substr(0, 3), "RGk") << modem.kinds();
    ASSERT_EQ(modem.of('X').size(), 1u);
    EXPECT_EQ(modem.of('X')[0].callFrom, "N0ABC");
    modem.send({0, 'G', 0, "", "", "1;Port1 first soundcard;"});
    modem.send({0, 'X', 0, "N0ABC", "", std::string(1, '\1')});
    station.settle(modem);
    EXPECT_TRUE(station.noted("offers 1 radio port(s); using port 0"));

    station.line(modem, "MYC N0XYZ");
    ASSERT_EQ(modem.of('x').size(), 1u);
    EXPECT_EQ(modem.of('x')[0].callFrom, "N0ABC");
    ASSERT_EQ(modem.of('X').size(), 2u);
    EXPECT_EQ(modem.of('X')[1].callFrom, "N0XYZ");
}

// Frames from the modem, and what the station then reads from the TNC.
TEST_F(AgwRadioTest, FramesFromTheModemBecomeTheTncsReportsAndMonitorLines) {
    const std::string uiMail = address("MAIL", false) + address("N0AAA", false) + address("N0DIG", true, true) +
        std::string("\x03\xF0", 2) + "Mail for: N0XYZ";
    const std::string iFrame =
        address("N0CCC", false) + address("N0AAA", true) + std::string("\x34\xF0", 2) + "SB ALL @ WW < N0AAA $1_N0AAA";
    struct Case {
        const char* what;
        std::vector<AgwFrame> in;
        const char* before;  // a command to the TNC first ("" none)
        std::string out;     // expected in the TNC's output
        std::string absent;  // and not in it ("" nothing)
    } cases[] = {
        {"UI heard", {raw(uiMail)}, "", "N0AAA>MAIL,N0DIG*: <UI>\r\nMail for: N0XYZ\r\n", ""},
        {"I frame heard", {raw(iFrame)}, "", "N0AAA>N0CCC: <I2>\r\nSB ALL @ WW", ""},
        {"monitor off", {raw(uiMail)}, "MONITOR OFF", "", "Mail for"},
        {"a frame for another radio port",
         {AgwFrame{1, 'K', 0, "", "", std::string(1, '\x10') + uiMail}},
         "",
         "",
         "Mail for"},
        {"incoming connect, CONOK ON",
         {AgwFrame{0, 'C', 0, "N0CAL", "N0ABC", "*** CONNECTED To Station N0CAL\r"}},
         "",
         "*** CONNECTED to N0CAL",
         ""},
    };
    for (const Case& c : cases) {
        if (*c.before) station.line(modem, c.before);
        station.take();
        for (const AgwFrame& frame : c.in) modem.send(frame);
        station.settle(modem);
        const std::string got = station.take();
        if (!c.out.empty()) {
            EXPECT_NE(got.find(c.out), std::string::npos) << c.what << ": " << tncsim::Transcript::visible(got);
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(got.find(c.absent), std::string::npos) << c.what << ": " << tncsim::Transcript::visible(got);
        }
        if (*c.before) station.line(modem, "MONITOR ON");
    }

    // On the link that came up: data in, then the modem's disconnect.
    modem.send({0, 'D', 0xF0, "N0CAL", "N0ABC", "hello\r"});
    station.settle(modem);
    EXPECT_NE(station.take().find("hello\r"), std::string::npos);
    modem.send({0, 'd', 0, "N0CAL", "N0ABC", "*** DISCONNECTED From Station N0CAL\r"});
    station.settle(modem);
    EXPECT_NE(station.take().find("*** DISCONNECTED"), std::string::npos);
}

TEST_F(AgwRadioTest, InHostModeHeardFramesAreHostMonitorFramesForTheThief) {
    station.line(modem, "HOST ON");
    station.line(modem, "RESTART");
    ASSERT_EQ(station.tnc.mode(), tncsim::TncMode::Host);
    station.take();
    modem.send(raw(address("N0CCC", false) + address("N0AAA", true) + std::string("\x36\xF0", 2) + "SB ALL @ WW"));
    station.settle(modem);
    EXPECT_EQ(station.take(), "M10N0AAA>N0CCC: <I3>\rSB ALL @ WW\xC0");
}

// Two Dire Wolf modems link with SABME (AX.25 v2.2): the Thief reads that link's frames as
// they were sent, the PID not in the text, N(S) 0 included, the RR not dropped.
TEST_F(AgwRadioTest, InHostModeAV22LinksFramesReachTheThiefWhole) {
    station.line(modem, "HOST ON");
    station.line(modem, "RESTART");
    ASSERT_EQ(station.tnc.mode(), tncsim::TncMode::Host);
    station.take();
    const std::string eeeToFff = address("N0FFF", false) + address("N0EEE", true);
    const std::string fffToEee = address("N0EEE", false) + address("N0FFF", true);
    modem.send(raw(eeeToFff + "\x7F"));
    modem.send(raw(fffToEee + "\x73"));
    modem.send(raw(eeeToFff + std::string("\x00\x00\xF0", 3) + "SB ALL @ WW < N0EEE $5001_N0EEE\r"));
    modem.send(raw(fffToEee + std::string("\x01\x02", 2)));
    modem.send(raw(fffToEee + std::string("\x00\x02\xF0", 3) + "OK\r"));
    station.settle(modem);
    const std::string got = station.take();
    EXPECT_NE(got.find("M10N0EEE>N0FFF: <I0>\rSB ALL @ WW < N0EEE $5001_N0EEE\r\xC0"), std::string::npos)
        << tncsim::Transcript::visible(got);
    EXPECT_NE(got.find("N0FFF>N0EEE: <RR1>"), std::string::npos) << tncsim::Transcript::visible(got);
    EXPECT_NE(got.find("M10N0FFF>N0EEE: <I0>\rOK\r\xC0"), std::string::npos) << tncsim::Transcript::visible(got);
    EXPECT_FALSE(station.noted("dropped"));
}

TEST_F(AgwRadioTest, WithConokOffACallerIsRefusedAndDisconnectedAtOnce) {
    station.line(modem, "CONOK OFF");
    station.take();
    modem.send({0, 'C', 0, "N0CAL", "N0ABC", "*** CONNECTED To Station N0CAL\r"});
    station.settle(modem);
    EXPECT_EQ(station.take().find("CONNECTED"), std::string::npos);
    ASSERT_EQ(modem.of('d').size(), 1u);
    EXPECT_EQ(modem.of('d')[0].callFrom, "N0ABC");
    EXPECT_EQ(modem.of('d')[0].callTo, "N0CAL");
}

// The station's commands, and the frames the modem then receives.
TEST_F(AgwRadioTest, TheStationsCommandsBecomeFramesToTheModem) {
    station.line(modem, "C N0BBS V N0DIG");
    ASSERT_EQ(modem.of('v').size(), 1u);
    EXPECT_EQ(modem.of('v')[0].callFrom, "N0ABC");
    EXPECT_EQ(modem.of('v')[0].callTo, "N0BBS");
    EXPECT_EQ(modem.of('v')[0].data, std::string("\x01N0DIG\0\0\0\0\0", 11));
    modem.send({0, 'd', 0, "N0BBS", "N0ABC", "*** DISCONNECTED RETRYOUT With N0BBS\r"});
    station.settle(modem);
    EXPECT_NE(station.take().find("*** RETRY count exceeded"), std::string::npos);

    station.line(modem, "PACLEN 10");
    station.line(modem, "C N0BBS");
    ASSERT_EQ(modem.of('C').size(), 1u);
    EXPECT_EQ(modem.of('C')[0].callTo, "N0BBS");
    modem.send({0, 'C', 0, "N0BBS", "N0ABC", "*** CONNECTED With Station N0BBS\r"});
    station.settle(modem);
    EXPECT_NE(station.take().find("*** CONNECTED to N0BBS"), std::string::npos);
    ASSERT_EQ(station.tnc.mode(), tncsim::TncMode::Converse);
    station.tnc.receive("0123456789abcdefghij\r", station.now);
    station.wait(modem, 2 * kMicrosPerSecond);
    std::string sent;
    for (const AgwFrame& frame : modem.of('D')) {
        EXPECT_LE(frame.data.size(), 10u);
        EXPECT_EQ(frame.callTo, "N0BBS");
        sent += frame.data;
    }
    EXPECT_EQ(sent, "0123456789abcdefghij\r") << modem.kinds();

    station.tnc.receive("\x03", station.now);
    station.line(modem, "D");
    ASSERT_EQ(modem.of('d').size(), 1u);
    EXPECT_EQ(modem.of('d')[0].callTo, "N0BBS");
    modem.send({0, 'd', 0, "N0BBS", "N0ABC", "*** DISCONNECTED From Station N0BBS\r"});
    station.settle(modem);
    EXPECT_NE(station.take().find("*** DISCONNECTED"), std::string::npos);

    // Unproto: the beacon text, and converse text with no link (the "Mail for:" beacon).
    station.line(modem, "BT Mail for: N0XYZ");
    station.line(modem, "BEACON EVERY 1");
    station.wait(modem, 11 * kMicrosPerSecond);
    station.line(modem, "CONVERS");
    station.tnc.receive("Mail for: N0XYZ N0QQQ\r\x03", station.now);
    station.settle(modem);
    const auto unproto = modem.of('M');
    ASSERT_GE(unproto.size(), 2u);
    EXPECT_EQ(unproto[0].callTo, "BEACON");
    EXPECT_EQ(unproto[0].data, "Mail for: N0XYZ\r");
    EXPECT_EQ(unproto.back().callTo, "CQ");
    // PACLEN 10 still holds: converse text goes out in pieces of at most 10 bytes.
    EXPECT_EQ(unproto.back().data, "Q\r");
    EXPECT_EQ(unproto.back().pid, 0xF0);
}

TEST_F(AgwRadioTest, DataWaitsWhileTheModemHoldsEightFramesUnacknowledged) {
    station.line(modem, "PACLEN 10");
    station.line(modem, "C N0BBS");
    modem.send({0, 'C', 0, "N0BBS", "N0ABC", "*** CONNECTED With Station N0BBS\r"});
    station.settle(modem);
    auto outstanding = [](std::uint32_t frames) {
        std::string data(4, '\0');
        for (int i = 0; i < 4; ++i) data[static_cast<std::size_t>(i)] = static_cast<char>((frames >> (8 * i)) & 0xFF);
        return AgwFrame{0, 'Y', 0, "N0ABC", "N0BBS", data};
    };
    // 200 bytes: 20 frames of 10. The modem says it still holds every frame it was given.
    station.tnc.receive(std::string(199, 'x') + "\r", station.now);
    for (int round = 0; round < 10; ++round) {
        station.settle(modem);
        modem.send(outstanding(static_cast<std::uint32_t>(modem.of('D').size())));
        station.wait(modem, kMicrosPerSecond / 10);
    }
    const std::size_t held = modem.of('D').size();
    EXPECT_GE(held, static_cast<std::size_t>(AgwRadio::kMaxOutstandingFrames));
    EXPECT_LT(held, 20u);
    // While it holds them the TNC asks again each second, and sends nothing more.
    const std::size_t queries = modem.of('Y').size();
    station.wait(modem, 3 * kMicrosPerSecond);
    EXPECT_EQ(modem.of('D').size(), held);
    EXPECT_GE(modem.of('Y').size(), queries + 2);
    // Acknowledged: the rest goes out.
    for (int round = 0; round < 20 && modem.of('D').size() < 20; ++round) {
        modem.send(outstanding(0));
        station.wait(modem, kMicrosPerSecond);
    }
    std::string sent;
    for (const AgwFrame& frame : modem.of('D')) sent += frame.data;
    EXPECT_EQ(sent, std::string(199, 'x') + "\r");
}

TEST_F(AgwRadioTest, MalformedFramesAreLoggedAndDroppedAndTheModemStillServes) {
    modem.send({0, 'Z', 0, "", "", "what"});
    modem.send(raw("\x01\x02\x03"));
    modem.send({0, 'D', 0xF0, "N0NOB", "N0ABC", "nobody's data"});
    modem.send({0, 'C', 0, "N0CAL", "N0ABC", "*** CONNECTED To Station N0CAL\r"});
    station.settle(modem);
    EXPECT_TRUE(station.noted("unknown frame kind 0x5A"));
    EXPECT_TRUE(station.noted("not AX.25"));
    EXPECT_TRUE(station.noted("data from N0NOB, who has no link"));
    const std::string got = station.take();
    EXPECT_EQ(got.find("nobody's data"), std::string::npos);
    EXPECT_NE(got.find("*** CONNECTED to N0CAL"), std::string::npos);

    // A header that announces more than the bound: the framing is lost, so the connection
    // starts afresh (after the retry time), and the link on it is reported down.
    std::string bad = encodeAgw({0, 'D', 0, "N0CAL", "N0ABC", ""});
    bad[30] = '\x7F';
    modem.sendRaw(bad);
    station.settle(modem);
    EXPECT_TRUE(station.noted("lost their framing"));
    EXPECT_NE(station.take().find("*** DISCONNECTED"), std::string::npos);
    EXPECT_FALSE(station.radio.modemUp());
    station.wait(modem, AgwRadio::kRetryMicros);
    EXPECT_TRUE(station.radio.modemUp());
    EXPECT_EQ(modem.accepted(), 2);
}

TEST_F(AgwRadioTest, AModemThatGoesAwayDropsTheLinkAndIsTriedAgainEveryTenSeconds) {
    station.line(modem, "C N0BBS");
    modem.send({0, 'C', 0, "N0BBS", "N0ABC", "*** CONNECTED With Station N0BBS\r"});
    station.settle(modem);
    station.take();
    ASSERT_EQ(station.tnc.mode(), tncsim::TncMode::Converse);

    modem.stopListening();
    modem.dropClient();
    station.settle(modem);
    EXPECT_NE(station.take().find("*** DISCONNECTED"), std::string::npos);
    EXPECT_EQ(station.tnc.mode(), tncsim::TncMode::Command);
    EXPECT_TRUE(station.noted("lost 127.0.0.1"));
    EXPECT_TRUE(station.noted("trying again every 10 s"));
    ASSERT_TRUE(station.radio.nextWake());
    EXPECT_EQ(*station.radio.nextWake(), station.now + AgwRadio::kRetryMicros);

    // While it is gone: the TNC answers, a connect fails at once, unproto is not sent.
    station.line(modem, "C N0BBS");
    EXPECT_NE(station.take().find("*** RETRY count exceeded"), std::string::npos);
    station.line(modem, "MYC N0ABC");
    EXPECT_NE(station.take().find("MYCALL was N0ABC"), std::string::npos);

    // Back on the same port: not before the ten seconds are up, then at once.
    const std::size_t before = modem.received.size();
    const std::size_t registered = modem.of('X').size();
    modem.listenOn(modem.port());
    station.wait(modem, AgwRadio::kRetryMicros - kMicrosPerSecond);
    EXPECT_EQ(modem.accepted(), 1);
    station.wait(modem, kMicrosPerSecond);
    EXPECT_EQ(modem.accepted(), 2);
    EXPECT_TRUE(station.radio.modemUp());
    EXPECT_TRUE(station.noted("again"));
    // Nothing from before the loss is replayed: only the new connection's questions.
    EXPECT_EQ(modem.received.size() - before, 4u);
    EXPECT_EQ(modem.of('X').size(), registered + 1);
}

TEST(AgwRadioAbsent, AModemAbsentAtStartIsTriedEveryTenSecondsAndTheTncAnswersMeanwhile) {
    int port = 0;
    {
        FakeModem probe;
        port = probe.port();
        probe.stopListening();
    }
    FakeModem modem(port);
    modem.stopListening();
    Station station("127.0.0.1:" + std::to_string(port));
    station.settle(modem);
    EXPECT_FALSE(station.radio.modemUp());
    EXPECT_TRUE(station.noted("not answering at 127.0.0.1"));
    station.line(modem, "MYC N0ABC");
    EXPECT_NE(station.take().find("cmd:"), std::string::npos);
    // A second failed try is not logged again; the third finds the modem.
    station.wait(modem, AgwRadio::kRetryMicros);
    EXPECT_FALSE(station.radio.modemUp());
    modem.listenOn(port);
    station.wait(modem, AgwRadio::kRetryMicros);
    EXPECT_TRUE(station.radio.modemUp());
    ASSERT_EQ(modem.of('X').size(), 1u);
    EXPECT_EQ(modem.of('X')[0].callFrom, "N0ABC");
}

}  // namespace
}  // namespace meridiantnc
