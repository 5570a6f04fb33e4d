// The unattended mode's command line and password reading.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "installer/unattended_options.h"
#include "tests/support/files.h"

namespace {

// Parses a command line given as words (argv[0] is added).
OptionsKind Parse(std::vector<std::string> words, UnattendedOptions* o, std::string* error) {
  words.insert(words.begin(), "diroverizo-setup");
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return ParseUnattendedOptions(static_cast<int>(words.size()), argv.data(), o, error);
}

const std::vector<std::string> kComplete = {"--unattended", "--accept-license", "--user", "demo",
                                            "--password-file", "/tmp/pw", "--computer", "pc1"};

std::vector<std::string> With(std::vector<std::string> extra) {
  std::vector<std::string> words = kComplete;
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

}  // namespace

TEST(ParseUnattendedOptions, WithoutItsOptionsTheWizardRoadIsUntouched) {
  const std::vector<std::vector<std::string>> lines = {
      {}, {"-display", ":5"}, {"-geometry", "600x400+0+0", "-xrm", "*background: red"},
      {"-unattended"},  // one dash: not this mode's option
  };
  for (const auto& words : lines) {
    UnattendedOptions o;
    std::string error;
    EXPECT_EQ(kOptionsNone, Parse(words, &o, &error)) << words.size();
  }
}

TEST(ParseUnattendedOptions, CompleteLineIsRead) {
  UnattendedOptions o;
  std::string error;
  ASSERT_EQ(kOptionsOk, Parse(With({"--computer-password-file=-", "--replace", "--proxy",
                                     "http://proxy.corp:3128"}),
                               &o, &error))
      << error;
  EXPECT_EQ("http://proxy.corp:3128", o.proxy);
  EXPECT_TRUE(o.unattended);
  EXPECT_TRUE(o.acceptLicense);
  EXPECT_TRUE(o.replace);
  EXPECT_EQ("demo", o.user);
  EXPECT_EQ("/tmp/pw", o.passwordFile);
  EXPECT_EQ("pc1", o.computer);
  EXPECT_EQ("-", o.computerPasswordFile);
}

TEST(ParseUnattendedOptions, HelpAndVersionNeedNothingElse) {
  for (const char* option : {"--help", "--version"}) {
    UnattendedOptions o;
    std::string error;
    EXPECT_EQ(kOptionsOk, Parse({option}, &o, &error)) << option;
    EXPECT_TRUE(o.help || o.version);
  }
}

// --uninstall: alone it asks for the wizard's removal, with --unattended for
// the unattended one; it takes no installation option.
TEST(ParseUnattendedOptions, UninstallStandsAlone) {
  const struct {
    std::vector<std::string> words;
    OptionsKind kind;
    bool unattended;
    const char* error;
  } cases[] = {
      {{"--uninstall"}, kOptionsOk, false, ""},
      {{"--unattended", "--uninstall"}, kOptionsOk, true, ""},
      {{"--uninstall", "--unattended"}, kOptionsOk, true, ""},
      {{"--unattended", "--uninstall", "--user", "demo"}, kOptionsInvalid, true,
       "--uninstall takes no installation options"},
      {{"--unattended", "--uninstall", "--replace"}, kOptionsInvalid, true,
       "--uninstall takes no installation options"},
      {{"--uninstall", "--accept-license"}, kOptionsInvalid, false,
       "--uninstall takes no installation options"},
      {{"--uninstall", "--uninstall"}, kOptionsInvalid, false, "--uninstall is given twice"},
      {{"--uninstall=yes"}, kOptionsInvalid, false, "--uninstall takes no value"},
      {{"--uninstall", "-display", ":5"}, kOptionsInvalid, false, "unknown argument -display"},
  };
  for (const auto& c : cases) {
    UnattendedOptions o;
    std::string error;
    EXPECT_EQ(c.kind, Parse(c.words, &o, &error)) << c.words.back();
    EXPECT_EQ(c.error, error) << c.words.back();
    if (c.kind == kOptionsOk) {
      EXPECT_TRUE(o.uninstall);
      EXPECT_EQ(c.unattended, o.unattended);
    }
  }
}

TEST(ParseUnattendedOptions, BadLinesAreRefusedWithAReason) {
  const std::string user24(24, 'u'), user25(25, 'u'), computer1024(1024, 'c');
  const struct {
    std::vector<std::string> words;
    const char* reasonPart;
  } cases[] = {
      {{"--accept-license", "--user", "demo", "--password-file", "f", "--computer", "c"},
       "need --unattended"},
      {{"--unattended", "--accept-license", "--password-file", "f", "--computer", "c"}, "--user"},
      {{"--unattended", "--accept-license", "--user", "demo", "--computer", "c"}, "--password-file"},
      {{"--unattended", "--accept-license", "--user", "demo", "--password-file", "f"}, "--computer"},
      {{"--unattended", "--user", "demo", "--password-file", "f", "--computer", "c", "--user"},
       "twice"},
      {With({"--password", "secret"}), "files only"},
      {With({"--computer-password=secret"}), "files only"},
      {With({"--replace=yes"}), "takes no value"},
      {With({"--unattended"}), "twice"},
      {With({"extra"}), "unknown argument"},
      {With({"-display", ":0"}), "unknown argument"},
      {{"--unattended", "--user", user25, "--password-file", "f", "--computer", "c"}, "24"},
      {{"--unattended", "--user", "", "--password-file", "f", "--computer", "c"}, "--user"},
      {{"--unattended", "--user", "u", "--password-file", "f", "--computer", computer1024}, "1023"},
      {{"--unattended", "--user", "u", "--password-file", "-", "--computer", "c",
        "--computer-password-file", "-"},
       "standard input"},
      {{"--unattended", "--user", "u", "--password-file", "f", "--computer", "c",
        "--computer-password-file", ""},
       "empty"},
      {{"--unattended", "--user", "u", "--password-file", "f", "--computer"}, "needs a value"},
      {With({"--proxy", "socks5://u:hidden@p:1"}), "proxy URL"},
      {With({"--proxy=http://p:1", "--proxy", "http://p:2"}), "twice"},
      {With({"--proxy"}), "needs a value"},
      {With({"--proxy", "http://u:hidden@proxy.corp:3128"}), "must not hold credentials"},
      {With({"--proxy=http://u@proxy.corp:3128"}), "must not hold credentials"},
      {With({"--proxy", "u:hidden@proxy.corp"}), "must not hold credentials"},
      {With({"--proxy", "http://p:1", "--proxy-file", "/tmp/p"}), "not both"},
      {With({"--proxy-file", ""}), "--proxy-file is empty"},
      {With({"--proxy-file"}), "needs a value"},
      {{"--unattended", "--uninstall", "--proxy", "http://u:hidden@p:1"},
       "must not hold credentials"},
  };
  for (const auto& c : cases) {
    UnattendedOptions o;
    std::string error;
    EXPECT_EQ(kOptionsInvalid, Parse(c.words, &o, &error)) << c.reasonPart;
    EXPECT_NE(std::string::npos, error.find(c.reasonPart)) << error;
    // A refused proxy URL is not repeated: it may carry a password.
    EXPECT_EQ(std::string::npos, error.find("hidden")) << error;
  }
  // The longest names the wizard accepts are accepted.
  UnattendedOptions o;
  std::string error;
  EXPECT_EQ(kOptionsOk, Parse({"--unattended", "--user", user24, "--password-file", "f",
                               "--computer", std::string(1023, 'c')},
                              &o, &error))
      << error;
}

// Credentials in --proxy are refused with the message that says where they
// go instead; a --proxy-file is taken (read later, ReadProxyFile).
TEST(ParseUnattendedOptions, ProxyCredentialsOnlyFromAFileOrTheEnvironment) {
  UnattendedOptions o;
  std::string error;
  EXPECT_EQ(kOptionsInvalid,
            Parse(With({"--proxy", "http://alice:Prx7secret@proxy.corp:3128"}), &o, &error));
  EXPECT_EQ(kProxyCredentialsRefused, error);
  EXPECT_NE(std::string::npos, error.find("--proxy-file"));
  EXPECT_NE(std::string::npos, error.find("https_proxy"));
  ASSERT_EQ(kOptionsOk, Parse(With({"--proxy-file", "/root/proxy"}), &o, &error)) << error;
  EXPECT_EQ("/root/proxy", o.proxyFile);
  ASSERT_EQ(kOptionsOk, Parse({"--unattended", "--uninstall", "--proxy-file=/p"}, &o, &error))
      << error;
  EXPECT_EQ("/p", o.proxyFile);
}

class ReadProxyFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string Path() const { return dir_.Path("proxy"); }
  dvtest::TempFolder dir_{"dv-proxy-file"};
};

TEST_F(ReadProxyFileTest, APrivateFileOfOneUrlIsRead) {
  for (const char* text : {"http://alice:Prx7secret@proxy.corp:3128\n",
                           "http://alice:Prx7secret@proxy.corp:3128",
                           "http://alice:Prx7secret@proxy.corp:3128\r\n"}) {
    ASSERT_TRUE(dvtest::WriteFile(Path(), text, 0600));
    std::string url, error;
    EXPECT_TRUE(ReadProxyFile(Path(), &url, &error)) << error;
    EXPECT_EQ("http://alice:Prx7secret@proxy.corp:3128", url);
  }
  ASSERT_TRUE(dvtest::WriteFile(Path(), "proxy.corp:8080\n", 0400));
  std::string url, error;
  EXPECT_TRUE(ReadProxyFile(Path(), &url, &error)) << error;
}

TEST_F(ReadProxyFileTest, AnythingElseIsRefusedWithAReason) {
  const struct {
    const char* text;
    int mode;
    const char* reasonPart;
  } cases[] = {
      {"http://alice:Prx7secret@proxy.corp:3128\n", 0640, "chmod 600"},
      {"http://alice:Prx7secret@proxy.corp:3128\n", 0604, "chmod 600"},
      {"http://alice:Prx7secret@proxy.corp:3128\n", 0620, "chmod 600"},
      {"http://alice:Prx7secret@proxy.corp:3128\n", 0601, "chmod 600"},
      {"socks5://alice:Prx7secret@proxy.corp:3128\n", 0600, "no proxy URL"},
      {"http://alice:Prx7secret@proxy.corp:3128\nsecond line\n", 0600, "no proxy URL"},
      {"", 0600, "no proxy URL"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(dvtest::WriteFile(Path(), c.text, c.mode));
    std::string url = "left over", error;
    EXPECT_FALSE(ReadProxyFile(Path(), &url, &error)) << c.reasonPart;
    EXPECT_NE(std::string::npos, error.find(c.reasonPart)) << error;
    EXPECT_NE(std::string::npos, error.find(Path())) << error;
    EXPECT_EQ(std::string::npos, error.find("Prx7secret")) << error;
    EXPECT_TRUE(url.empty());
  }
  // A link is not followed, even to a private file.
  ASSERT_TRUE(dvtest::WriteFile(Path(), "http://alice:Prx7secret@proxy.corp:3128\n", 0600));
  const std::string link = dir_.Path("link");
  ASSERT_EQ(0, symlink(Path().c_str(), link.c_str()));
  std::string url, error;
  EXPECT_FALSE(ReadProxyFile(link, &url, &error));
  EXPECT_NE(std::string::npos, error.find("is a link")) << error;
  // Not a regular file; not there.
  EXPECT_FALSE(ReadProxyFile(dir_.path(), &url, &error));
  EXPECT_NE(std::string::npos, error.find("not a regular file")) << error;
  EXPECT_FALSE(ReadProxyFile(dir_.Path("none"), &url, &error));
  EXPECT_NE(std::string::npos, error.find("cannot read")) << error;
  // Another user's file (made as root, given away): refused.
  if (geteuid() == 0) {
    ASSERT_EQ(0, chown(Path().c_str(), 4242, 4242));
    EXPECT_FALSE(ReadProxyFile(Path(), &url, &error));
    EXPECT_NE(std::string::npos, error.find("another user")) << error;
  }
}

class ReadPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
  std::string Path() const { return dir_.Path("pw"); }
  dvtest::TempFolder dir_{"dv-password"};
};

TEST_F(ReadPasswordTest, OneTrailingLineBreakIsRemoved) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"demo1234", "demo1234"},       {"demo1234\n", "demo1234"},
      {"demo1234\r\n", "demo1234"},   {" spaced pass \n", " spaced pass "},
      {std::string(1023, 'p') + "\n", std::string(1023, 'p')},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(dvtest::WriteFile(Path(), c.bytes, 0600));
    std::string password, error, warning;
    EXPECT_TRUE(ReadPassword(Path(), nullptr, &password, &error, &warning)) << error;
    EXPECT_EQ(c.expected, password);
    EXPECT_EQ("", warning);
    // The text had room for the longest input (1023 characters, a line
    // break, and one more read of 256 bytes) before the first byte: it never
    // moved, so no copy of the password was left in freed memory.
    EXPECT_GE(password.capacity(), 1023u + 2 + 256);
  }
}

TEST_F(ReadPasswordTest, UnusableContentIsRefused) {
  const struct {
    std::string bytes;
    const char* reasonPart;
  } cases[] = {
      {"", "empty"},
      {"\n", "empty"},
      {"demo1234\n\n", "line break"},
      {"first\nsecond\n", "line break"},
      {std::string("de\0mo1234", 9), "NUL"},
      {std::string(1024, 'p'), "1023"},
      {std::string(100000, 'p'), "1023"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(dvtest::WriteFile(Path(), c.bytes, 0600));
    std::string password, error, warning;
    EXPECT_FALSE(ReadPassword(Path(), nullptr, &password, &error, &warning)) << c.reasonPart;
    EXPECT_NE(std::string::npos, error.find(c.reasonPart)) << error;
    EXPECT_EQ("", password);
  }
}

TEST_F(ReadPasswordTest, FileOthersMayReadIsUsedWithAWarning) {
  for (mode_t mode : {0640, 0604, 0644}) {
    ASSERT_TRUE(dvtest::WriteFile(Path(), "demo1234\n", mode));
    std::string password, error, warning;
    EXPECT_TRUE(ReadPassword(Path(), nullptr, &password, &error, &warning));
    EXPECT_EQ("demo1234", password);
    EXPECT_NE(std::string::npos, warning.find("other users")) << std::oct << mode;
  }
}

TEST_F(ReadPasswordTest, MissingFileIsRefused) {
  std::string password, error, warning;
  EXPECT_FALSE(ReadPassword(dir_.Path("absent"), nullptr, &password, &error, &warning));
  EXPECT_NE(std::string::npos, error.find("absent")) << error;
}

TEST_F(ReadPasswordTest, DashReadsStandardInput) {
  FILE* in = std::tmpfile();
  ASSERT_NE(nullptr, in);
  std::fputs("from-stdin\n", in);
  std::rewind(in);
  std::string password, error, warning;
  EXPECT_TRUE(ReadPassword("-", in, &password, &error, &warning)) << error;
  EXPECT_EQ("from-stdin", password);
  std::fclose(in);
}
