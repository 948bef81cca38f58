#include "publish/ServiceOptions.h"
#include "publish/PasswordFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(ServiceOptions, AddressesGiveSettings)
{
    TempDir dir;
    dir.write("pw", "from-file\n");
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
         "--publish-password-file: the password file /nonexistent/pw cannot be read (No such file or directory)"},
        {{"mqtt://broker/x", "/dev/null"},
         "--publish-password-file: the password file /dev/null is a device, not a file "
         "holding the password"},
        {{"mqtt://broker/a\x01"
          "b"},
         "--publish mqtt://broker/a\x01"
         "b: the topic prefix contains a control character (U+0001 at byte 2)"},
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

// A password file is a regular file of a few bytes: anything else is refused before a byte is read from it
// (a FIFO without a writer would block a reader for ever).
TEST(ServiceOptions, PasswordFilesAreSmallRegularFilesAndOthersMayNotReadThem)
{
    TempDir dir;
    const auto file = [&dir](const std::string& name, const std::string& content, mode_t mode) {
        dir.write(name, content);
        ::chmod(dir.file(name).c_str(), mode);
        return dir.file(name);
    };
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ::mkdir(dir.file("folder").c_str(), 0700);
    struct Case {
        std::string file;
        std::string password, error, warning; // error and warning: a part of the text
    } const cases[] = {
        {file("plain", "s3cret\n", 0600), "s3cret", "", ""},
        {file("no-newline", "s3cret", 0400), "s3cret", "", ""},
        {file("crlf", "s3cret\r\n", 0600), "s3cret", "", ""},
        {file("two-newlines", "s3cret\n\n", 0600), "s3cret\n", "", ""},
        {file("spaces", " s3 cret \n", 0600), " s3 cret ", "", ""},
        {file("largest", std::string(MaxPasswordFileSize - 1, 'x') + "\n", 0600),
         std::string(MaxPasswordFileSize - 1, 'x'), "", ""},
        {file("group", "s3cret\n", 0640), "s3cret", "", "can be read by others than its owner (mode 0640)"},
        {file("others", "s3cret\n", 0604), "s3cret", "", "(mode 0604)"},
        {dir.file("folder"), "", "is a folder", ""},
        {dir.file("fifo"), "", "is a FIFO", ""},
        {"/dev/null", "", "is a device", ""},
        {file("too-big", std::string(MaxPasswordFileSize + 1, 'x'), 0600), "", "is larger than 4096 bytes", ""},
        {file("empty", "", 0600), "", "holds no password", ""},
        {file("newline-only", "\n", 0600), "", "holds no password", ""},
        {dir.file("missing"), "", "cannot be read (No such file or directory)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const TPasswordFile read = ReadPasswordFile(c.file);
        EXPECT_EQ(read.password, c.password);
        if (c.error.empty())
            EXPECT_EQ(read.error, "");
        else
            EXPECT_EQ(read.error.rfind("the password file " + c.file + " " + c.error, 0), 0u) << read.error;
        if (c.warning.empty())
            EXPECT_EQ(read.warning, "");
        else
            EXPECT_NE(read.warning.find(c.warning), std::string::npos) << read.warning;
        EXPECT_EQ(read.error.find("s3cret"), std::string::npos);
        EXPECT_EQ(read.warning.find("s3cret"), std::string::npos);
    }

    // The service manager's credential: only where it passed one.
    EXPECT_EQ(CredentialPasswordFile(nullptr), "");
    EXPECT_EQ(CredentialPasswordFile(""), "");
    EXPECT_EQ(CredentialPasswordFile(dir.path().c_str()), "");
    dir.write("mqtt-password", "s3cret\n");
    EXPECT_EQ(CredentialPasswordFile(dir.path().c_str()), dir.file("mqtt-password"));
}
