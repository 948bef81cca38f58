#include "publish/ServiceOptions.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

TEST(ServiceOptions, AddressesGiveSettings)
{
    TempDir dir;
    dir.write("pw", "from-file\nsecond line ignored\n");
    struct Case {
        TServicePublishOptions options;
        const char* environment;
        TPublishSettings expected;
    };
    const auto with = [](auto change) {
        TPublishSettings s;
        s.Enabled = true;
        change(s);
        return s;
    };
    const Case cases[] = {
        {{"mqtt://broker.local/site/lab1"}, nullptr, with([](auto& s) {
             s.Host = "broker.local";
             s.TopicPrefix = "site/lab1";
         })},
        {{"mqtt://10.0.0.5:1884"}, nullptr, with([](auto& s) {
             s.Host = "10.0.0.5";
             s.Port = 1884;
         })},
        {{"mqtts://logger@[fd00::1]:8884/p", "", "/etc/ca.pem"}, "env-pw", with([](auto& s) {
             s.Host = "fd00::1";
             s.Port = 8884;
             s.Tls = true;
             s.UserName = "logger";
             s.Password = "env-pw";
             s.TopicPrefix = "p";
             s.CaFile = "/etc/ca.pem";
         })},
        {{"mqtt://logger@broker/", dir.file("pw")}, "env-pw", with([](auto& s) {
             s.Host = "broker";
             s.UserName = "logger";
             s.Password = "from-file";
         })},
    };
    for (const Case& c : cases) {
        TPublishSettings s;
        std::string error;
        EXPECT_TRUE(PublishSettingsFromOptions(c.options, c.environment, s, error))
            << c.options.address << ": " << error;
        EXPECT_EQ(s, c.expected) << c.options.address;
    }
}

TEST(ServiceOptions, BadOptionsAreRefusedWithTheirReason)
{
    const std::pair<TServicePublishOptions, std::string> cases[] = {
        {{"tcp://broker/x"}, "--publish tcp://broker/x: the address must start with mqtt:// or mqtts://"},
        {{"mqtt://u:secret@broker/x"},
         "--publish mqtt://u:secret@broker/x: give the password in VELMORA_MQTT_PASSWORD or with "
         "--publish-password-file, never on the command line"},
        {{"mqtt:///x"}, "--publish mqtt:///x: no broker host"},
        {{"mqtt://broker:99999/x"},
         "--publish mqtt://broker:99999/x: the port '99999' is not a number from 1 to 65535"},
        {{"mqtt://broker:/x"}, "--publish mqtt://broker:/x: the port '' is not a number from 1 to 65535"},
        {{"mqtt://broker/site/#"},
         "--publish mqtt://broker/site/#: the topic prefix 'site/#' contains a wildcard (# or +)"},
        {{"mqtt://broker/x", "", "ca.pem"}, "--publish mqtt://broker/x: --publish-ca needs an mqtts:// address"},
        {{"mqtt://broker/x", "/nonexistent/pw"},
         "--publish-password-file: /nonexistent/pw cannot be read (No such file or directory)"},
    };
    for (const auto& [options, message] : cases) {
        TPublishSettings s;
        std::string error;
        EXPECT_FALSE(PublishSettingsFromOptions(options, nullptr, s, error)) << options.address;
        EXPECT_EQ(error, message);
    }
    TPublishSettings s;
    std::string error;
    EXPECT_FALSE(PublishSettingsFromOptions({"mqtt://broker/x"}, "pw", s, error));
    EXPECT_EQ(error, "--publish mqtt://broker/x: a password is given but no user name (mqtt://user@host/...)");
}
