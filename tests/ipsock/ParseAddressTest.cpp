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
