#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ipsock/IpAddress.h"

namespace {
TIpAddrRec Parsed(const std::string& Text, bool* Result = nullptr) {
  TIpAddrRec rec;
  const bool result = ParseAddress(Text, rec);
  if (Result != nullptr) *Result = result;
  return rec;
}
}  // namespace

TEST(ParseAddress, DottedAddressesAndPorts) {
  bool ok = false;
  TIpAddrRec rec = Parsed("192.168.0.10", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "192.168.0.10");
  EXPECT_EQ(rec.Path, "/");
  EXPECT_EQ(rec.Port, "");

  rec = Parsed("10.0.0.1:4001", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "10.0.0.1");
  EXPECT_EQ(rec.Port, "4001");

  rec = Parsed("my.host:4001", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "my.host");
  EXPECT_EQ(rec.Port, "4001");
  EXPECT_EQ(rec.Scheme, "");
}

TEST(ParseAddress, APlainWordBeforeAColonIsAScheme) {
  bool ok = true;
  const TIpAddrRec rec = Parsed("myhost:4001", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(rec.Scheme, "myhost");
  EXPECT_EQ(rec.Host, "4001");
  EXPECT_EQ(rec.Port, "");
}

TEST(ParseAddress, FullLocator) {
  bool ok = false;
  const TIpAddrRec rec = Parsed("ftp://user:secret@host/dir/file?x=1", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Scheme, "ftp");
  EXPECT_EQ(rec.UserName, "user");
  EXPECT_EQ(rec.Password, "secret");
  EXPECT_EQ(rec.Host, "host");
  EXPECT_EQ(rec.Path, "/dir/file");
  EXPECT_EQ(rec.QueryDelimiter, '?');
  EXPECT_EQ(rec.Query, "x=1");
  EXPECT_EQ(rec.Fragment, "");
}

TEST(ParseAddress, CredentialsWithoutAScheme) {
  bool ok = false;
  const TIpAddrRec rec = Parsed("first:second@host", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Scheme, "first");
  EXPECT_EQ(rec.UserName, "second");
  EXPECT_EQ(rec.Host, "host");
  EXPECT_EQ(rec.Password, "");
}

TEST(ParseAddress, DriveLettersStartAPath) {
  bool ok = false;
  TIpAddrRec rec = Parsed("C:\\dir\\file", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Path, "C:\\dir\\file");
  EXPECT_EQ(rec.Host, "");
  EXPECT_EQ(rec.Scheme, "");

  rec = Parsed("file://d|/x y#frag", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Scheme, "file");
  EXPECT_EQ(rec.Path, "d|/x y");
  EXPECT_EQ(rec.Fragment, "frag");
}

TEST(ParseAddress, BlanksAroundAndInside) {
  bool ok = false;
  TIpAddrRec rec = Parsed("", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(rec.Path, "/");
  EXPECT_EQ(rec.Host, "");

  rec = Parsed("   host   ", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "host");

  rec = Parsed("  10.0.0.1  ", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "10.0.0.1");

  rec = Parsed("10.0.0.1:40 01", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(rec.Port, "40");

  rec = Parsed("  -name", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(rec.Host, "-name");
  EXPECT_FALSE(Parsed("-name").Host == "-name");
}

TEST(ParseAddress, UnexpectedCharactersAfterAHostAreDropped) {
  bool ok = false;
  TIpAddrRec rec = Parsed("host!", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "host");
  rec = Parsed("10.0.0.1!x", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "10.0.0.1x");
  EXPECT_FALSE(Parsed("!host", &ok).Host == "host");
  EXPECT_FALSE(ok);
}

TEST(ParseAddress, SchemeHostPortPathFragmentQuery) {
  bool ok = false;
  TIpAddrRec rec = Parsed("http://host:8080/a/b#top&k=v", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Scheme, "http");
  EXPECT_EQ(rec.Host, "host");
  EXPECT_EQ(rec.Port, "8080");
  EXPECT_EQ(rec.Path, "/a/b");
  EXPECT_EQ(rec.Fragment, "top");
  EXPECT_EQ(rec.QueryDelimiter, '&');
  EXPECT_EQ(rec.Query, "k=v");

  rec = Parsed("ftp://user:pw", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(rec.UserName, "user");
  EXPECT_EQ(rec.Password, "pw");

  rec = Parsed("name/sub/page", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "");
  EXPECT_EQ(rec.Path, "name/sub/page");

  rec = Parsed("www.example.com/index", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Host, "www.example.com");
  EXPECT_EQ(rec.Path, "/index");

  rec = Parsed("./relative?q", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.Path, "./relative");
  EXPECT_EQ(rec.Query, "q");

  rec = Parsed("user@host:99", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(rec.UserName, "user");
  EXPECT_EQ(rec.Host, "host");
  EXPECT_EQ(rec.Port, "99");
}

TEST(ParseAddress, AReusedRecordKeepsNothingOfTheLastText) {
  TIpAddrRec rec;
  ParseAddress("ftp://u:p@h/p#f?q", rec);
  ParseAddress("10.0.0.1", rec);
  EXPECT_EQ(rec.Scheme, "");
  EXPECT_EQ(rec.UserName, "");
  EXPECT_EQ(rec.Password, "");
  EXPECT_EQ(rec.Fragment, "");
  EXPECT_EQ(rec.Query, "");
  EXPECT_EQ(rec.QueryDelimiter, 0);
  EXPECT_EQ(rec.Path, "/");
}

namespace {
struct TTransitionCase {
  const char* Text;
  bool Result;
  const char* Expected;  // the fields that are not empty, as Describe shows them
};

// "Name{value}" for every field that is not empty, in the record's order.
std::string Describe(const TIpAddrRec& Rec) {
  const std::pair<const char*, std::string> fields[] = {
      {"Scheme", Rec.Scheme},     {"UserName", Rec.UserName},
      {"Password", Rec.Password}, {"Host", Rec.Host},
      {"Port", Rec.Port},         {"Path", Rec.Path},
      {"Fragment", Rec.Fragment}, {"Query", Rec.Query},
      {"QueryDelimiter", Rec.QueryDelimiter != 0 ? std::string(1, Rec.QueryDelimiter) : std::string()},
  };
  std::string text;
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict overlap for a C string
  // put in front of a temporary std::string.
  for (const auto& [name, value] : fields) {
    if (value.empty()) continue;
    if (!text.empty()) text += ' ';
    text += name;
    text += '{';
    text += value;
    text += '}';
  }
  return text;
}

// One text per transition of the state machine (states named as in the parser), each with
// every field of its record.
const TTransitionCase TransitionCases[] = {
    // start
    {"/a", true, "Path{/a}"},
    {"\\a", true, "Path{\\a}"},
    {".x", true, "Path{.x}"},
    {"1", true, "Host{1} Path{/}"},
    {"a", false, "Host{a} Path{/}"},
    {"-a", false, "Path{/}"},
    {"!a", false, "Path{/}"},
    // leading blanks
    {"  /p", true, "Path{/p}"},
    {" .p", true, "Path{.p}"},
    {" 1", true, "Host{1} Path{/}"},
    {" -x", false, "Host{-x} Path{/}"},
    {" _x", false, "Host{_x} Path{/}"},
    {" !", false, "Path{/}"},
    {" :", false, "Path{/}"},
    // word
    {"a-b.c_d9", false, "Host{a-b.c_d9} Path{/}"},
    {"ftp://host/x", true, "Scheme{ftp} Host{host} Path{/x}"},
    {"name/p", true, "Path{name/p}"},
    {"a.b/p", true, "Host{a.b} Path{/p}"},
    {"C:x", true, "Path{C:x}"},
    {"C|x", true, "Path{C|x}"},
    {"a.b:12", true, "Host{a.b} Port{12} Path{/}"},
    {"a.b|12", true, "Host{a.b} Port{12} Path{/}"},
    {"a.b:", true, "Host{a.b} Path{/}"},
    {"sc:", false, "Scheme{sc} Path{/}"},
    {"user@host", true, "UserName{user} Host{host} Path{/}"},
    {"ab=cd", true, "Host{abcd} Path{/}"},
    // word after a second colon
    {"sc:ab:", false, "Scheme{sc} Host{ab} Path{/}"},
    {"sc:ab:/x", false, "Scheme{ab} Host{x} Path{/}"},
    {"sc:ab:12", true, "Scheme{sc} Host{ab} Port{12} Path{/}"},
    {"sc:ab::pw", false, "Scheme{sc} UserName{ab} Password{pw} Path{/}"},
    {"sc:ab:pw", false, "Scheme{sc} UserName{ab} Password{pw} Path{/}"},
    {"sc:ab:!9", true, "Scheme{sc} Host{ab} Port{9} Path{/}"},
    // after the scheme
    {"sc:.x", true, "Scheme{sc} Path{.x}"},
    {"sc:\\x", true, "Scheme{sc} Path{\\x}"},
    {"sc:///h", false, "Scheme{sc} Host{h} Path{/}"},
    {"sc://ab@h", true, "Scheme{sc} UserName{ab} Host{h} Path{/}"},
    // path after a drive
    {"C:\\d#f", true, "Path{C:\\d} Fragment{f}"},
    {"C:\\d?q", true, "Path{C:\\d} Query{q} QueryDelimiter{?}"},
    {"C:\\d&q", true, "Path{C:\\d} Query{q} QueryDelimiter{&}"},
    {"C:\\a b  ", true, "Path{C:\\a b}"},
    {"C:", true, "Path{C:}"},
    // host
    {"1 ", true, "Host{1} Path{/}"},
    {"1 x", false, "Host{1} Path{/}"},
    {"1/p", true, "Host{1} Path{/p}"},
    {"1!2", true, "Host{12} Path{/}"},
    // credentials
    {"sc://a:b@h", true, "Scheme{sc} Path{a:b@h}"},
    {"sc://a|b@h", true, "Scheme{sc} Path{a|b@h}"},
    {"sc://ab|pw@h", true, "Scheme{sc} UserName{ab} Password{pw} Host{h} Path{/}"},
    {"sc://a!b/c@h", true, "Scheme{sc} UserName{a!b/c} Host{h} Path{/}"},
    // password
    {"sc://us:p:q @h", true, "Scheme{sc} UserName{us} Password{p:q } Host{h} Path{/}"},
    // port
    {"1:2 ", true, "Host{1} Port{2} Path{/}"},
    {"1:2/p", true, "Host{1} Port{2} Path{/p}"},
    {"1:2x", false, "Host{1} Port{2} Path{/}"},
    {"1:x", false, "Host{1} Path{/}"},
    // path
    {"/a ", true, "Path{/a}"},
    {"/a b", false, "Path{/a}"},
    {"/a#f", true, "Path{/a} Fragment{f}"},
    {"/a?q", true, "Path{/a} Query{q} QueryDelimiter{?}"},
    {"/a&q", true, "Path{/a} Query{q} QueryDelimiter{&}"},
    // fragment
    {"C:\\d#f?q", true, "Path{C:\\d} Fragment{f} Query{q} QueryDelimiter{?}"},
    {"/a#f g&q", true, "Path{/a} Fragment{f g} Query{q} QueryDelimiter{&}"},
    {"/a#f#g", true, "Path{/a} Fragment{f#g}"},
    // query
    {"/a?q ", true, "Path{/a} Query{q} QueryDelimiter{?}"},
    {"/a?q x", false, "Path{/a} Query{q} QueryDelimiter{?}"},
    {"/a?q#r/s", true, "Path{/a} Query{q#r/s} QueryDelimiter{?}"},
    // trailing blanks
    {"1:2   ", true, "Host{1} Port{2} Path{/}"},
    {"1:2  3", false, "Host{1} Port{2} Path{/}"},
};
}  // namespace

TEST(ParseAddress, EveryTransitionOfTheStateMachine) {
  for (const TTransitionCase& item : TransitionCases) {
    TIpAddrRec rec;
    const bool result = ParseAddress(item.Text, rec);
    EXPECT_EQ(result, item.Result) << item.Text;
    EXPECT_EQ(Describe(rec), item.Expected) << item.Text;
  }
}

// Random and adversarial texts: the parser must always finish with a path and never invent
// characters that were not in the text.
TEST(ParseAddress, SurvivesRandomAndAdversarialTexts) {
  std::mt19937 random(20240517);
  const std::string alphabet = "aZ09-._/\\:|@#?& !\t\r\n\x01\x7f\xff";
  std::vector<std::string> texts = {std::string(100000, 'a'), std::string(100000, ':'),
                                    std::string(50000, '@') + "host", std::string("\0\0\0", 3),
                                    "a:" + std::string(70000, '/'), std::string(65536, ' ') + "x"};
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const size_t length = random() % 40;
    for (size_t j = 0; j < length; ++j)
      text += (random() % 4 == 0) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    TIpAddrRec first;
    const bool result = ParseAddress(text, first);
    ASSERT_FALSE(first.Path.empty()) << text;
    for (const std::string* field : {&first.Scheme, &first.UserName, &first.Password, &first.Host, &first.Port,
                                     &first.Fragment, &first.Query})
      for (char c : *field) ASSERT_NE(text.find(c), std::string::npos) << text;
    TIpAddrRec second;
    ASSERT_EQ(ParseAddress(text, second), result) << text;
    ASSERT_EQ(second.Host, first.Host);
    ASSERT_EQ(second.Path, first.Path);
  }
}
