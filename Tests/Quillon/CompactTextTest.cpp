// The compact text of text items: edits against a plain string, sharing between copies and
// copy on write, and the shared count across threads.
#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "Quillon/QXCompactText.h"
#include "Quillon/QXItems.h"

namespace qx {
namespace {

String Letters(std::size_t N, char16_t First) {
  String S;
  for (std::size_t i = 0; i < N; ++i) S += static_cast<char16_t>(First + i % 26);
  return S;
}

// Random edits around the inline limit and past it, parts of the text itself included, on a
// text that copies share now and then: each copy must read as the string it stands for.
TEST(QXCompactText, EditsReadAsTheSameEditsOnAString) {
  std::mt19937 Rng(7);
  auto Pick = [&](std::size_t N) { return static_cast<std::size_t>(Rng() % (N + 1)); };
  std::vector<TQXCompactText> Texts(4);
  std::vector<String> Expected(4);
  for (int Step = 0; Step < 4000; ++Step) {
    const std::size_t i = Pick(3), j = Pick(3);
    TQXCompactText& T = Texts[i];
    String& E = Expected[i];
    switch (Rng() % 5) {
      case 0: {  // a new text, short or long
        const String S = Letters(Pick(Rng() % 2 ? 7 : 40), u'a');
        T.Assign(S);
        E = S;
        break;
      }
      case 1: {  // a part of itself
        const std::size_t From = Pick(E.size()), Count = Pick(E.size() - From);
        T.Assign(T.View().substr(From, Count));
        E = E.substr(From, Count);
        break;
      }
      case 2: {  // an insertion, with or without room to spare
        const std::size_t At = Pick(E.size());
        const String S = Letters(Pick(9), u'A');
        T.Insert(At, S, E.size() + S.size() + Pick(12));
        E.insert(At, S);
        break;
      }
      case 3: {  // a part of itself inserted into itself
        const std::size_t At = Pick(E.size()), From = Pick(E.size()), Count = Pick(E.size() - From);
        T.Insert(At, T.View().substr(From, Count), E.size() + Count + Pick(4));
        E.insert(At, String(E, From, Count));
        break;
      }
      default:  // another text copied or moved here
        if (Rng() % 2) T = Texts[j];
        else T = TQXCompactText(Texts[j]);
        E = Expected[j];
    }
    for (std::size_t k = 0; k < Texts.size(); ++k) {
      ASSERT_EQ(Texts[k].View(), Expected[k]) << "step " << Step << ", text " << k;
      ASSERT_GE(Texts[k].Capacity(), Texts[k].size());
    }
  }
}

TEST(QXCompactText, CopiesShareALongTextUntilOneChanges) {
  const String Long = Letters(30, u'a');
  TQXCompactText A(Long);
  EXPECT_FALSE(A.IsShared());
  TQXCompactText B(A), C = A;
  EXPECT_TRUE(A.IsShared());
  EXPECT_EQ(B.View().data(), A.View().data());
  // Room to spare is not room to write into while another copy reads the block.
  B.Insert(3, u"XY", 100);
  EXPECT_EQ(A.View(), Long);
  EXPECT_EQ(B.View(), Long.substr(0, 3) + u"XY" + Long.substr(3));
  EXPECT_TRUE(A.IsShared());  // with C still
  C.Assign(u"short");
  EXPECT_FALSE(A.IsShared());
  EXPECT_EQ(A.View(), Long);
  // A short text lives inside the value: a copy is its own.
  TQXCompactText D(u"seven!!"), E(D);
  EXPECT_FALSE(D.IsShared());
  EXPECT_NE(E.View().data(), D.View().data());
}

// The room of a block is kept in the value beside the size: past 16 bits too.
TEST(QXCompactText, RoomPastSixteenBitsIsUsedInPlace) {
  TQXCompactText T(u"<");
  T.Insert(1, Letters(70000, u'a'), 90000);
  const Char* Block = T.View().data();
  EXPECT_GE(T.Capacity(), 90000u);
  String Expected = u"<" + Letters(70000, u'a');
  for (int i = 0; i < 1900; ++i) {
    T.Insert(T.size(), u"0123456789", 0);
    Expected += u"0123456789";
  }
  EXPECT_EQ(T.View().data(), Block);
  EXPECT_EQ(T.View(), Expected);
  T.Insert(1, Letters(20000, u'A'), 0);  // past the room: a block of just that size
  EXPECT_NE(T.View().data(), Block);
  EXPECT_EQ(T.View(), Expected.insert(1, Letters(20000, u'A')));
  EXPECT_LE(T.Capacity(), T.size() + 8);
}

// Texts of every block size across the slab classes and past them into malloc's, side by
// side, each filled in place up to its whole room: a room larger than its block would write
// into a neighbour's.
TEST(QXCompactText, EveryBlockSizeIsFilledToItsRoomWithoutTouchingOthers) {
  std::vector<TQXCompactText> Texts;
  std::vector<String> Expected;
  for (int Round = 0; Round < 3; ++Round)
    for (std::size_t N = TQXCompactText::InlineUnits + 1; N <= TQXCompactText::SlabBlockBytes / 2 + 8; ++N) {
      Texts.emplace_back(Letters(N, static_cast<char16_t>(u'a' + Round)));
      Expected.push_back(Letters(N, static_cast<char16_t>(u'a' + Round)));
    }
  for (std::size_t i = 0; i < Texts.size(); ++i) {
    const Char* Block = Texts[i].View().data();
    const String Fill(Texts[i].Capacity() - Texts[i].size(), static_cast<char16_t>(u'0' + i % 10));
    Texts[i].Insert(Texts[i].size(), Fill, 0);
    Expected[i] += Fill;
    EXPECT_EQ(Texts[i].View().data(), Block) << "text " << i;
    EXPECT_LE(Texts[i].Capacity(), Texts[i].size());
  }
  for (std::size_t i = 0; i < Texts.size(); ++i) ASSERT_EQ(Texts[i].View(), Expected[i]) << "text " << i;
}

TEST(QXCompactText, ClonedTextItemSharesTheTemplateTextAndLeavesItWhenFilled) {
  TQXTextItemInfo Template(2, u"Dear {Customer:Name}, thank you");
  auto Clone = Template.Clone();
  auto* T = Clone->AsText();
  ASSERT_TRUE(T);
  EXPECT_TRUE(Template.SharesText());
  EXPECT_EQ(Clone->GetText().data(), Template.GetText().data());
  T->SetText(String());
  T->InsertText(1, u"Dear Ann, thank you");
  EXPECT_EQ(Template.GetText(), u"Dear {Customer:Name}, thank you");
  EXPECT_EQ(Clone->GetText(), u"Dear Ann, thank you");
  EXPECT_FALSE(Template.SharesText());
  EXPECT_EQ(Clone->StyleNo, 2);
}

// Copies of one block made, changed and freed in several threads at once: every copy reads
// right, and the block is the original's alone at the end (the count came back exactly).
TEST(QXCompactTextThread, CopiesOfOneBlockComeAndGoInManyThreads) {
  const String Long = Letters(100, u'a');
  const TQXCompactText Original(Long);
  std::vector<std::thread> Threads;
  std::vector<int> Wrong(4);
  for (int t = 0; t < 4; ++t)
    Threads.emplace_back([&, t] {
      std::vector<TQXCompactText> Copies;
      for (int i = 0; i < 20000; ++i) {
        Copies.push_back(Original);
        if (i % 7 == 0) Copies.back().Insert(50, u"!", 200);
        if (i % 3 == 0) Copies.erase(Copies.begin() + (i / 3) % static_cast<int>(Copies.size()));
        if (Copies.size() > 64) Copies.clear();
      }
      for (const TQXCompactText& C : Copies)
        if (C.View() != Long && C.View() != Long.substr(0, 50) + u"!" + Long.substr(50)) ++Wrong[static_cast<std::size_t>(t)];
    });
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Wrong, std::vector<int>(4, 0));
  EXPECT_EQ(Original.View(), Long);
  EXPECT_FALSE(Original.IsShared());
}

}  // namespace
}  // namespace qx
