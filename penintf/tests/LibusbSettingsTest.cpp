/*
 * Checks how LibusbSettings reads its environment variables. With none set, the defaults hold;
 * with all set, every value is parsed; and each malformed value gives exactly one problem, names
 * its variable and leaves every setting at its default. The tests hand fromEnvironment a lookup
 * over a std::map instead of the process environment.
 */
#include "LibusbBackend.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using ovintrf::ControlRequest;
using ovintrf::DriverRequest;
using ovintrf::LibusbSettings;

// The lookup returns the map's string for a name, or nullptr when the name is absent. The c_str()
// pointers stay valid while the map lives, which covers the whole call.
LibusbSettings parse(const std::map<std::string, std::string>& environment, std::vector<std::string>& problems)
{
    return LibusbSettings::fromEnvironment(
        [&environment](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        },
        problems);
}

TEST(LibusbSettings, DefaultsWhenNothingIsSet)
{
    std::vector<std::string> problems;
    const LibusbSettings settings = parse({}, problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(settings.vendorId, 0x0912);
    EXPECT_EQ(settings.productId, 0x5678);
    EXPECT_FALSE(settings.interfaceNumber.has_value());
    EXPECT_FALSE(settings.endpoint.has_value());
    // Only ReadIdentification has the 0x80 bit set in its first field, the device-to-host
    // direction bit of a USB request type. The three other requests send no data.
    EXPECT_EQ(settings.wireForm(DriverRequest::StartStreaming), (ControlRequest{0x40, 0x00, 0, 0}));
    EXPECT_EQ(settings.wireForm(DriverRequest::StopStreaming), (ControlRequest{0x40, 0x01, 0, 0}));
    EXPECT_EQ(settings.wireForm(DriverRequest::EndOfReading), (ControlRequest{0x40, 0x02, 0, 0}));
    EXPECT_EQ(settings.wireForm(DriverRequest::ReadIdentification), (ControlRequest{0xC0, 0x03, 0, 0}));
}

TEST(LibusbSettings, ReadsEveryValue)
{
    std::vector<std::string> problems;
    // The device is vendor:product in hex, with or without a 0x prefix ("10c4:0x8a2f" gives 0x10C4
    // and 0x8A2F). A request is four colon-separated hex fields in any case, with short fields
    // allowed: "21:9:ffff:0" gives {0x21, 0x09, 0xFFFF, 0}.
    const LibusbSettings settings = parse({{"OVINTRF_BULK_DEVICE", "10c4:0x8a2f"},
                                           {"OVINTRF_BULK_INTERFACE", "1"},
                                           {"OVINTRF_BULK_ENDPOINT", "0x82"},
                                           {"OVINTRF_REQUEST_START", "41:b0:0001:0002"},
                                           {"OVINTRF_REQUEST_STOP", "41:B1:0:2"},
                                           {"OVINTRF_REQUEST_END", "21:9:ffff:0"},
                                           {"OVINTRF_REQUEST_ID", "c1:b3:0:2"}},
                                          problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(settings.vendorId, 0x10C4);
    EXPECT_EQ(settings.productId, 0x8A2F);
    EXPECT_EQ(settings.interfaceNumber, 1);
    EXPECT_EQ(settings.endpoint, 0x82);
    // Leading zeros are accepted: "0001" reads as 1.
    EXPECT_EQ(settings.startStreaming, (ControlRequest{0x41, 0xB0, 1, 2}));
    EXPECT_EQ(settings.stopStreaming, (ControlRequest{0x41, 0xB1, 0, 2}));
    EXPECT_EQ(settings.endOfReading, (ControlRequest{0x21, 0x09, 0xFFFF, 0}));
    EXPECT_EQ(settings.readIdentification, (ControlRequest{0xC1, 0xB3, 0, 2}));
}

TEST(LibusbSettings, RejectsMalformedValuesAndKeepsTheirDefaults)
{
    // Each row sets one variable alone. The faults are a missing or extra part, a vendor over 16
    // bits, a non-hex digit, an empty field or value, an endpoint without the IN bit, "0x" with no
    // digits, too few or too many request fields, a request field over one byte, a space inside a
    // field, and a request whose direction does not fit whether it must return data.
    const std::pair<const char*, const char*> rows[] = {
        {"OVINTRF_BULK_DEVICE", "0912"},
        {"OVINTRF_BULK_DEVICE", "0912:5678:1"},
        {"OVINTRF_BULK_DEVICE", "10000:1"},
        {"OVINTRF_BULK_DEVICE", "g912:5678"},
        {"OVINTRF_BULK_DEVICE", ":5678"},
        {"OVINTRF_BULK_INTERFACE", "100"},
        {"OVINTRF_BULK_INTERFACE", ""},
        {"OVINTRF_BULK_ENDPOINT", "02"},       // an OUT endpoint
        {"OVINTRF_BULK_ENDPOINT", "0x"},
        {"OVINTRF_REQUEST_START", "c0:00:0:0"},  // no data to receive
        {"OVINTRF_REQUEST_STOP", "40:01:0"},
        {"OVINTRF_REQUEST_END", "40:01:0:0:0"},
        {"OVINTRF_REQUEST_END", "40:100:0:0"},
        {"OVINTRF_REQUEST_ID", "40:03:0:0"},     // must answer
        {"OVINTRF_REQUEST_ID", "c0:03:0: 0"},
    };
    // A default-constructed LibusbSettings gives the defaults. Comparing every field against it
    // shows that one rejected value changes no other setting either.
    const LibusbSettings defaults;
    for (const auto& [name, value] : rows) {
        std::vector<std::string> problems;
        const LibusbSettings settings = parse({{name, value}}, problems);
        // The streamed name and value label the failing row, since all rows run in one test.
        ASSERT_EQ(problems.size(), 1u) << name << "=" << value;
        EXPECT_NE(problems[0].find(name), std::string::npos);
        EXPECT_EQ(settings.vendorId, defaults.vendorId);
        EXPECT_EQ(settings.productId, defaults.productId);
        EXPECT_EQ(settings.interfaceNumber, defaults.interfaceNumber);
        EXPECT_EQ(settings.endpoint, defaults.endpoint);
        EXPECT_EQ(settings.startStreaming, defaults.startStreaming);
        EXPECT_EQ(settings.stopStreaming, defaults.stopStreaming);
        EXPECT_EQ(settings.endOfReading, defaults.endOfReading);
        EXPECT_EQ(settings.readIdentification, defaults.readIdentification);
    }
}

} // namespace
