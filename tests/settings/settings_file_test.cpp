// The settings file: exact bytes, round trips, mode, damaged files.
//
// Every test that touches the fixed path runs inside a private mount
// namespace with its own empty /root (see private_root.h).
#include "settings/settings_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "state/params.h"
#include "state/registered_account.h"
#include "state/account_texts.h"
#include "tests/settings/private_root.h"
#include "tests/support/bytes.h"
#include "tests/support/files.h"
#include "util/strings.h"

namespace {

using dvtest::DescribeDifference;
// Settings files are text: a difference is shown in hex and as text.
const dvtest::DifferenceView kTextView = {16, 32, true};
using dvtest::ReadFile;
using dvtest::WriteFile;

// The values that feed the document (null = empty text).
struct Globals {
  const char* node;
  const char* central;
  const char* computerId;
  const char* cryptPwd;
  const char* owner;
  // Written as the decimal Seq entry: 42 becomes "42" and 2147483647 becomes "2147483647".
  uint32_t seq;
};

// The server and account values the tests write.
StampedServer gServer;
// Both are reset by every SetGlobals call. The refusal test changes gAccount directly after that,
// so only the field it sets differs from kUsual.
RegisteredAccount gAccount;

// Starting from default values means any field not listed here keeps its default in every case. A
// null pointer becomes empty text, so null and "" write the same document.
void SetGlobals(const Globals& g) {
  gServer = StampedServer();
  gAccount = RegisteredAccount();
  gServer.nodeHost = g.node ? g.node : "";
  gServer.centralNodeHost = g.central ? g.central : "";
  gAccount.ownerId = g.owner ? g.owner : "";
  // computerId is what the document stores under Key, and the password digest is stored under
  // Key2, as the byte-for-byte cases show.
  gAccount.computerId = g.computerId ? g.computerId : "";
  gAccount.computerPasswordDigest = g.cryptPwd ? g.cryptPwd : "";
  gAccount.sequence = g.seq;
}

// The document of the values set.
bool WriteSettingsFile(const char* path) { return WriteSettingsFile(path, gServer, gAccount); }

// The value is pasted in as given, so callers pass it already escaped, exactly as it must appear
// in the file.
std::string Entry(const std::string& key, const std::string& value) {
  return "<key>" + key + "</key>\n<string>" + value + "</string>\n";
}

// The document as it must appear on disk; the values are given escaped.
std::string ExpectedDocument(const std::string& host, const std::string& host2,
                             const std::string& key, const std::string& key2,
                             const std::string& owner, const std::string& seq) {
  // The entries follow this fixed order, with Active last rather than sorted. Only Host, Host2,
  // Key, Key2, Owner and Seq vary; every other value is the same constant for every case.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "<dict>\n" +
         Entry("Alert", "0") + Entry("Autoupdate", "1") + Entry("Emergency", "0") +
         Entry("Folder", "main") + Entry("Host", host) + Entry("Host2", host2) +
         Entry("InterfacePID", "376") + Entry("InterfaceVersion", "100242") + Entry("Key", key) +
         Entry("Key2", key2) + Entry("Lang", "EN") + Entry("Mode", "0") + Entry("Owner", owner) +
         Entry("Play", "0") + Entry("Sem", "0") + Entry("Seq", seq) + Entry("ServicePID", "0") +
         Entry("SocketEnabled", "0") + Entry("SSL", "0") + Entry("Active", "1") +
         "</dict>\n"
         "</plist>\n\n";
}

// Used as the Key2 text; it holds only characters that need no escaping, so it appears unchanged
// on disk.
const char kDigest[] = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822C";

// The values most tests write.
const Globals kUsual = {"node.example", "central.example", "5123", kDigest, "77", 1};

// Sets kUsual and writes the document; its bytes into *text unless null.
::testing::AssertionResult WriteUsualDocument(std::string* text) {
  SetGlobals(kUsual);
  // A null name here and "com.kvo.connect.service" elsewhere both lead to the file read back at
  // kSettingsPath.
  if (!WriteSettingsFile(nullptr)) return ::testing::AssertionFailure() << "WriteSettingsFile failed";
  if (text != nullptr && !ReadFile(kSettingsPath, text))
    return ::testing::AssertionFailure() << "the document could not be read back";
  return ::testing::AssertionSuccess();
}

// Names in /root/KVO, sorted.
std::vector<std::string> FolderEntries() {
  std::vector<std::string> names;
  if (DIR* d = opendir("/root/KVO")) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // Sorting makes the comparison independent of readdir order. A missing folder yields an empty
  // list rather than a failure.
  std::sort(names.begin(), names.end());
  return names;
}

// ReadSettingsValue's result as a printable outcome: "<false>", "<null>" or the text.
std::string Lookup(const char* key) {
  char* out = nullptr;
  bool found = ReadSettingsValue("com.kvo.connect.service", key, &out);
  // A value that is found but has a null out pointer means the key is present with an empty value;
  // this is shown as <null>.
  std::string result = !found ? "<false>" : out ? std::string(out) : "<null>";
  // out started null, so a failed lookup that still set it is reported as its own outcome rather
  // than hidden.
  if (!found && out) result = "<false, but out was set>";
  // Released whatever the outcome, so repeated lookups leak nothing.
  xclrstr(&out);
  return result;
}

TEST(WriteSettingsFile, WritesTheDocumentByteForByte) {
  DV_IN_PRIVATE_ROOT();
  struct Case {
    const char* what;
    Globals in;
    const char *host, *host2, *key, *key2, *owner, *seq;
  } cases[] = {
      {"typical installation",
       {"kvo.example.net", "central.example.net", "5123", kDigest, "77", 42},
       "kvo.example.net", "central.example.net", "5123", kDigest, "77", "42"},
      {"null hosts and owner, empty identifiers",
       {nullptr, nullptr, "", "", nullptr, 0}, "", "", "", "", "", "0"},
      {"owner 0 and the largest sequence number",
       {"h", "h2", "1", "2", "0", 2147483647u}, "h", "h2", "1", "2", "0", "2147483647"},
      {"markup characters are escaped",
       {"a<b&c>d", "q\"u'o", "x\ry", "t\tn\nz", "]]>", 7},
       "a&lt;b&amp;c&gt;d", "q&quot;u'o", "x&#13;y", "t\tn\nz", "]]&gt;", "7"},
  };
  // Each case overwrites the same file, so the read back shows that case's document alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetGlobals(c.in);
    ASSERT_TRUE(WriteSettingsFile("com.kvo.connect.service"));
    std::string actual;
    ASSERT_TRUE(ReadFile(kSettingsPath, &actual));
    // In the markup case, "a<b&c>d" must appear as "a&lt;b&amp;c&gt;d" and a carriage return as
    // "&#13;". Tab, newline and the single quote pass through unchanged, and "]]>" keeps only its
    // ">" escaped.
    std::string expected = ExpectedDocument(c.host, c.host2, c.key, c.key2, c.owner, c.seq);
    EXPECT_EQ(expected, actual) << DescribeDifference(expected, actual, kTextView);
  }
}

TEST(ReadSettingsValue, ReturnsEveryWrittenValue) {
  DV_IN_PRIVATE_ROOT();
  // Key holds markup, quotes, whitespace controls and multibyte UTF-8 sequences, to show the read
  // returns the original text after unescaping. Host2 is left null so it is written empty.
  SetGlobals({"node.example", nullptr, "a<b&c>\"d' \r\n\t\xc3\xa9\xe2\x82\xac", kDigest, "0", 31337});
  ASSERT_TRUE(WriteSettingsFile(nullptr));
  struct Case {
    const char* key;
    const char* expected;  // "<null>": found with an empty value
  } cases[] = {
      {"Alert", "0"},        {"Autoupdate", "1"},
      {"Emergency", "0"},    {"Folder", "main"},
      {"Host", "node.example"},
      {"Host2", "<null>"},   {"InterfacePID", "376"},
      {"InterfaceVersion", "100242"},
      {"Key", "a<b&c>\"d' \r\n\t\xc3\xa9\xe2\x82\xac"},
      {"Key2", kDigest},     {"Lang", "EN"},
      {"Mode", "0"},         {"Owner", "0"},
      {"Play", "0"},         {"Sem", "0"},
      {"Seq", "31337"},      {"ServicePID", "0"},
      {"SocketEnabled", "0"}, {"SSL", "0"},
      {"Active", "1"},
  };
  // All twenty written keys are checked, the constant ones included, against the Seq 31337 and
  // owner "0" set above.
  for (const Case& c : cases) EXPECT_EQ(c.expected, Lookup(c.key)) << "key " << c.key;

  // The previous content of *out is released (a leak shows under the leak
  // checker) and replaced.
  char* out = strdup("previous");
  // A null file name reads the same settings file. The strdup'd text in out must be freed by the
  // call before the new text replaces it.
  ASSERT_TRUE(ReadSettingsValue(nullptr, "Folder", &out));
  EXPECT_STREQ("main", out);
  ASSERT_TRUE(ReadSettingsValue(nullptr, "Host2", &out));
  // An empty value counts as found, with out set to null after "main" was released.
  EXPECT_EQ(nullptr, out);
  xclrstr(&out);
}

TEST(ReadSettingsValue, FindsNothingForOtherNames) {
  DV_IN_PRIVATE_ROOT();
  ASSERT_TRUE(WriteUsualDocument(nullptr));
  // Matching is exact and case-sensitive. Near misses, extra or missing characters, the empty
  // name, element names and a value's text ("main") must all fail.
  for (const char* key : {"key", "KEY", "Key ", "Ke", "Keys", "", "string", "dict", "plist", "main"}) {
    char* out = strdup("untouched");
    char* before = out;
    EXPECT_FALSE(ReadSettingsValue(nullptr, key, &out)) << "key \"" << key << "\"";
    // A failed lookup must leave the caller's pointer exactly as it was, not freed or replaced.
    EXPECT_EQ(before, out) << "key \"" << key << "\"";
    xclrstr(&out);
  }
  char* out = nullptr;
  // A null key or a null out pointer gives false instead of a crash.
  EXPECT_FALSE(ReadSettingsValue(nullptr, nullptr, &out));
  EXPECT_FALSE(ReadSettingsValue(nullptr, "Key", nullptr));
}

// Neither the writer nor the reader prints anything, whatever the lookup
// finds: the removal and the unattended mode own their output.
TEST(ReadSettingsValue, FailsWithoutTheFileAndNothingPrintsAnything) {
  DV_IN_PRIVATE_ROOT();
  const struct {
    const char* step;
    std::function<std::string()> run;
    std::string result;
  } steps[] = {
      {"read without the file", [] { return Lookup("Key"); }, "<false>"},
      {"write", [] { return std::string(WriteUsualDocument(nullptr) ? "written" : "failed"); },
       "written"},
      {"read a key", [] { return Lookup("Key"); }, "5123"},
      {"read a missing key", [] { return Lookup("Missing"); }, "<false>"},
  };
  // The steps run in order and share one file. The first read comes before any write, so it sees
  // no file and must fail quietly.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // Each step is captured on its own, so any printing is traced to the step that did it.
    const std::string result = s.run();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    const std::string printedOnError = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.result, result);
    EXPECT_TRUE(printed.empty()) << DescribeDifference("", printed);
    EXPECT_TRUE(printedOnError.empty()) << DescribeDifference("", printedOnError);
  }
}

TEST(WriteSettingsFile, CreatesTheFileReadableByItsOwnerOnly) {
  DV_IN_PRIVATE_ROOT();
  SetGlobals(kUsual);
  // With umask 0, the 0600 checked below must come from the writer itself rather than from the
  // process mask. The old mask is restored at the end.
  mode_t oldMask = umask(0);
  struct Case {
    const char* what;
    const char* before;  // "none", "file" (mode 0644) or "link" (to /root/target)
  } cases[] = {{"new file", "none"}, {"over a readable file", "file"}, {"over a link", "link"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing both paths makes every case start from only what it sets up itself.
    unlink(kSettingsPath);
    unlink("/root/target");
    ASSERT_TRUE(WriteFile("/root/target", "target stays"));
    if (std::string(c.before) == "file") {
      ASSERT_TRUE(WriteFile(kSettingsPath, "old settings"));
      ASSERT_EQ(0, chmod(kSettingsPath, 0644));
    } else if (std::string(c.before) == "link") {
      ASSERT_EQ(0, symlink("/root/target", kSettingsPath));
    }
    ASSERT_TRUE(WriteSettingsFile(nullptr));
    struct stat st;
    // lstat rather than stat, so a link left in place fails S_ISREG instead of reporting its
    // target's type.
    ASSERT_EQ(0, lstat(kSettingsPath, &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(geteuid(), st.st_uid);
    // Only the settings file remains: no temporary or leftover file may sit beside it, for any of
    // the three starting states.
    EXPECT_EQ(std::vector<std::string>{"com.kvo.connect.service"}, FolderEntries());
    std::string target;
    ASSERT_TRUE(ReadFile("/root/target", &target));
    // The link's target keeps its text, so the writer replaced the link rather than writing
    // through it.
    EXPECT_EQ("target stays", target);
    EXPECT_EQ("5123", Lookup("Key"));
  }
  umask(oldMask);
}

TEST(WriteSettingsFile, FailsWithoutTheSettingsFolder) {
  DV_IN_PRIVATE_ROOT();
  SetGlobals(kUsual);
  // With the folder gone, the write must fail, and the lstat below checks it was not recreated.
  ASSERT_EQ(0, rmdir("/root/KVO"));
  EXPECT_FALSE(WriteSettingsFile(nullptr));
  struct stat st;
  EXPECT_NE(0, lstat("/root/KVO", &st));
}

TEST(WriteSettingsFile, RefusesValuesThatTheDocumentCannotHoldAndKeepsTheOldFile) {
  DV_IN_PRIVATE_ROOT();
  std::string good;
  // good is the baseline: after each refused value, these exact bytes must still be on disk.
  ASSERT_TRUE(WriteUsualDocument(&good));
  struct Case {
    const char* what;
    const char* value;
  } cases[] = {
      {"a Latin-1 byte", "caf\xe9"},
      {"a control character", "a\x01z"},
      {"a cut UTF-8 sequence", "a\xc3"},
      {"an overlong UTF-8 form", "\xc0\xaf"},
      {"an encoded surrogate", "\xed\xa0\x80"},
      {"a character beyond U+10FFFF", "\xf4\x90\x80\x80"},
      {"the non-character U+FFFE", "\xef\xbf\xbe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only computerId changes between cases. No case writes successfully, so each one starts from
    // the same good file.
    gAccount.computerId = c.value;
    EXPECT_FALSE(WriteSettingsFile(nullptr));
    std::string now;
    ASSERT_TRUE(ReadFile(kSettingsPath, &now));
    EXPECT_EQ(good, now) << DescribeDifference(good, now, kTextView);
    EXPECT_EQ(std::vector<std::string>{"com.kvo.connect.service"}, FolderEntries());
  }
}

// Damaged or foreign files: a defined answer, never a read past the end.
TEST(ReadSettingsValue, AnswersSafelyForDamagedFiles) {
  DV_IN_PRIVATE_ROOT();
  // A short header without a DOCTYPE, so these documents differ from what the writer produces.
  const std::string head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n";
  const std::string tail = "</dict>\n</plist>\n";
  // 300 bytes is more than the 255 bytes the reader keeps for a name or a value.
  const std::string longName(300, 'N');
  const std::string longValue(300, 'v');
  struct Case {
    const char* what;
    std::string content;
    std::string key;
    std::string expected;
  } cases[] = {
      {"empty file", "", "Key", "<false>"},
      {"not XML at all", std::string("\0\xff\xfe garbage <<<", 15), "Key", "<false>"},
      {"key without a value before the end", head + "<key>Key</key>\n" + tail, "Key", "<false>"},
      {"key as the last thing in a cut file", head + "<key>Key</key>", "Key", "<false>"},
      {"key followed by another key: the first has no value", head +
           "<key>Key</key>\n<key>Host</key>\n<string>h</string>\n" + tail, "Key", "<false>"},
      {"key followed by another key: the second still counts", head +
           "<key>Key</key>\n<key>Host</key>\n<string>h</string>\n" + tail, "Host", "h"},
      {"value holding an element", head + "<key>Key</key><string>a<b/>c</string>" + tail, "Key",
       "<false>"},
      {"empty key element before the wanted one", head +
           "<key/><string>x</string><key>Key</key><string>7</string>" + tail, "Key", "7"},
      {"empty string element", head + "<key>Key</key><string/>" + tail, "Key", "<null>"},
      {"value in a CDATA section", head + "<key>Key</key><string><![CDATA[x<y]]></string>" + tail,
       "Key", "x<y"},
      {"value with comments around text", head +
           "<key>Key</key><string>a<!-- c -->b</string>" + tail, "Key", "ab"},
      {"entity of an outside file is not read",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n"
       "<plist><dict><key>Key</key><string>&x;</string></dict></plist>\n", "Key", "<null>"},
      {"long value is cut to 255 bytes", head + "<key>Key</key><string>" + longValue +
           "</string>" + tail, "Key", std::string(255, 'v')},
      {"long name matches nothing, not even its first 255 bytes", head + "<key>" + longName +
           "</key><string>x</string>" + tail, std::string(255, 'N'), "<false>"},
      {"long entries do not hide a later one", head + "<key>" + longName + "</key><string>" +
           longValue + "</string><key>Key</key><string>5</string>" + tail, "Key", "5"},
  };
  // Each case overwrites the whole file, so no case sees another case's bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFile(kSettingsPath, c.content));
    // A key counts only when the next element is a string with no child elements. CDATA and
    // comments belong to the text. The external entity yields an empty value. A name longer than
    // 255 bytes matches no key, even by its first 255 bytes.
    EXPECT_EQ(c.expected, Lookup(c.key.c_str()));
  }
}

TEST(ReadSettingsValue, NeverAnswersWronglyForACutDocument) {
  DV_IN_PRIVATE_ROOT();
  std::string whole;
  ASSERT_TRUE(WriteUsualDocument(&whole));
  // Every prefix of the document: either not found or the full value.
  for (size_t n = 0; n < whole.size(); ++n) {
    // Every cut length of the usual document is written, so a value read halfway would show up as
    // a wrong answer rather than as <false>.
    ASSERT_TRUE(WriteFile(kSettingsPath, whole.substr(0, n)));
    for (const char* key : {"Key", "Key2", "Active"}) {
      std::string got = Lookup(key);
      if (got != "<false>") {
        // The full values are the ones kUsual writes: computerId "5123" under Key, the digest
        // under Key2, and the constant "1" under Active.
        std::string full = std::string(key) == "Key" ? "5123" : std::string(key) == "Key2" ? kDigest : "1";
        EXPECT_EQ(full, got) << "prefix of " << n << " bytes, key " << key;
      }
    }
  }
  // Random bytes never form a document with the key.
  std::mt19937 random(12345);
  for (int i = 0; i < 200; ++i) {
    // Each run uses up to 511 random bytes, and the fixed seed makes any failure repeatable.
    std::string bytes(random() % 512, '\0');
    for (char& b : bytes) b = static_cast<char>(random() & 0xff);
    ASSERT_TRUE(WriteFile(kSettingsPath, bytes));
    EXPECT_EQ("<false>", Lookup("Key"));
  }
}

// ReadXmlKey on its own, over documents in memory.
struct ReadKeyResult {
  // ok is ReadXmlKey's result; name and value are whatever it left in the two buffers.
  bool ok;
  std::string name, value;
};

ReadKeyResult ReadFirstKey(const std::string& doc, size_t nodesToSkip) {
  // Parses from memory with no parser options, so each case needs no file.
  xmlTextReaderPtr reader = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr,
                                               nullptr, 0);
  ReadKeyResult r{false, "", ""};
  if (!reader) return r;
  // Reads nodesToSkip + 1 nodes. For "<dict><key>Host</key>...", skip 1 stops on the key start
  // tag. Skip 3 passes dict, key and the text "Host" and stops on the key's end tag.
  for (size_t i = 0; i <= nodesToSkip; ++i) xmlTextReaderRead(reader);
  // Exactly 256 bytes each on the heap, so that a copy past the end shows
  // under the address sanitizer.
  std::unique_ptr<char[]> name(new char[kSettingsTextSize]());
  std::unique_ptr<char[]> value(new char[kSettingsTextSize]());
  r.ok = ReadXmlKey(reader, name.get(), value.get());
  // The buffers start zero-filled, so if nothing was written they read back as empty strings.
  r.name = name.get();
  r.value = value.get();
  xmlFreeTextReader(reader);
  return r;
}

TEST(ReadXmlKey, ReadsOneEntryWithinTheBuffers) {
  const std::string n300(300, 'n'), v300(300, 'v');
  struct Case {
    const char* what;
    std::string doc;
    size_t skip;  // nodes after the first one before reading
    ReadKeyResult expected;
  } cases[] = {
      {"an entry", "<dict><key>Host</key>\n<string>h.example</string>\n</dict>", 1,
       {true, "Host", "h.example"}},
      {"not on a key", "<dict><key>Host</key>\n<string>h</string>\n</dict>", 0, {false, "", ""}},
      {"on the end of a key", "<dict><key>Host</key>\n<string>h</string>\n</dict>", 3,
       {false, "", ""}},
      {"name and value cut to 255 bytes", "<dict><key>" + n300 + "</key><string>" + v300 +
           "</string></dict>", 1, {true, std::string(255, 'n'), std::string(255, 'v')}},
      {"exactly 255 bytes fit", "<dict><key>" + n300.substr(0, 255) + "</key><string>" +
           v300.substr(0, 255) + "</string></dict>", 1,
       {true, std::string(255, 'n'), std::string(255, 'v')}},
      {"no string after the key", "<dict><key>Host</key>\n</dict>", 1, {false, "", ""}},
      {"document ends after the key", "<dict><key>Host</key>", 1, {false, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadKeyResult r = ReadFirstKey(c.doc, c.skip);
    EXPECT_EQ(c.expected.ok, r.ok);
    // Name and value are compared only when ok is true, because what the buffers hold after a
    // failure is not checked.
    if (c.expected.ok) {
      EXPECT_EQ(c.expected.name, r.name);
      EXPECT_EQ(c.expected.value, r.value);
    }
  }
}

}  // namespace
