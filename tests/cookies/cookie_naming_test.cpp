#include "cookies/cookie_naming.h"

#include <gtest/gtest.h>

#include "cookies/cookie_store.h"
#include "tests/fakes/fake_files.h"
#include "tests/fakes/fake_locale.h"

namespace zyp::cookies {
namespace {

using fakes::FakeFiles;
using fakes::FakeLocale;

struct NameCase {
  std::u16string address;
  std::u16string domainKey;
  std::u16string fileName;  // inside the cookie folder; empty: no file
};

TEST(GetCookieFileName, TurnsAddressesIntoDomainKeysAndFileNames) {
  const NameCase cases[] = {
      {u"http://shop.example.com/a", u"example.com", u"example.com.dat"},
      {u"https://img.example.co.uk:8080/x", u"example.co.uk", u"example.co.uk.dat"},
      {u"shop.example.com.au", u"example.com.au", u"example.com.au.dat"},
      {u"shop.example.de", u"shop.example.de", u"shop.example.de.dat"},
      {u"http://shop.example.COM/", u"example.COM", u"example.COM.dat"},
      {u"http://img.comics.example.com/", u"img.comics.example.com", u"img.comics.example.com.dat"},
      {u"http://a.b.comics.example.com/x", u"b.comics.example.com", u"b.comics.example.com.dat"},
      {u"http://localhost:8080/", u"localhost", u"localhost.dat"},
      {u"http://192.168.1.20/x", u"192.168.1.20", u"192.168.1.20.dat"},
      {u"HTTP://shop.example.com/", u"HTTP", u"HTTP.dat"},
      {u"ftp://files.example.com/x", u"ftp", u"ftp.dat"},
      {u"http://example.com?abc", u"example.com?abc", u"example.com_abc.dat"},
      {u"http://example.com?x=1", u"example.com?x=1", u"example.com_x=1.dat"},
      {u"", u"", u""},
      {u"/a", u"", u""},
      {u"http://:80/", u"", u""},
      {u"http://example.com./", u"example.com.", u"example.com..dat"},
      {u".com", u".com", u".com.dat"},
      {u"http://example.com\\path", u"example.com\\path", u"example.com_path.dat"},
      {u"https://http://shop.example.com", u"http", u"http.dat"},
      {u"http://user:secret@shop.example.com/", u"user", u"user.dat"},
      {u"https://www.example.org.uk/", u"example.org.uk", u"example.org.uk.dat"},
      {u"https://x.y.example.gov.au/", u"example.gov.au", u"example.gov.au.dat"},
      {u"http://a.b.c.MIL/", u"c.MIL", u"c.MIL.dat"},
      {u"http://a|b<c>.net/", u"a|b<c>.net", u"a_b_c_.net.dat"},
      // Names that Windows would open as devices get no file.
      {u"http://con.com/", u"con.com", u""},
      {u"http://NUL/", u"NUL", u""},
      {u"https://aux.co.uk/", u"aux.co.uk", u""},
      {u"lpt9:8080", u"lpt9", u""},
      {u"http://com1.example.com/", u"example.com", u"example.com.dat"},
      {u"http://con .com/", u"con .com", u""},
      {u"http://COM\u00B2/", u"COM\u00B2", u""},
      {u"http://console.com/", u"console.com", u"console.com.dat"},
      {u"http://com10/", u"com10", u"com10.dat"},
  };
  FakeFiles files;
  FakeLocale locale;
  const CookieStore store(files, locale);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address.begin(), c.address.end()));
    EXPECT_EQ(GetCookieDomain(c.address), c.domainKey);
    EXPECT_EQ(store.GetCookieFileName(c.address), c.fileName.empty() ? u"" : u"C:\\Temp\\ZYP\\cookies\\" + c.fileName);
  }
}

TEST(FindDotFromEnd, CountsDotsFromTheLastCharacter) {
  EXPECT_EQ(FindDotFromEnd(u"a.b.c", 1), 4u);
  EXPECT_EQ(FindDotFromEnd(u"a.b.c", 2), 2u);
  EXPECT_EQ(FindDotFromEnd(u"a.b.c", 3), 0u);
  EXPECT_EQ(FindDotFromEnd(u".", 1), 1u);
  EXPECT_EQ(FindDotFromEnd(u"", 1), 0u);
}

TEST(IsCommonDomainLabel, FoldsOnlyAsciiLettersAndNeedsTheWholeLabel) {
  for (const char16_t* label : {u".com", u".CO", u".Org", u".net", u".gov", u".go", u".biz", u".MIL"})
    EXPECT_TRUE(IsCommonDomainLabel(label));
  for (const char16_t* label : {u"", u"com", u".uk", u".co.uk", u".comx", u".c", u".\u0441om"})
    EXPECT_FALSE(IsCommonDomainLabel(label));
}

TEST(MakeSafeFileName, ReplacesOnlyWhatAFileNameCannotHold) {
  const std::u16string unsafe = u"\"*/:<>?\\|\u0001\u001F";
  EXPECT_EQ(MakeSafeFileName(unsafe), std::u16string(unsafe.size(), u'_'));
  std::u16string withNull = u"a b";
  withNull[1] = u'\0';
  EXPECT_EQ(MakeSafeFileName(withNull), u"a_b");
  // A surrogate pair, then a lone half of one.
  const std::u16string kept =
      u" !#%&'()+,-.;=@[]^`{}~\u007F\u0080\u00E9\U0001F600" + std::u16string(1, char16_t(0xDC00));
  EXPECT_EQ(MakeSafeFileName(kept), kept);
}

TEST(IsReservedDeviceName, LooksAtTheNameBeforeItsFirstDot) {
  for (const char16_t* name : {u"CON", u"con.dat", u"Prn.x.dat", u"aux", u"NUL.dat", u"COM0.dat", u"com9.dat", u"LPT1",
                               u"lpt5.dat", u"con  .dat", u"COM\u00B9.dat", u"lpt\u00B3.dat", u"CONIN$", u"conin$.dat",
                               u"CONOUT$.x.dat", u"conout$ .dat", u"clock$.dat", u"CLOCK$"})
    EXPECT_TRUE(IsReservedDeviceName(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
  for (const char16_t* name :
       {u"", u".dat", u"CONS.dat", u"xcon.dat", u" con.dat", u"COM.dat", u"COM10.dat", u"LPTX.dat", u"NUL_.dat",
        u"CONIN.dat", u"conin$x.dat", u"CONOUT.dat", u"CLOCK.dat", u"xclock$.dat"})
    EXPECT_FALSE(IsReservedDeviceName(name)) << std::string(name, name + std::char_traits<char16_t>::length(name));
}

TEST(CreateFolderPath, SucceedsAtOnceForADriveOrAnExistingFolder) {
  FakeFiles files;
  files.AddFolder(u"C:\\Temp\\ZYP");
  for (const char16_t* path : {u"C:", u"C:\\", u"C:\\Temp", u"C:\\Temp\\ZYP\\", u"\\"})
    EXPECT_TRUE(CreateFolderPath(files, path));
  EXPECT_TRUE(files.log.empty());
}

TEST(CreateFolderPath, CreatesMissingFoldersStartingNearestTheRoot) {
  FakeFiles files;
  EXPECT_TRUE(CreateFolderPath(files, u"C:\\a\\b\\c\\"));
  const std::vector<std::u16string> expected = {u"mkdir C:\\a", u"mkdir C:\\a\\b", u"mkdir C:\\a\\b\\c"};
  EXPECT_EQ(files.log, expected);
  EXPECT_TRUE(files.HasFolder(u"C:\\a\\b\\c"));
}

TEST(CreateFolderPath, CountsAFolderThatAppearsMeanwhileAsCreated) {
  FakeFiles files;
  files.beforeMakeDirectory = [&](const std::u16string& path) { files.AddFolder(path); };
  EXPECT_TRUE(CreateFolderPath(files, u"C:\\a\\b"));
  EXPECT_TRUE(files.HasFolder(u"C:\\a\\b"));
}

TEST(CreateFolderPath, FailsWhenAFolderOnTheWayCannotBeCreated) {
  FakeFiles files;
  files.AddFolder(u"C:\\locked");
  files.DenyChanges(u"C:\\locked");
  EXPECT_FALSE(CreateFolderPath(files, u"C:\\locked\\a\\b"));
  EXPECT_EQ(files.log, std::vector<std::u16string>{u"mkdir C:\\locked\\a"});

  files.AddFile(u"C:\\file", "x");
  EXPECT_FALSE(CreateFolderPath(files, u"C:\\file\\a"));
  EXPECT_FALSE(CreateFolderPath(files, u"Q:\\a"));  // no such drive
}

}  // namespace
}  // namespace zyp::cookies
