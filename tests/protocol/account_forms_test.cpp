// What each account request puts on the wire: script, query order, ran (a
// decimal number in 0..2147483647 from the kernel's random source, whatever
// the C library's generator holds), checksum, and its fields in their fixed
// order with encrypted values. A loopback server records the request and answers with a
// valid body.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "loopback_server.h"
#include "protocol/account_requests.h"
#include "protocol_test_util.h"
#include "util/system.h"

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Mirrors the psum the requests send: every byte of every value, in field order, is multiplied by
// its position across all values together (not per field), and the sum is taken mod 256. For
// values "a","b": 0*97 + 1*98 = 98.
int Checksum(const Fields& fields) {
  unsigned sum = 0, i = 0;
  for (const auto& f : fields)
    for (unsigned char b : f.second) sum += (i++) * b;
  return static_cast<int>(sum % 256);
}

// The decimal text of the ran parameter of a request line, empty when it
// has none.
std::string RanText(const std::string& requestLine) {
  // The text after ran= runs up to the next & or the space before the HTTP version, or to the end
  // of the line. Example: "...?ran=123&psum=5 HTTP/1.0" gives "123".
  const size_t at = requestLine.find("ran=");
  if (at == std::string::npos) return "";
  const size_t from = at + 4;
  const size_t end = requestLine.find_first_of("& ", from);
  return requestLine.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Whether text is the form ran has on the wire: decimal digits without sign
// or leading zero, at most 2147483647 (the range of rand()).
bool RanForm(const std::string& text) {
  // Ten digits at most, so stoll below cannot overflow, and a lone "0" is the only form allowed to
  // start with zero.
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  for (char ch : text)
    if (ch < '0' || ch > '9') return false;
  return std::stoll(text) <= 2147483647LL;
}

std::string Mac() {
  // The zero fill leaves an empty string if nothing is written.
  char mac[kMacTextSize] = {0};
  GetMacAddress(mac);
  return mac;
}

class AccountForms : public ProtocolStateTest {
 public:
  // Fixed form values for every case; Jos\xe9 is a single non-ASCII byte, so the fields must
  // travel and decrypt byte for byte.
  void SetUp() override {
    ProtocolStateTest::SetUp();
    account_ = AccountForm();
    account_.login = "jdoe";
    account_.password = "pa55word";
    account_.person = Person("Jos\xe9", "Doe", "jdoe@mail.example", "Spain", 34, "ACME", "+34 555");
    computer_ = ComputerForm();
    computer_.userId = "4711";
    computer_.name = "desk-1";
  }
  // The forms as the requests take them (the owner as SetNodes set it).
  AccountAnswer Login() { return RequestLoginUser(site_, account_); }
  AccountAnswer MailCheck() { return RequestCheckMailData(site_, account_); }
  // The registration sends the owner that SetNodes set (its third argument), so the "own" field
  // can be checked against it.
  AccountAnswer NewAccount() {
    account_.owner = owner_;
    return RequestNewUserAccount(site_, account_);
  }
  AccountAnswer Machine() { return RequestMachineData(site_, computer_); }
  AccountForm account_;
  ComputerForm computer_;
};

// ranFirst picks which of ran and psum comes first in the query; prepare edits the forms after the
// reset; expected builds the plain fields in wire order from the host and the answer's sequence
// number.
struct FormCase {
  const char* label;
  AccountAnswer (AccountForms::*request)();
  const char* script;
  bool ranFirst;
  bool seqDrawn;  // the machine request draws the sequence number
  std::function<void()> prepare;
  std::function<Fields(const std::string& node, uint32_t sequence)> expected;
};

TEST_F(AccountForms, FieldsQueryAndChecksum) {
  const FormCase cases[] = {
      {"login", &AccountForms::Login, "main/interfaces/login.asp", true, false, [] {},
       [](const std::string& node, uint32_t) {
         // The password travels as DigestOf of its UTF-16 text, never as typed.
         return Fields{{"login", "jdoe"}, {"password", DigestOf(u"pa55word")}, {"lang", "EN"}, {"node", node}};
       }},
      {"mail check", &AccountForms::MailCheck, "main/interfaces/CheckMail.asp", false, false, [] {},
       [](const std::string& node, uint32_t) {
         return Fields{{"name", "Jos\xe9"}, {"surname", "Doe"}, {"mail", "jdoe@mail.example"},
                       {"country", "Spain"}, {"lang", "EN"}, {"node", node},
                       {"company", "ACME"}, {"telf", "+34 555"}};
       }},
      {"new account", &AccountForms::NewAccount, "main/interfaces/alta.asp", true, false, [] {},
       [](const std::string& node, uint32_t) {
         // The registration sends the person's number (34) as country, where the mail check sends
         // the country's name.
         return Fields{{"name", "Jos\xe9"}, {"surname", "Doe"}, {"mail", "jdoe@mail.example"},
                       {"country", "34"}, {"login", "jdoe"}, {"password", DigestOf(u"pa55word")},
                       {"lang", "EN"}, {"node", node}, {"own", "615"},
                       {"company", "ACME"}, {"telf", "+34 555"}, {"pad", "0"}};
       }},
      {"new account, empty company", &AccountForms::NewAccount, "main/interfaces/alta.asp", true, false,
       [this] { account_.person.company.clear(); },
       [](const std::string& node, uint32_t) {
         return Fields{{"name", "Jos\xe9"}, {"surname", "Doe"}, {"mail", "jdoe@mail.example"},
                       {"country", "34"}, {"login", "jdoe"}, {"password", DigestOf(u"pa55word")},
                       {"lang", "EN"}, {"node", node}, {"own", "615"},
                       {"company", ""}, {"telf", "+34 555"}, {"pad", "0"}};
       }},
      {"machine, account password", &AccountForms::Machine, "main/interfaces/machine.asp", false, true, [] {},
       [](const std::string& node, uint32_t sequence) {
         // With no password of the computer's own, the machine form has no crc field.
         return Fields{{"usrid", "4711"}, {"login", "desk-1"}, {"lang", "EN"}, {"oscode", "200"},
                       {"seq", std::to_string(sequence)}, {"mac", Mac()}, {"pad", "0"}, {"node", node}};
       }},
      {"machine, own password", &AccountForms::Machine, "main/interfaces/machine.asp", false, true,
       [this] { computer_.password = "abc"; },
       [](const std::string& node, uint32_t sequence) {
         // A computer password adds a crc field right after login; 40 and 0 are the values the
         // request must send for "abc" and "z".
         return Fields{{"usrid", "4711"}, {"login", "desk-1"}, {"crc", "40"}, {"lang", "EN"},
                       {"oscode", "200"}, {"seq", std::to_string(sequence)}, {"mac", Mac()},
                       {"pad", "0"}, {"node", node}};
       }},
      {"machine, one-character password", &AccountForms::Machine, "main/interfaces/machine.asp", false, true,
       [this] { computer_.password = "z"; },
       [](const std::string& node, uint32_t sequence) {
         return Fields{{"usrid", "4711"}, {"login", "desk-1"}, {"crc", "0"}, {"lang", "EN"},
                       {"oscode", "200"}, {"seq", std::to_string(sequence)}, {"mac", Mac()},
                       {"pad", "0"}, {"node", node}};
       }},
  };
  // One body carries every key, so each of the four requests finds what it needs to accept.
  const std::string answer = EncryptForTest("#USRID=1\r\n#OWNID=615\r\n#STATUS=\r\n#SRVID=9\r\n");
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    LoopbackServer server([answer](const RecordedRequest&) { return answer; });
    SetNodes(server.host(), server.host(), "615");
    // Runs after SetUp and SetNodes, so the reset does not undo the row's change.
    c.prepare();

    // This answer shadows the body string; the server's handler already holds its own copy.
    const AccountAnswer answer = (this->*c.request)();
    ASSERT_TRUE(answer.Accepted());
    if (c.seqDrawn) {
      EXPECT_LT(answer.sequence, 10000u);
    }

    // The sequence number is random, so the expected seq value is taken from what the answer
    // reports.
    const Fields expected = c.expected(server.host(), answer.sequence);
    // The checksum is over the plain values, so it only matches if the request summed its values
    // before encrypting them.
    const int psum = Checksum(expected);
    const auto reqs = server.requests();
    ASSERT_EQ(1u, reqs.size());
    // ran is random, so only its form is checked and its text is reused to build the expected
    // request line.
    const std::string ran = RanText(reqs[0].requestLine);
    EXPECT_TRUE(RanForm(ran)) << reqs[0].requestLine;
    // Room for either order: a three-digit psum and a ten-digit ran fit in a handful of characters
    // plus the two names.
    char query[96];
    if (c.ranFirst)
      std::snprintf(query, sizeof query, "?ran=%s&psum=%d", ran.c_str(), psum);
    else
      std::snprintf(query, sizeof query, "?psum=%d&ran=%s", psum, ran.c_str());
    EXPECT_EQ("POST http://" + server.host() + "/" + c.script + query + " HTTP/1.0", reqs[0].requestLine);

    const auto form = SplitForm(reqs[0].body);
    ASSERT_EQ(expected.size(), form.size()) << reqs[0].body;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(expected[i].first, form[i].first) << "field " << i;
      // An empty value is not encrypted at all, so there is nothing to decrypt.
      if (expected[i].second.empty()) {
        EXPECT_EQ("", form[i].second) << "an empty value is sent as the name and = alone";
      } else {
        EXPECT_EQ(expected[i].second, DecryptForTest(form[i].second))
            << "field " << expected[i].first << " " << dvtest::SpacedHex(DecryptForTest(form[i].second));
      }
      // Encrypted password and language fields have fixed lengths on the wire, whatever the cut
      // values inside.
      if (expected[i].first == "password") {
        EXPECT_EQ(224u, form[i].second.size());
      }
      if (expected[i].first == "lang") {
        EXPECT_EQ(32u, form[i].second.size());
      }
    }
    // Fields are joined with & only between them, never after the last.
    EXPECT_NE('&', reqs[0].body.back());
    TearDown();
  }
}

// Each request draws its own ran and the registration its own sequence
// number, even where the C library's generator starts over from one seed
// before each (as it does in every process that never seeds it).
TEST_F(AccountForms, RanAndSequenceDoNotFollowTheCLibraryGenerator) {
  const std::string answer = EncryptForTest("#USRID=1\r\n#OWNID=615\r\n#STATUS=\r\n#SRVID=9\r\n");
  LoopbackServer server([answer](const RecordedRequest&) { return answer; });
  SetNodes(server.host(), server.host(), "615");
  // The number a request would send if it took ran from rand() right after seed 1.
  std::srand(1);
  const std::string unseeded = std::to_string(std::rand());
  std::vector<std::string> rans;
  std::vector<uint32_t> sequences;
  // Each loop sends a login and then a machine request, resetting the C generator before each, so
  // the server logs six requests in that alternating order.
  for (int i = 0; i < 3; ++i) {
    std::srand(1);
    ASSERT_TRUE(Login().Accepted());
    std::srand(1);
    const AccountAnswer machine = Machine();
    ASSERT_TRUE(machine.Accepted());
    sequences.push_back(machine.sequence);
  }
  for (const RecordedRequest& request : server.requests()) {
    rans.push_back(RanText(request.requestLine));
    EXPECT_TRUE(RanForm(rans.back())) << request.requestLine;
  }
  ASSERT_EQ(6u, rans.size());
  for (size_t i = 0; i < rans.size(); ++i) {
    EXPECT_NE(unseeded, rans[i]) << "request " << i << " took rand()'s first number";
    for (size_t j = i + 1; j < rans.size(); ++j) EXPECT_NE(rans[i], rans[j]) << i << " and " << j;
  }
  // Three equal sequence numbers would mean the draw followed the reset generator.
  EXPECT_FALSE(sequences[0] == sequences[1] && sequences[1] == sequences[2])
      << "the same sequence number " << sequences[0] << " three times";
}

TEST_F(AccountForms, LongestValuesTravelWhole) {
  const std::string answer = EncryptForTest("#SRVID=1\r\n");
  LoopbackServer server([answer](const RecordedRequest&) { return answer; });
  SetNodes(server.host(), server.host());
  // Each of these values is exactly kAnswerValueChars long, the most a field may carry.
  const std::string full(kAnswerValueChars, 'w');
  for (std::string* text : {&computer_.userId, &computer_.name, &site_.language, &computer_.password})
    *text = full;
  site_.pad = "9999";
  ASSERT_TRUE(Machine().Accepted());
  const auto reqs = server.requests();
  ASSERT_EQ(1u, reqs.size());
  // Far more than a fixed 10000-byte body would hold.
  EXPECT_GT(reqs[0].body.size(), 12000u);
  const auto form = SplitForm(reqs[0].body);
  // Nine fields because the computer password adds crc at index 2, putting lang at 3 and pad at 7.
  ASSERT_EQ(9u, form.size());
  EXPECT_EQ(full, DecryptForTest(form[0].second));
  EXPECT_EQ(full, DecryptForTest(form[1].second));
  EXPECT_EQ(full, DecryptForTest(form[3].second));
  EXPECT_EQ("9999", DecryptForTest(form[7].second));
}

TEST_F(AccountForms, NewAccountTracesFieldNamesWithoutValues) {
  const std::string answer = EncryptForTest("#USRID=1\r\n");
  LoopbackServer server([answer](const RecordedRequest&) { return answer; });
  // Owner "7" only gives the registration a non-empty own field.
  SetNodes(server.host(), server.host(), "7");
  account_.person.company.clear();
  testing::internal::CaptureStdout();
  EXPECT_TRUE(NewAccount().Accepted());
  const std::string out = testing::internal::GetCapturedStdout();
  // The trace lists the field names in wire order and the outcome, and nothing else.
  EXPECT_EQ("RequestNewUserAccount BEGIN\n"
            "szParamValues = name,surname,mail,country,login,password,lang,node,own,company,"
            "telf,pad\n"
            "RequestNewUserAccount END = True\n",
            out);
  // Neither the digest nor any personal value may show up in the trace.
  for (const std::string& secret : {DigestOf(u"pa55word"), std::string("pa55word"),
                                   std::string("jdoe@mail.example"), std::string("+34 555")}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(std::string::npos, out.find(secret)) << out;
  }

  // A refused connection must still close the trace, with False as the outcome.
  RefusingPort refused;
  SetNodes(refused.host(), refused.host());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(NewAccount().Accepted());
  const std::string failed = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, failed.find("RequestNewUserAccount END = False\n")) << failed;
}

TEST_F(AccountForms, ComputerPasswordDigest) {
  // The narrow text is digested as its UTF-16 form, so both calls agree.
  EXPECT_EQ(DigestOf(u"m4chine"), DigestComputerPassword("m4chine"));
  EXPECT_EQ(DigestOf(u""), DigestComputerPassword(""));
  // Even an empty password gives a digest of the full 48-character length.
  EXPECT_EQ(48u, DigestComputerPassword("").size());
}

}  // namespace
