#include <gtest/gtest.h>

#include "Rtl/StringList.h"
#include "Rtl/Streams.h"

using namespace qx;

namespace {
class TTracked : public TObject {
 public:
  explicit TTracked(int& Alive) : FAlive(Alive) { ++FAlive; }
  ~TTracked() override { --FAlive; }

 private:
  int& FAlive;
};

void AddLines(TStrings& l, std::initializer_list<const char16_t*> lines) {
  for (auto* s : lines) l.Add(s);
}
}  // namespace

TEST(StringList, NameValueLinesIgnoreCaseByDefault) {
  TStringList l;
  l.Add(u"Name=Alice");
  l.Add(u"plain");
  l.Add(u"City=Zürich=CH");
  EXPECT_EQ(l.Names(0), u"Name");
  EXPECT_EQ(l.Names(1), u"");
  EXPECT_EQ(l.ValueFromIndex(2), u"Zürich=CH");
  EXPECT_EQ(l.IndexOfName(u"CITY"), 2);
  EXPECT_EQ(l.Values(u"name"), u"Alice");
  EXPECT_EQ(l.Values(u"missing"), u"");
  EXPECT_EQ(l.IndexOf(u"PLAIN"), 1);
  l.SetValues(u"name", u"Bob");
  EXPECT_EQ(l.Get(0), u"name=Bob");
  l.SetValues(u"Age", u"3");
  EXPECT_EQ(l.Get(3), u"Age=3");
  l.SetValues(u"NAME", u"");  // an empty value removes the line
  EXPECT_EQ(l.IndexOfName(u"Name"), -1);
  EXPECT_EQ(l.Count(), 3);
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.IndexOf(u"PLAIN"), -1);
}

TEST(StringList, SortedModesPlaceAndFilterLines) {
  struct Case {
    TDuplicates mode;
    bool raises;
    int count;
  };
  for (const Case c : {Case{TDuplicates::dupIgnore, false, 3}, Case{TDuplicates::dupAccept, false, 4},
                       Case{TDuplicates::dupError, true, 3}}) {
    TStringList l;
    l.SetSorted(true);
    l.SetDuplicates(c.mode);
    l.Add(u"pear");
    l.Add(u"Apple");
    l.Add(u"fig");
    if (c.raises)
      EXPECT_THROW(l.Add(u"APPLE"), EListError);
    else
      l.Add(u"APPLE");
    EXPECT_EQ(l.Count(), c.count);
    EXPECT_EQ(l.Get(0).size(), 5u);  // an apple first
    EXPECT_EQ(l.Get(c.count - 1), u"pear");
    EXPECT_EQ(l.IndexOf(u"FIG"), c.count - 2);
    EXPECT_THROW(l.Insert(0, u"x"), EListError);
    EXPECT_THROW(l.Put(0, u"x"), EListError);
  }
  TStringList cs;
  cs.SetCaseSensitive(true);
  cs.SetSorted(true);
  cs.Add(u"b");
  cs.Add(u"B");
  EXPECT_EQ(cs.Count(), 2);
  int index = -1;
  EXPECT_FALSE(cs.Find(u"a", index));
  EXPECT_EQ(index, 0);
}

TEST(StringList, OwnedObjectsAreFreedWithTheirLines) {
  int alive = 0;
  {
    TStringList l(true);
    l.AddObject(u"a", new TTracked(alive));
    l.AddObject(u"b", new TTracked(alive));
    l.AddObject(u"c", new TTracked(alive));
    l.Delete(0);
    EXPECT_EQ(alive, 2);
    l.PutObject(0, new TTracked(alive));  // replaces and frees the old one
    EXPECT_EQ(alive, 2);
    l.Move(1, 0);  // moving keeps the object alive
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(l.Get(0), u"c");
  }
  EXPECT_EQ(alive, 0);
  TTracked kept(alive);
  {
    TStringList l;  // not owning
    l.AddObject(u"x", &kept);
    l.Clear();
  }
  EXPECT_EQ(alive, 1);
}

TEST(StringList, TextSplitsEveryLineBreakKind) {
  TStringList l;
  l.SetText(u"one\r\ntwo\rthree\n\nfive");
  EXPECT_EQ(l.ToVector(), (std::vector<String>{u"one", u"two", u"three", u"", u"five"}));
  EXPECT_EQ(l.Text(), u"one\ntwo\nthree\n\nfive\n");
  l.SetText(u"");
  EXPECT_EQ(l.Count(), 0);
  l.SetText(u"last\n");
  EXPECT_EQ(l.Count(), 1);
}

TEST(StringList, CommaTextQuotesAndParses) {
  struct Case {
    std::vector<String> lines;
    String text;
  };
  const Case cases[] = {
      {{u"a", u"b c", u"d\"e", u""}, u"a,\"b c\",\"d\"\"e\","},
      {{u""}, u"\"\""},
      {{}, u""},
      {{u"x,y", u"z"}, u"\"x,y\",z"},
  };
  for (const Case& c : cases) {
    TStringList l;
    for (const String& s : c.lines) l.Add(s);
    EXPECT_EQ(l.CommaText(), c.text);
    TStringList back;
    back.SetCommaText(c.text);
    EXPECT_EQ(back.ToVector(), c.lines) << StringToUtf8(c.text);
  }
  // Reading: blanks separate, a trailing comma adds an empty line, an open quote runs on.
  const std::pair<String, std::vector<String>> reads[] = {
      {u" a  b ,c", {u"a", u"b", u"c"}},
      {u"a,", {u"a", u""}},
      {u"\"open, end", {u"open, end"}},
      {u"a,,b", {u"a", u"", u"b"}},
  };
  for (const auto& [text, lines] : reads) {
    TStringList l;
    l.SetCommaText(text);
    EXPECT_EQ(l.ToVector(), lines) << StringToUtf8(text);
  }
  TStringList strict;
  strict.SetStrictDelimiter(true);
  strict.SetDelimiter(u';');
  strict.SetDelimitedText(u" a b ;c");
  EXPECT_EQ(strict.ToVector(), (std::vector<String>{u" a b ", u"c"}));
}

TEST(StringList, SavesUtf16LittleEndianAndLoadsBack) {
  TStringList l;
  AddLines(l, {u"é", u"😀"});
  TMemoryStream stream;
  l.SaveToStream(stream, TTextEncoding::UTF16LE);
  const std::vector<std::uint8_t> expected = {0xFF, 0xFE, 0xE9, 0x00, 0x0A, 0x00,
                                              0x3D, 0xD8, 0x00, 0xDE, 0x0A, 0x00};
  EXPECT_EQ(stream.Bytes(), expected);
  stream.SetPosition(0);
  TStringList back;
  back.LoadFromStream(stream);
  EXPECT_TRUE(back.Equals(l));
  TMemoryStream utf8;
  l.SaveToStream(utf8);
  utf8.SetPosition(0);
  back.LoadFromStream(utf8);
  EXPECT_TRUE(back.Equals(l));
}

TEST(StringList, ChangeEventsWaitForTheOutermostEndUpdate) {
  TStringList l;
  int changes = 0, changing = 0;
  l.OnChange = [&](TObject*) { ++changes; };
  l.OnChanging = [&](TObject*) { ++changing; };
  l.Add(u"a");
  EXPECT_EQ(changes, 1);
  l.BeginUpdate();
  l.BeginUpdate();
  l.Add(u"b");
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ(changes, 1);
  l.EndUpdate();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(changing, 2);
  l.SetText(u"x\ny\nz");  // one change for the whole text
  EXPECT_EQ(changes, 3);
}

TEST(StringList, AssignCopiesLinesAndRejectsOtherClasses) {
  TStringList a;
  AddLines(a, {u"k=v", u"w"});
  TStringList b;
  b.Add(u"old");
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(a));
  TPersistent other;
  EXPECT_THROW(b.Assign(&other), EConvertError);
  EXPECT_THROW(b.Get(2), EListError);
  EXPECT_THROW(b.Delete(-1), EListError);
}
