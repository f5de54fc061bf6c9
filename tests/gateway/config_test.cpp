// The configuration file: what a good file yields, and every refusal naming
// its line and its problem.
#include "gateway/config.h"

#include <gtest/gtest.h>

#include <string>

namespace vurev::gateway {
namespace {

TEST(GatewayConfig, AGoodFileGivesLinesEntriesAndDefaults) {
  ConfigError error;
  const auto config = ParseConfig(R"(
[[line]]
name = "press"
port = "/dev/ttyS0"
baud = 19200
parity = "even"
stop_bits = 2
timeout = 0.5
unit = 7

[[line.map]]
table = "holding_registers"
start = 100
gate = "WMD00010:8"
interval = 0.25
word_order = "low_first"
writable = true

[[line.map]]
table = "discrete_inputs"
start = 0
gate = "be00000:16"
)",
                                  &error);
  ASSERT_TRUE(config) << error.line << ": " << error.message;
  EXPECT_EQ(config->address, "127.0.0.1");
  EXPECT_EQ(config->port, 1502);
  EXPECT_EQ(config->maxConnections, 32);
  ASSERT_EQ(config->lines.size(), 1u);
  const LineConfig& line = config->lines[0];
  EXPECT_EQ(line.port, "/dev/ttyS0");
  EXPECT_EQ(line.baud, 19200);
  EXPECT_EQ(line.parityCode, 2);
  EXPECT_EQ(line.stopBitsCode, 2);
  // The 0.5 s time-out is expected as 50, so readTimeout counts hundredths of a second.
  EXPECT_EQ(line.readTimeout, 50);
  EXPECT_EQ(line.unit, 7);
  ASSERT_EQ(line.map.size(), 2u);
  const MapEntry& words = line.map[0];
  EXPECT_EQ(words.gate, "WMD00010");
  EXPECT_EQ(words.count, 8);
  // WMD00010:8 is eight 32-bit values, so Size() is 8 × 2 = 16 registers.
  EXPECT_EQ(words.width, Width::Word32);
  EXPECT_EQ(words.Size(), 16u);
  EXPECT_EQ(words.order, WordOrder::LowFirst);
  EXPECT_EQ(words.interval, std::chrono::milliseconds(250));
  EXPECT_TRUE(words.writable);
  EXPECT_EQ(words.sourceLine, 11);  // its [[line.map]] header
  // The lower-case gate "be00000:16" is taken as a bit class of sixteen values.
  const MapEntry& bits = line.map[1];
  EXPECT_EQ(bits.width, Width::Bit);
  EXPECT_EQ(bits.count, 16);
  EXPECT_FALSE(bits.writable);
  EXPECT_EQ(bits.interval, std::chrono::milliseconds(1000));
}

// A gate without a ":count" suffix is a single value, not a block; a K-class 32-bit gate still
// occupies two registers, and the PSR gate is accepted in the input registers.
TEST(GatewayConfig, SingleGatesOfTheKClassesAndTheRunState) {
  ConfigError error;
  const auto config = ParseConfig(R"(
[[line]]
[[line.map]]
table = "holding_registers"
start = 0
gate = "KKD05001"
writable = true
[[line.map]]
table = "input_registers"
start = 0
gate = "PSR"
)",
                                  &error);
  ASSERT_TRUE(config) << error.line << ": " << error.message;
  EXPECT_FALSE(config->lines[0].map[0].block);
  EXPECT_EQ(config->lines[0].map[0].Size(), 2u);
  EXPECT_FALSE(config->lines[0].map[1].block);
}

// One file the parser must refuse; the expected error line is counted over the whole text, after
// the "[[line]]" header has been put before the body.
struct BadFile {
  const char* name;
  const char* body;  // appended to a line header
  int line;          // of the whole text, 1 the first
  const char* says;
};

class GatewayConfigRefuses : public testing::TestWithParam<BadFile> {};

// Line 1 is "[[line]]"; the bodies start on line 2.
TEST_P(GatewayConfigRefuses, NamingTheLineAndTheProblem) {
  const BadFile& bad = GetParam();
  ConfigError error;
  // Prepending the header moves every body line down by one, which is why the expected lines count
  // from 2 for body text.
  EXPECT_FALSE(ParseConfig(std::string("[[line]]\n") + bad.body, &error));
  EXPECT_EQ(error.line, bad.line) << error.message;
  // An empty `says` is found at position 0 of any message, so the TomlSyntax case checks only the
  // line.
  EXPECT_NE(error.message.find(bad.says), std::string::npos) << error.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GatewayConfigRefuses,
    testing::Values(
        BadFile{"OverlappingRanges",
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"WMD00000:4\"\n"
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 7\ngate = \"WMW00000:2\"\n",
                6, "holding registers 7 to 7 are already mapped by the entry on line 2"},
        BadFile{"BlockOver120",
                "[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"BA00000:121\"\n", 5,
                "a block holds 1 to 120"},
        BadFile{
            "ReadOnlyClassWritable",
            "[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"BE00000:8\"\nwritable = true\n",
            6, "BE is read-only on the PLC"},
        BadFile{"RunStateWritable",
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"PSR\"\n"
                "writable = true\n",
                6, "PSR is read-only on the PLC"},
        BadFile{"ReadOnlyTableWritable",
                "[[line.map]]\ntable = \"input_registers\"\nstart = 0\ngate = \"WMW00000\"\n"
                "writable = true\n",
                6, "input registers are read-only to Modbus clients"},
        BadFile{"BitsInRegisters",
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"BM00000:8\"\n", 5,
                "holding registers hold words; 'BM00000' is a bit class"},
        BadFile{"WordsInCoils", "[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"WMW00000\"\n",
                5, "coils hold bits"},
        BadFile{"CommandGate",
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"C0A\"\n", 5,
                "command gate"},
        BadFile{"UnknownClass",
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"XYZ00000\"\n", 5,
                "names no operand class"},
        BadFile{"KClassBlock",
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"KKW05001:2\"\n",
                5, "one value at a time"},
        BadFile{"CountNotANumber",
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"WMW00000:x\"\n",
                5, "must be a number of 1 to 120"},
        BadFile{
            "PastTheLastAddress",
            "[[line.map]]\ntable = \"holding_registers\"\nstart = 65530\ngate = \"WMW00000:8\"\n",
            2, "past Modbus address 65535"},
        BadFile{"UnknownTable",
                "[[line.map]]\ntable = \"registers\"\nstart = 0\ngate = \"WMW00000\"\n", 3,
                "table must be one of"},
        BadFile{
            "MisspeltKey",
            "[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"BA00000\"\nwriteable = true\n", 6,
            "unknown key 'writeable'"},
        BadFile{"WordOrderOn16Bits",
                "[[line.map]]\ntable = \"holding_registers\"\nstart = 0\ngate = \"WMW00000\"\n"
                "word_order = \"low_first\"\n",
                6, "word_order is for 32-bit classes"},
        BadFile{"NoMap", "baud = 9600\n", 1, "at least one [[line.map]]"},
        BadFile{"BaudTooHigh", "baud = 115200\n", 2, "baud must be a whole number from 1 to 65535"},
        BadFile{"PortTooLong", "port = \"/dev/serial/by-id/usb\"\n", 2, "1 to 11 characters"},
        BadFile{"TomlSyntax", "baud = = 3\n", 2, ""},
        BadFile{"SameUnitTwice",
                "[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"BA00000\"\n"
                "[[line]]\n[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"BA00000\"\n",
                6, "unit 1 is already the unit of the line on line 1"}),
    [](const testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

TEST(GatewayConfig, ListenSettingsAreChecked) {
  ConfigError error;
  const std::string map =
      "[[line]]\n[[line.map]]\ntable = \"coils\"\nstart = 0\ngate = \"BA00000\"\n";
  EXPECT_FALSE(ParseConfig("[listen]\naddress = \"localhost\"\n" + map, &error));
  EXPECT_EQ(error.line, 2);
  EXPECT_NE(error.message.find("IPv4 address"), std::string::npos);
  const auto config = ParseConfig(
      "[listen]\naddress = \"0.0.0.0\"\nport = 502\nmax_connections = 4\n" + map, &error);
  ASSERT_TRUE(config) << error.message;
  EXPECT_EQ(config->address, "0.0.0.0");
  EXPECT_EQ(config->port, 502);
  EXPECT_EQ(config->maxConnections, 4);
}

// The refusal names the path that could not be read.
TEST(GatewayConfig, AMissingFileIsSaidPlainly) {
  ConfigError error;
  EXPECT_FALSE(LoadConfig("/nonexistent/gateway.toml", &error));
  EXPECT_NE(error.message.find("cannot read /nonexistent/gateway.toml"), std::string::npos);
}

}  // namespace
}  // namespace vurev::gateway
