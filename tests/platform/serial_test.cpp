// Open texts of the serial channels: what each valid text sets, which texts are refused with
// which error number, the time a byte takes on the line and the host device of a COM name.
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/serial.h"

namespace meridian {
namespace {

struct GoodText {
    const char* text;
    const char* device;
    long baud;
    char parity;
    int dataBits;
    int stopBits;
    long cts, dsr, cd;
};

class OpenTextAccepted : public ::testing::TestWithParam<GoodText> {};

TEST_P(OpenTextAccepted, SetsEveryField) {
    const GoodText& expected = GetParam();
    SerialSettings settings = parseOpenText(expected.text);
    EXPECT_EQ(settings.device, expected.device);
    EXPECT_EQ(settings.baud, expected.baud);
    EXPECT_EQ(settings.parity, expected.parity);
    EXPECT_EQ(settings.dataBits, expected.dataBits);
    EXPECT_EQ(settings.stopBits, expected.stopBits);
    EXPECT_EQ(settings.ctsTimeoutMs, expected.cts);
    EXPECT_EQ(settings.dsrTimeoutMs, expected.dsr);
    EXPECT_EQ(settings.cdTimeoutMs, expected.cd);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OpenTextAccepted,
    ::testing::Values(GoodText{"COM1:9600,N,8,1,CS0,DS0,CD0", "COM1", 9600, 'N', 8, 1, 0, 0, 0},
                      GoodText{"COM2:", "COM2", 9600, 'N', 8, 1, 0, 0, 0},
                      GoodText{"com3:1200,e,7,2", "COM3", 1200, 'E', 7, 2, 0, 0, 0},
                      GoodText{"COM1:4800", "COM1", 4800, 'N', 8, 1, 0, 0, 0},
                      GoodText{"COM1:,O", "COM1", 9600, 'O', 8, 1, 0, 0, 0},
                      GoodText{"COM1:,,7", "COM1", 9600, 'N', 7, 1, 0, 0, 0},
                      GoodText{"COM1: 2400 , M , 8 , 1 ", "COM1", 2400, 'M', 8, 1, 0, 0, 0},
                      GoodText{"COM1:9600,S,8,1,CS,DS,CD", "COM1", 9600, 'S', 8, 1, 1000, 1000, 0},
                      GoodText{"COM1:9600,N,8,1,CD500,CS250,RS,LF,BIN", "COM1", 9600, 'N', 8, 1, 250, 0, 500},
                      GoodText{"COM1:9600,N,8,1,OP0,RB2048,TB512,ASC,PE", "COM1", 9600, 'N', 8, 1, 0, 0, 0},
                      GoodText{"COM12:115200,N,8,1", "COM12", 115200, 'N', 8, 1, 0, 0, 0},
                      GoodText{"/dev/ttyUSB0:19200,N,8,1,CS0,DS0,CD0", "/dev/ttyUSB0", 19200, 'N', 8, 1, 0, 0, 0},
                      GoodText{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0:9600,N,8,1",
                               "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0", 9600, 'N', 8, 1, 0, 0, 0},
                      GoodText{"tcp:localhost:7301:9600,N,8,1,CS0,DS0,CD0", "tcp:localhost:7301", 9600, 'N', 8, 1, 0, 0,
                               0},
                      GoodText{"TCP:127.0.0.1:1:", "tcp:127.0.0.1:1", 9600, 'N', 8, 1, 0, 0, 0},
                      GoodText{"tcp:[::1]:7301:300,N,8,1", "tcp:[::1]:7301", 300, 'N', 8, 1, 0, 0, 0},
                      GoodText{"tcp:tnc.example:65535", "tcp:tnc.example:65535", 9600, 'N', 8, 1, 0, 0, 0}));

struct BadText {
    const char* text;
    int errorNumber;
};

class OpenTextRefused : public ::testing::TestWithParam<BadText> {};

TEST_P(OpenTextRefused, WithItsErrorNumber) {
    try {
        parseOpenText(GetParam().text);
        FAIL() << "accepted: " << GetParam().text;
    } catch (const DosError& error) {
        EXPECT_EQ(error.number(), GetParam().errorNumber) << GetParam().text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OpenTextRefused,
    ::testing::Values(
        // no usable device: 52
        BadText{"", 52}, BadText{"9600,N,8,1", 52}, BadText{":9600,N,8,1", 52}, BadText{"COM:9600", 52},
        BadText{"COM0:9600", 52}, BadText{"COM100:", 52}, BadText{"LPT1:", 52}, BadText{"KYBD:", 52},
        BadText{"COM1X:", 52}, BadText{"tcp:", 52}, BadText{"tcp:host", 52}, BadText{"tcp::7301:", 52},
        BadText{"tcp:host:0:", 52}, BadText{"tcp:host:65536:", 52}, BadText{"tcp:host:port:", 52},
        BadText{"tcp:[::1:7301:", 52}, BadText{"tcp:a,b:7301:", 52},
        // fields that are not valid: 64
        BadText{"COM1:9601,N,8,1", 64}, BadText{"COM1:fast", 64}, BadText{"COM1:-9600", 64},
        BadText{"COM1:9600,X,8,1", 64}, BadText{"COM1:9600,NO,8,1", 64}, BadText{"COM1:9600,N,4,1", 64},
        BadText{"COM1:9600,N,9,1", 64}, BadText{"COM1:9600,N,8,3", 64}, BadText{"COM1:9600,N,8,0", 64},
        BadText{"COM1:9600,N,8,1,CSX", 64}, BadText{"COM1:9600,N,8,1,CS99999", 64}, BadText{"COM1:9600,N,8,1,XYZ", 64},
        BadText{"COM1:9600,N,8,1,,CS0", 64}, BadText{"COM1:9600,N,8,1,CS0,", 64}));

TEST(OpenText, OverlongTextIsRefused) {
    std::string text = "COM1:9600,N,8,1" + std::string(300, ' ') + ",CS0";
    EXPECT_THROW(parseOpenText(text), DosError);
}

TEST(SerialSettings, ByteMicrosCountsEveryBitOnTheLine) {
    struct Case {
        const char* text;
        std::int64_t micros;
    };
    const Case cases[] = {
        {"COM1:9600,N,8,1", 1042},                             // 10 bits
        {"COM1:1200,E,7,1", 8333},                             // 10 bits
        {"COM1:300,E,8,2", 40000},                             // 12 bits
        {"COM1:115200,N,8,1", 87}, {"COM1:110,N,5,1", 63636},  // 7 bits
    };
    for (const Case& c : cases) EXPECT_EQ(parseOpenText(c.text).byteMicros(), c.micros) << c.text;

    SerialSettings zeroSpeed;
    zeroSpeed.baud = 0;  // not from a text: taken as the default speed rather than dividing by zero
    EXPECT_EQ(zeroSpeed.byteMicros(), 1042);
}

TEST(SerialSettings, HostDevicePath) {
    EXPECT_EQ(hostDevicePath(parseOpenText("COM1:")), "/dev/ttyS0");
    EXPECT_EQ(hostDevicePath(parseOpenText("com2:")), "/dev/ttyS1");
    EXPECT_EQ(hostDevicePath(parseOpenText("COM12:")), "/dev/ttyS11");
    EXPECT_EQ(hostDevicePath(parseOpenText("/dev/ttyUSB0:9600")), "/dev/ttyUSB0");
    EXPECT_EQ(hostDevicePath(parseOpenText("tcp:localhost:7301:")), "");
}

}  // namespace
}  // namespace meridian
