// Document data: item storage, paragraph marks, text editing and the item walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "Quillon/QXData.h"
#include "Quillon/QXTable.h"
#include "QuillonTestUtil.h"
#include "Rtl/SysUtils.h"

namespace qx {
namespace {

using test::Picture;

// "a.b|c" style: items of a paragraph are separated by ".", paragraphs by "|".
void Fill(TCustomQXData& D, const std::vector<std::pair<const char16_t*, TQXItemStart>>& Items) {
  for (auto& [T, S] : Items) D.AddText(T, 0, 0, S);
}

TEST(QXDataItems, InsertionsAtMovingPlacesKeepOrder) {
  // The gap buffer must keep items in order whatever the insertion pattern.
  TCustomQXData D;
  std::vector<int> Ref;
  std::mt19937 Rng(7);
  for (int n = 0; n < 3000; ++n) {
    int At = Ref.empty() ? 0 : static_cast<int>(Rng() % (Ref.size() + 1));
    if (n % 7 == 0 && !Ref.empty()) {
      // Runs of one to three, so that the gap moves over deleted slots both ways.
      int Del = static_cast<int>(Rng() % Ref.size());
      int Count = std::min(static_cast<int>(Ref.size()) - Del, 1 + static_cast<int>(Rng() % 3));
      D.DeleteItems(Del, Count);
      Ref.erase(Ref.begin() + Del, Ref.begin() + Del + Count);
      continue;
    }
    D.InsertItem(At, std::make_unique<TQXTextItemInfo>(0, AsciiToString(std::to_string(n))));
    Ref.insert(Ref.begin() + At, n);
  }
  ASSERT_EQ(D.ItemCount(), static_cast<int>(Ref.size()));
  for (int i = 0; i < D.ItemCount(); ++i) EXPECT_EQ(D.GetItemText(i), AsciiToString(std::to_string(Ref[static_cast<std::size_t>(i)])));
  EXPECT_TRUE(D.IsParaStart(0));
  EXPECT_THROW(D.GetItem(D.ItemCount()), EListError);
}

TEST(QXDataItems, SingleItemDocumentGrowsShrinksAndRefills) {
  // A document of one item keeps it in place; growing, extracting and clearing move it out.
  TCustomQXData D;
  EXPECT_EQ(D.ItemCount(), 0);
  D.AddText(u"one");
  auto One = D.ExtractItem(0);
  EXPECT_EQ(D.ItemCount(), 0);
  EXPECT_EQ(One->GetOwnerData(), nullptr);
  D.InsertItem(0, std::move(One));
  D.InsertItem(0, std::make_unique<TQXTextItemInfo>(0, u"zero"));
  D.AddText(u"two", 0, 0, qxisContinue);
  EXPECT_EQ(Picture(D), "|zero|one.two");
  D.Clear();
  EXPECT_EQ(D.ItemCount(), 0);
  D.AddText(u"again");
  EXPECT_EQ(Picture(D), "|again");
  D.CheckInvariants();
}

TEST(QXDataItems, DeletedParagraphStartPassesToNextItem) {
  TCustomQXData D;
  Fill(D, {{u"a", qxisParagraph}, {u"b", qxisContinue}, {u"c", qxisParagraph}, {u"d", qxisContinue}});
  D.DeleteItems(2, 1);  // "c" started a paragraph; "d" takes it over
  EXPECT_EQ(Picture(D), "|a.b|d");
  D.DeleteItems(0, 1);
  EXPECT_EQ(Picture(D), "|b|d");
  D.CheckInvariants();
}

TEST(QXDataItems, ListMarkerNeverLosesItsParagraph) {
  TCustomQXData D;
  D.AddItem(std::make_unique<TQXMarkerItemInfo>());
  D.AddText(u"item", 0, 0, qxisContinue);
  D.AddText(u"next", 0, 0, qxisParagraph);
  D.DeleteItems(1, 1);
  EXPECT_EQ(Picture(D), "|#.|next");  // an empty text item keeps the marker's paragraph
  D.CheckInvariants();
}

TEST(QXDataItems, CloneAndAssignCopyTagHintAndCheckpointApart) {
  TQXTextItemInfo Src(2, u"text");
  Src.SetTag(u"tag");
  Src.SetHint(u"hint");
  Src.AddCheckpoint() = {u"cp", u"cp tag"};
  auto Copy = Src.Clone();
  Copy->SetTag(u"changed");
  Copy->GetCheckpoint()->Name = u"moved";
  EXPECT_EQ(Src.GetTag(), u"tag");
  EXPECT_EQ(Src.GetCheckpoint()->Name, u"cp");
  EXPECT_EQ(Copy->GetHint(), u"hint");
  EXPECT_EQ(Copy->GetCheckpoint()->Tag, u"cp tag");

  // Assigning a plain item clears all three; an empty write leaves a plain item plain.
  TQXTextItemInfo Plain;
  Plain.SetHint(u"");
  Copy->Assign(&Plain);
  EXPECT_EQ(Copy->GetTag(), u"");
  EXPECT_EQ(Copy->GetHint(), u"");
  EXPECT_EQ(Copy->GetCheckpoint(), nullptr);
  Src.RemoveCheckpoint();
  EXPECT_EQ(Src.GetCheckpoint(), nullptr);
  EXPECT_EQ(Src.GetHint(), u"hint");
}

TEST(QXDataItems, OwnerStartAndPageBreakStayApartFromTheExtras) {
  // Start, owner and the out-of-line block share one word: making or dropping the block while
  // the item is in a document must keep the other two.
  TCustomQXData D;
  D.AddText(u"a");
  TCustomQXItemInfo* B = D.AddText(u"b", 0, 0, qxisLine);
  B->SetPageBreakBefore(true);
  B->SetTag(u"t");
  EXPECT_EQ(B->GetOwnerData(), &D);
  EXPECT_EQ(B->GetStart(), qxisLine);
  EXPECT_EQ(D.FindItem(B), 1);

  // Assign takes tag, hint and checkpoint, never the page break or the start.
  TQXTextItemInfo Plain(0, u"p");
  B->Assign(&Plain);
  EXPECT_EQ(B->GetTag(), u"");
  EXPECT_TRUE(B->GetPageBreakBefore());
  EXPECT_EQ(B->GetStart(), qxisLine);
  EXPECT_EQ(B->GetOwnerData(), &D);

  auto Copy = B->Clone();
  EXPECT_TRUE(Copy->GetPageBreakBefore());
  EXPECT_EQ(Copy->GetStart(), qxisLine);
  EXPECT_EQ(Copy->GetOwnerData(), nullptr);

  B->SetPageBreakBefore(false);
  B->SetBR(false);
  EXPECT_EQ(B->GetStart(), qxisContinue);
  EXPECT_FALSE(B->GetPageBreakBefore());
  EXPECT_EQ(B->GetOwnerData(), &D);
  Copy->Assign(B);  // the copy keeps its own page break
  EXPECT_TRUE(Copy->GetPageBreakBefore());
  auto Moved = D.ExtractItem(1);
  EXPECT_EQ(Moved->GetOwnerData(), nullptr);
  EXPECT_EQ(Moved->GetStart(), qxisContinue);
  D.InsertItem(0, std::move(Moved));
  EXPECT_EQ(D.GetItem(0)->GetStart(), qxisParagraph);
  EXPECT_EQ(D.GetItem(0)->GetOwnerData(), &D);
  D.CheckInvariants();
}

TEST(QXDataItems, PageBreakStaysWhileTheStartChanges) {
  // A paragraph's page break lives in the start and moves into the out-of-line block when the
  // item stops starting a paragraph: every path must keep it, and clearing must clear it.
  TCustomQXData D;
  TCustomQXItemInfo* A = D.AddText(u"a");
  TCustomQXItemInfo* B = D.AddText(u"b");
  B->SetPageBreakBefore(true);
  EXPECT_TRUE(B->GetPageBreakBefore());
  EXPECT_EQ(B->GetStart(), qxisParagraph);
  EXPECT_EQ(B->GetOwnerData(), &D);
  B->SetBR(true);  // a paragraph start keeps its mark
  EXPECT_EQ(B->GetStart(), qxisParagraph);
  for (TQXItemStart S : {qxisLine, qxisParagraph, qxisContinue, qxisLine, qxisParagraph}) {
    B->SetStart(S);
    EXPECT_EQ(B->GetStart(), S);
    EXPECT_TRUE(B->GetPageBreakBefore()) << S;
    EXPECT_EQ(B->GetOwnerData(), &D);
  }
  // Clone takes the break from either place; Assign takes none and keeps the target's own.
  for (TQXItemStart S : {qxisParagraph, qxisContinue}) {
    B->SetStart(S);
    auto Copy = B->Clone();
    EXPECT_EQ(Copy->GetStart(), S);
    EXPECT_TRUE(Copy->GetPageBreakBefore());
    A->Assign(B);
    EXPECT_FALSE(A->GetPageBreakBefore());
    B->SetTag(u"t");
    Copy->Assign(A);
    EXPECT_TRUE(Copy->GetPageBreakBefore());
    EXPECT_EQ(Copy->GetStart(), S);
    B->SetTag(String());
  }
  // A break set while the item continued a line, then made a paragraph start, clears as one.
  B->SetStart(qxisContinue);
  B->SetPageBreakBefore(false);
  B->SetPageBreakBefore(true);
  B->SetStart(qxisParagraph);
  B->SetPageBreakBefore(false);
  EXPECT_FALSE(B->GetPageBreakBefore());
  B->SetStart(qxisContinue);
  EXPECT_FALSE(B->GetPageBreakBefore());
  // Deleting an item hands its paragraph start and break to the next one.
  A->SetPageBreakBefore(true);
  D.InsertItem(0, std::make_unique<TQXTextItemInfo>(0, u"z"));
  EXPECT_TRUE(A->GetPageBreakBefore());
  EXPECT_EQ(A->GetStart(), qxisParagraph);
  D.DeleteItems(1, 1);
  ASSERT_EQ(D.GetItem(1), B);
  EXPECT_TRUE(B->GetPageBreakBefore());
  EXPECT_EQ(B->GetStart(), qxisParagraph);
  EXPECT_EQ(B->GetOwnerData(), &D);
  D.CheckInvariants();
}

// Text items come from slabs of their own: slots must never be handed out twice, whatever the
// order of frees, when slabs fill, empty, are given back and made again, and when items are
// freed by another thread than the one that made them.
// Tag tells the sets apart in the texts.
void ChurnTextItems(std::vector<std::unique_ptr<TCustomQXItemInfo>>& Items, int Tag, unsigned Seed, int Rounds) {
  std::mt19937 Rng(Seed);
  auto TextOf = [&](std::size_t i) { return IntToStr(Tag * 100000 + static_cast<int>(i)); };
  for (int r = 0; r < Rounds; ++r) {
    for (std::size_t i = 0; i < Items.size(); ++i)
      if (!Items[i] || Rng() % 3 == 0) Items[i] = std::make_unique<TQXTextItemInfo>(static_cast<int>(i % 5), TextOf(i));
    for (std::size_t i = 0; i < Items.size(); ++i)
      if (Rng() % 2 == 0) Items[i].reset();
    for (std::size_t i = 0; i < Items.size(); ++i)
      if (Items[i]) {
        ASSERT_EQ(Items[i]->GetText(), TextOf(i));
        ASSERT_EQ(Items[i]->StyleNo, static_cast<int>(i % 5));
      }
  }
}

TEST(QXDataItems, TextItemSlotsStayTheirsThroughFillsAndFrees) {
  std::vector<std::unique_ptr<TCustomQXItemInfo>> Items(5000);  // several slabs
  ChurnTextItems(Items, 1, 1, 6);
  Items.clear();  // every slab empties
  Items.resize(2000);
  ChurnTextItems(Items, 2, 2, 3);
}

TEST(QXDataItemsThread, TextItemsMadeInOneThreadAndFreedInAnother) {
  constexpr int Threads = 4;
  std::vector<std::vector<std::unique_ptr<TCustomQXItemInfo>>> Sets(Threads);
  for (auto& S : Sets) S.resize(3000);
  for (int Pass = 0; Pass < 2; ++Pass) {
    std::vector<std::thread> T;
    // Each pass hands every set to another thread, which frees and makes items in it.
    for (int t = 0; t < Threads; ++t)
      T.emplace_back([&, t] {
        const int Set = (t + Pass) % Threads;
        ChurnTextItems(Sets[Set], Set, static_cast<unsigned>(10 * Pass + t), 3);
      });
    for (auto& Th : T) Th.join();
  }
}

TEST(QXDataItems, RefusedInsertionsSayWhyAndLeaveTheDocument) {
  TCustomQXData D;
  D.AddText(u"a");
  auto Message = [](auto&& Insert) {
    try {
      Insert();
    } catch (const EQuillonError& E) {
      return u"Q:" + E.Message();
    } catch (const EListError& E) {
      return u"L:" + E.Message();
    }
    return String(u"none");
  };
  EXPECT_EQ(Message([&] { D.InsertItem(0, nullptr); }), u"Q:No item to insert");
  EXPECT_EQ(Message([&] { D.InsertItem(5, nullptr); }), u"Q:No item to insert");  // the missing item first
  EXPECT_EQ(Message([&] { D.InsertItem(2, std::make_unique<TQXTextItemInfo>(0, u"b")); }),
            u"L:Insertion index 2 out of bounds (1 items)");
  EXPECT_EQ(Message([&] { D.InsertItem(-1, std::make_unique<TQXTextItemInfo>(0, u"b")); }),
            u"L:Insertion index -1 out of bounds (1 items)");
  EXPECT_EQ(D.ItemCount(), 1);
  D.CheckInvariants();
}

TEST(QXDataItems, InvariantCheckNamesTheFault) {
  TCustomQXData D;
  D.AddItem(std::make_unique<TQXMarkerItemInfo>());
  try {
    D.CheckInvariants();
    FAIL();
  } catch (const EQuillonError& E) {
    EXPECT_NE(E.Message().find(u"list marker needs an item"), String::npos);
  }
}

TEST(QXDataText, SplitInsertAndParagraphBounds) {
  TCustomQXData D;
  Fill(D, {{u"hello world", qxisParagraph}, {u"!", qxisContinue}, {u"x", qxisParagraph}});
  EXPECT_EQ(D.SplitTextItem(0, 6), 1);
  EXPECT_EQ(Picture(D), "|hello. world.!|x");
  EXPECT_EQ(D.SplitTextItem(0, 1), -1);  // at an end: nothing to split
  EXPECT_EQ(D.GetParaStart(2), 0);
  EXPECT_EQ(D.GetParaEnd(0), 2);
  EXPECT_EQ(D.GetParaStart(3), 3);
  D.InsertTextInItem(3, 2, u"yz");
  EXPECT_EQ(D.GetItemText(3), u"xyz");
  EXPECT_EQ(D.GetOffsAfterItem(3), 4);
}

TEST(QXDataText, TextsKeepLittleRoomBeyondWhatTheyHold) {
  // A generated document keeps its texts by the thousand: room a text does not use is memory
  // held to the end. Insertions land where they are asked to, whether or not the text grows.
  TQXTextItemInfo T;
  String Reserved;
  Reserved.reserve(1000);
  Reserved = u"short";
  T.SetText(std::move(Reserved));
  EXPECT_LE(T.TextCapacity(), T.GetText().size() + 8);
  struct Case { std::ptrdiff_t Offset; const char16_t* Text; const char16_t* Expected; };
  const Case Cases[] = {
      {3, u"XY", u"shXYort"}, {1, u"<", u"<shXYort"}, {-5, u"[", u"[<shXYort"},
      {100, u">", u"[<shXYort>"}, {11, u" and a much longer tail", u"[<shXYort> and a much longer tail"},
  };
  for (const Case& C : Cases) {
    T.InsertText(C.Offset, C.Text);
    EXPECT_EQ(T.GetText(), C.Expected) << C.Offset;
    EXPECT_LE(T.TextCapacity(), T.GetText().size() + 8);
  }
  // A long text filled piece by piece grows by steps, never by more than an eighth.
  TQXTextItemInfo Long;
  for (int i = 0; i < 2000; ++i) Long.InsertText(static_cast<std::ptrdiff_t>(Long.GetText().size()) + 1, u"0123456789");
  EXPECT_EQ(Long.GetText().size(), 20000u);
  EXPECT_EQ(Long.GetText().substr(19990), u"0123456789");
  EXPECT_LE(Long.TextCapacity(), Long.GetText().size() + Long.GetText().size() / 8 + 8);
}

struct TRangeCase {
  const char* Name;
  int FirstItem, FirstOffset, LastItem, LastOffset;
  const char* Expected;
};

class QXDataDeleteRange : public ::testing::TestWithParam<TRangeCase> {};

TEST_P(QXDataDeleteRange, KeepsMarksRight) {
  // |abc.def|ghi.jkl|#.mno
  TCustomQXData D;
  Fill(D, {{u"abc", qxisParagraph}, {u"def", qxisContinue}, {u"ghi", qxisParagraph}, {u"jkl", qxisContinue}});
  D.AddItem(std::make_unique<TQXMarkerItemInfo>())->SetStart(qxisParagraph);
  D.AddText(u"mno", 0, 0, qxisContinue);
  const TRangeCase& C = GetParam();
  D.DeleteRange(C.FirstItem, C.FirstOffset, C.LastItem, C.LastOffset);
  EXPECT_EQ(Picture(D), C.Expected) << C.Name;
  D.CheckInvariants();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QXDataDeleteRange,
    ::testing::Values(TRangeCase{"inside one item", 0, 2, 0, 3, "|ac.def|ghi.jkl|#.mno"},
                      TRangeCase{"whole item text leaves no empty item", 1, 1, 1, 4, "|abc|ghi.jkl|#.mno"},
                      TRangeCase{"across a paragraph end joins", 1, 2, 2, 2, "|abc.d.hi.jkl|#.mno"},
                      TRangeCase{"from paragraph start takes the marks", 0, 1, 2, 1, "|ghi.jkl|#.mno"},
                      TRangeCase{"joining a list paragraph drops its marker", 3, 2, 4, 0, "|abc.def|ghi.j.mno"},
                      TRangeCase{"up to the marker keeps it", 2, 1, 4, 0, "|abc.def|#.mno"}),
    [](const auto& I) { return "Case" + std::to_string(I.index); });

TEST(QXDataText, DeleteTextEmptiesItemThatHandsOnItsMarks) {
  TCustomQXData D;
  Fill(D, {{u"ab", qxisParagraph}, {u"cd", qxisContinue}});
  D.DeleteText(0, 1, 2);
  EXPECT_EQ(Picture(D), "|cd");
  D.DeleteText(0, 1, 2);  // the last item of a paragraph stays, empty
  EXPECT_EQ(Picture(D), "|");
  EXPECT_EQ(D.ItemCount(), 1);
}

// --- the walk ---------------------------------------------------------------------------------

struct TWalkFixture : ::testing::Test {
  TCustomQXData D;
  TQXTableItemInfo* T = nullptr;
  void SetUp() override {
    D.AddText(u"a");
    T = static_cast<TQXTableItemInfo*>(D.AddItem(std::make_unique<TQXTableItemInfo>(1, 2)));
    T->GetCells(0, 0)->SetItemText(0, u"c0");
    T->GetCells(0, 1)->SetItemText(0, u"c1");
    D.AddText(u"b");
  }
  std::vector<std::string> Walk(const TQXEnumItemsProc& Extra, bool& Result, int First = 0) {
    std::vector<std::string> Seen;
    Result = D.EnumItemsEx(
        [&](TCustomQXData* Data, int& ItemNo, void*& UserData, bool& Enter, bool& Continue, bool& Removed) {
          EXPECT_EQ(UserData, &D);
          TCustomQXItemInfo* It = Data->GetItem(ItemNo);
          Seen.push_back(It->IsText() ? StringToUtf8(It->GetText()) : "[table]");
          if (Extra) Extra(Data, ItemNo, UserData, Enter, Continue, Removed);
        },
        First, &D);
    return Seen;
  }
};

TEST_F(TWalkFixture, DescendsIntoCellsAfterTheTable) {
  bool R;
  auto Seen = Walk(nullptr, R);
  EXPECT_TRUE(R);
  EXPECT_EQ(Seen, (std::vector<std::string>{"a", "[table]", "c0", "c1", "b"}));
}

TEST_F(TWalkFixture, ClearedEnterFlagSkipsTheCells) {
  bool R;
  auto Seen = Walk([](TCustomQXData*, int&, void*&, bool& Enter, bool&, bool&) { Enter = false; }, R);
  EXPECT_EQ(Seen, (std::vector<std::string>{"a", "[table]", "b"}));
}

TEST_F(TWalkFixture, ContinueFalseEndsWalkAndReturnsFalse) {
  bool R;
  auto Seen = Walk([](TCustomQXData* Data, int& ItemNo, void*&, bool&, bool& Continue, bool&) {
                     if (Data->GetItemText(ItemNo) == u"c0") Continue = false;
                   },
                   R);
  EXPECT_FALSE(R);
  EXPECT_EQ(Seen.back(), "c0");
}

TEST_F(TWalkFixture, RemovedItemMakesTheSameIndexVisitedAgain) {
  bool R;
  auto Seen = Walk([](TCustomQXData* Data, int& ItemNo, void*&, bool&, bool&, bool& Removed) {
                     if (Data->GetItem(ItemNo)->StyleNo == qxsTable) {
                       Data->DeleteItems(ItemNo, 1);
                       Removed = true;
                     }
                   },
                   R);
  EXPECT_EQ(Seen, (std::vector<std::string>{"a", "[table]", "b"}));
  EXPECT_EQ(D.ItemCount(), 2);
}

TEST_F(TWalkFixture, CallbackMayInsertItemsAndMoveTheIndex) {
  bool R;
  auto Seen = Walk([](TCustomQXData* Data, int& ItemNo, void*&, bool&, bool&, bool&) {
                     if (Data->GetItemText(ItemNo) == u"a") {
                       Data->InsertItem(ItemNo + 1, std::make_unique<TQXTextItemInfo>(0, u"new1"));
                       Data->InsertItem(ItemNo + 2, std::make_unique<TQXTextItemInfo>(0, u"new2"));
                       ItemNo += 2;  // go on after what was inserted
                     }
                   },
                   R);
  EXPECT_EQ(Seen, (std::vector<std::string>{"a", "[table]", "c0", "c1", "b"}));
  EXPECT_EQ(D.ItemCount(), 5);
}

TEST_F(TWalkFixture, StartsAtTheGivenItem) {
  bool R;
  auto Seen = Walk(nullptr, R, 2);
  EXPECT_EQ(Seen, (std::vector<std::string>{"b"}));
}

TEST(QXDataLinks, CellDataLeadsToItsCellTableAndEditor) {
  TCustomQuillonEdit E;
  auto* T = static_cast<TQXTableItemInfo*>(E.GetData().AddItem(std::make_unique<TQXTableItemInfo>(2, 2)));
  TQXTableCellData* Cell = T->GetCells(1, 1);
  EXPECT_EQ(Cell->GetSourceData(), Cell);
  EXPECT_EQ(Cell->GetParentData(), &E.GetData());
  EXPECT_EQ(Cell->GetAbsoluteRootData(), &E.GetData());
  EXPECT_EQ(Cell->GetParentControl(), &E);
  EXPECT_EQ(Cell->GetFlags() & qxdfMainDocument, 0u);
  EXPECT_EQ(E.GetData().GetFlags() & qxdfMainDocument, qxdfMainDocument);
  EXPECT_EQ(&Cell->GetStyle(), &E.GetStyle());
  E.GetData().GetRootProperties().QXFOptions = 0x3A00;
  EXPECT_EQ(Cell->GetRootProperties().QXFOptions, 0x3A00u);
  TCustomQXData Alone;
  EXPECT_EQ(Alone.GetParentControl(), nullptr);
  EXPECT_THROW(Alone.GetStyle(), EQuillonError);
}

TEST(QXDataMarkers, NumberingRunsPerListAndLevelAndWaitsForUnlock) {
  TQXStyle S;
  TQXListStyle& L = S.ListStyles.Add();
  L.AddLevel().ListType = qxlstDecimal;
  L.Levels[0]->FormatString = u"%s.";
  L.AddLevel().ListType = qxlstLowerAlpha;
  L.Levels[1]->FormatString = u"%s)";
  TCustomQXData D(&S);
  D.LockRecalcMarkers();
  auto Add = [&](int Level, bool Reset = false, int Start = 1) {
    auto* M = static_cast<TQXMarkerItemInfo*>(D.AddItem(std::make_unique<TQXMarkerItemInfo>(0, Level, Start, Reset)));
    D.AddText(u"x", 0, 0, qxisContinue);
    return M;
  };
  auto* M1 = Add(0);
  auto* M2 = Add(1);
  auto* M3 = Add(1);
  auto* M4 = Add(0);
  auto* M5 = Add(1);
  auto* M6 = Add(0, true, 7);
  EXPECT_EQ(M1->MarkerText, u"");  // locked: not yet numbered
  D.UnlockRecalcMarkers();
  EXPECT_EQ(M1->MarkerText, u"1.");
  EXPECT_EQ(M2->MarkerText, u"a)");
  EXPECT_EQ(M3->MarkerText, u"b)");
  EXPECT_EQ(M4->MarkerText, u"2.");
  EXPECT_EQ(M5->MarkerText, u"a)");  // a higher level restarts the levels below
  EXPECT_EQ(M6->MarkerText, u"7.");
}

}  // namespace
}  // namespace qx
