#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "Rtl/Lists.h"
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
}  // namespace

TEST(ObjectList, OwnsItemsUntilExtracted) {
  int alive = 0;
  std::unique_ptr<TTracked> extracted;
  {
    TObjectList<TTracked> list;
    list.Add(new TTracked(alive));
    list.Add(std::make_unique<TTracked>(alive));
    list.Add(new TTracked(alive));
    list.Delete(0);
    EXPECT_EQ(alive, 2);
    extracted = list.Extract(0);
    list.SetItems(0, new TTracked(alive));  // frees the one it replaces
    EXPECT_EQ(alive, 2);
    EXPECT_THROW(list.Items(1), EListError);
    EXPECT_THROW(list.Insert(3, nullptr), EListError);
  }
  EXPECT_EQ(alive, 1);
  TList<TTracked> view;  // never owns
  view.Add(extracted.get());
  view.Clear();
  EXPECT_EQ(alive, 1);
  try {
    view.Items(0);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), u"List index out of bounds (0)");
  }
}

TEST(FileStream, WritesReadsSeeksAndReportsMissingFiles) {
  const auto path = std::filesystem::temp_directory_path() / ("qx-filestream-" + std::to_string(::getpid()));
  const String name = Utf8ToString(path.string());
  {
    TFileStream out(name, fmCreate);
    out.WriteBuffer("hello world", 11);
    EXPECT_EQ(out.GetSize(), 11);
    out.SetSize(5);
  }
  {
    TFileStream in(name, fmOpenRead);
    char buf[16] = {};
    EXPECT_EQ(in.Read(buf, 16), 5);  // reading past the end returns what is there
    EXPECT_EQ(std::string(buf, 5), "hello");
    in.SetPosition(1);
    EXPECT_THROW(in.ReadBuffer(buf, 5), EReadError);
    EXPECT_EQ(in.Seek(-2, TSeekOrigin::soEnd), 3);
  }
  std::filesystem::remove(path);
  EXPECT_THROW(TFileStream(name, fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(u"/nonexistent-dir/x", fmCreate), EFCreateError);
}

TEST(StringStream, EncodesAndReadsCharacters) {
  TStringStream s(u"aé😀b");
  EXPECT_EQ(s.GetSize(), 8);
  EXPECT_EQ(s.ReadString(2), u"aé");
  EXPECT_EQ(s.ReadString(2), u"😀");
  EXPECT_EQ(s.ReadString(), u"b");
  EXPECT_EQ(s.ReadString(), u"");
  s.WriteString(u"!");
  EXPECT_EQ(s.DataString(), u"aé😀b!");
  TStringStream wide(u"hi", TStreamEncoding::seUTF16LE);
  EXPECT_EQ(wide.GetSize(), 4);
  EXPECT_EQ(wide.ReadString(1), u"h");
  EXPECT_EQ(wide.DataString(), u"hi");
}

TEST(MemoryStream, GapsFillWithZerosAndShortReadsRaise) {
  TMemoryStream m;
  m.Seek(3, TSeekOrigin::soBeginning);
  m.WriteBuffer("ab", 2);
  EXPECT_EQ(m.Bytes(), (std::vector<std::uint8_t>{0, 0, 0, 'a', 'b'}));
  char buf[8];
  EXPECT_EQ(m.Read(buf, 8), 0);  // at the end
  m.SetPosition(4);
  EXPECT_THROW(m.ReadBuffer(buf, 2), EReadError);
  EXPECT_EQ(m.Seek(-10, TSeekOrigin::soCurrent), 0);  // never before the start
  TMemoryStream copy;
  copy.WriteBuffer("x", 1);
  EXPECT_EQ(copy.CopyFrom(m, 0), 5);  // 0: all of the source from its start
  EXPECT_EQ(copy.GetSize(), 6);
  m.SetSize(1);
  EXPECT_EQ(m.GetPosition(), 1);
}
