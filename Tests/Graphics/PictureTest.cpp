/*
 * Feeds hand-built and encoded picture bytes through the detection, loading, decoding, saving and
 * copying code and checks what comes out. The small byte builders assemble headers that are just
 * long enough to carry a size, so many inputs load although they hold no pixels. HeaderCases
 * serves two tests: one expects each entry to be recognised and sized, the other expects its TIFF,
 * metafile and icon entries to load and then fail in Decode. Failures surface in two ways, as a
 * false or null result with a reason text, or as EInvalidGraphic from the load methods.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Graphics/Colors.h"
#include "Graphics/Picture.h"
#include "Support/PictureSamples.h"

namespace qx {
namespace {

using test::TBytes;

// Low byte first: 300 is 0x012C and becomes 2C 01. The explicit casts cut off the higher bits,
// which brace initialisation would otherwise reject as narrowing.
TBytes Le16(int V) { return {std::uint8_t(V), std::uint8_t(V >> 8)}; }
// Takes 64 bits so that both unsigned values such as 0xFFFFFFF0 and negative ones fit the
// parameter; -7 becomes F9 FF FF FF.
TBytes Le32(std::int64_t V) { return {std::uint8_t(V), std::uint8_t(V >> 8), std::uint8_t(V >> 16), std::uint8_t(V >> 24)}; }
TBytes Cat(std::initializer_list<TBytes> Parts) {
  TBytes Out;
  for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}
// The parentheses matter: TBytes{N, 0} would mean a list of two bytes, not N zeros.
TBytes Zeros(std::size_t N) { return TBytes(N, 0); }

// Writing leaves the position at the end, so the stream is rewound for the reader. Empty input
// skips the write and gives an empty stream.
TMemoryStream StreamOf(const TBytes& Bytes) {
  TMemoryStream S;
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), std::int64_t(Bytes.size()));
  S.SetPosition(0);
  return S;
}

struct HeaderCase {
  const char* Name;
  TBytes Bytes;
  TQXGraphicKind Kind;
  int Width, Height;
};

// A few header bytes per kind; every reader must find the size where the format puts it.
std::vector<HeaderCase> HeaderCases() {
  const TBytes PngSig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Zeros(12) after "BM" fills the 14-byte file header, so the next value is the info header's
  // size, which selects the field layout. A negative height marks a top-down bitmap, so -7 must
  // read as 7. In the big-endian TIFF a 16-bit value fills the first half of its four-byte field,
  // hence 0, 9, 0, 0 for 9. The placeable metafile spans 1440 x 720 units at 1440 per inch, which
  // is 96 x 48 at 96 dpi.
  return {
      {"BitmapInfoHeader", Cat({{'B', 'M'}, Zeros(12), Le32(40), Le32(640), Le32(480)}), gkBitmap, 640, 480},
      {"BitmapTopDown", Cat({{'B', 'M'}, Zeros(12), Le32(124), Le32(3), Le32(-7)}), gkBitmap, 3, 7},
      {"BitmapCoreHeader", Cat({{'B', 'M'}, Zeros(12), Le32(12), Le16(33), Le16(44)}), gkBitmap, 33, 44},
      {"Gif87", Cat({{'G', 'I', 'F', '8', '7', 'a'}, Le16(300), Le16(2)}), gkGif, 300, 2},
      {"Png", Cat({PngSig, {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 1, 0, 0, 0, 0, 0x01, 0x2C}}), gkPng, 65536, 300},
      // APP0 segment, fill bytes, then a progressive frame header (height 0x0102, width 0x0304).
      {"JpegAfterApp0", Cat({{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F'}, {0xFF, 0xFF, 0xC2, 0, 11, 8, 1, 2, 3, 4}}),
       gkJpeg, 0x0304, 0x0102},
      {"TiffIntel", Cat({{'I', 'I', 42, 0}, Le32(8), Le16(2), Le16(256), Le16(3), Le32(1), Le32(123),
                         Le16(257), Le16(4), Le32(1), Le32(70000)}),
       gkTiff, 123, 70000},
      {"TiffMotorola", {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0, 0, 1, 0, 9, 0, 0,
                        1, 1, 0, 3, 0, 0, 0, 1, 0, 5, 0, 0},
       gkTiff, 9, 5},
      // Two images; the largest wins and a stored 0 means 256.
      {"Icon", Cat({{0, 0, 1, 0, 2, 0}, {16, 16}, Zeros(14), {0, 0}, Zeros(14)}), gkIcon, 256, 256},
      {"Cursor", Cat({{0, 0, 2, 0, 1, 0}, {32, 48}, Zeros(14)}), gkIcon, 32, 48},
      // Frame of 2540 x 1270 hundredths of a millimetre: one inch by half an inch.
      {"Emf", Cat({Le32(1), Le32(88), Zeros(16), Le32(0), Le32(0), Le32(2540), Le32(1270), {' ', 'E', 'M', 'F'}}),
       gkMetafile, 96, 48},
      {"PlaceableWmf", Cat({Le32(0x9AC6CDD7), Le16(0), Le16(0), Le16(0), Le16(1440), Le16(720), Le16(1440), Zeros(6)}),
       gkMetafile, 96, 48},
      {"BareWmf", Cat({Le16(1), Le16(9), Le16(0x0300), Zeros(12)}), gkMetafile, 0, 0},
  };
}

TEST(PictureDetection, HeaderBytesGiveKindAndSize) {
  for (const auto& C : HeaderCases()) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(DetectGraphicKind(C.Bytes.data(), C.Bytes.size()), C.Kind);
    TQXPictureInfo Info;
    String Reason;
    // Fatal, because the fields compared below mean nothing after a failed read.
    ASSERT_TRUE(ReadPictureInfo(C.Bytes.data(), C.Bytes.size(), Info, &Reason)) << StringToUtf8(Reason);
    EXPECT_EQ(Info.Kind, C.Kind);
    EXPECT_EQ(Info.Width, C.Width);
    EXPECT_EQ(Info.Height, C.Height);

    // The stream factory must reach the same kind and width as the direct readers did from the raw
    // bytes.
    auto S = StreamOf(C.Bytes);
    auto G = QXGraphicHandler().CreateGraphicFromStream(S);
    ASSERT_TRUE(G);
    EXPECT_EQ(G->GetKind(), C.Kind);
    EXPECT_EQ(G->GetWidth(), C.Width);
  }
}

TEST(PictureDetection, BadDataIsRefusedWithAReason) {
  const TBytes PngSig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Each entry breaks at a different depth. A JPEG segment length counts its own two bytes, so a
  // length of 0 would never move the scan forward. The truncated segment claims 0x1000 bytes and
  // has two of payload. The icon announces five entries but ends inside the first, and the last
  // metafile has 0 units per inch, which cannot be divided by.
  const struct {
    const char* Name;
    TBytes Bytes;
  } Cases[] = {
      {"Empty", {}},
      {"Text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"PngSignatureOnly", PngSig},
      {"PngWithoutHeaderChunk", Cat({PngSig, {0, 0, 0, 13, 'I', 'D', 'A', 'T'}, Zeros(8)})},
      {"JpegScanBeforeFrame", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2}},
      {"JpegTruncatedSegment", {0xFF, 0xD8, 0xFF, 0xE0, 0x10, 0x00, 1, 2}},
      {"JpegZeroLengthSegment", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0}},
      {"TiffDirectoryOutside", Cat({{'I', 'I', 42, 0}, Le32(0xFFFFFFF0)})},
      {"TiffWithoutSize", Cat({{'I', 'I', 42, 0}, Le32(8), Le16(0)})},
      {"IconTruncatedDirectory", {0, 0, 1, 0, 5, 0, 16, 16}},
      {"BitmapHugeSize", Cat({{'B', 'M'}, Zeros(12), Le32(40), Le32(0x7FFFFFFF), Le32(1)})},
      {"BitmapTruncated", {'B', 'M', 0, 0}},
      {"PlaceableWmfWithoutUnits", Cat({Le32(0x9AC6CDD7), Zeros(18)})},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQXPictureInfo Info;
    String Reason;
    EXPECT_FALSE(ReadPictureInfo(C.Bytes.data(), C.Bytes.size(), Info, &Reason));
    EXPECT_FALSE(Reason.empty());
    EXPECT_EQ(Info.Kind, gkUnknown);

    auto S = StreamOf(C.Bytes);
    String FactoryReason;
    // The factory reports bad data with null and the reader's own reason, whereas LoadFromBytes
    // below throws.
    EXPECT_EQ(QXGraphicHandler().CreateGraphicFromStream(S, &FactoryReason), nullptr);
    EXPECT_EQ(FactoryReason, Reason);
    TQXGraphicFM G;
    EXPECT_THROW(G.LoadFromBytes(C.Bytes), EInvalidGraphic);
  }
}

std::vector<std::uint32_t> Sample3x2() {
  // Pixels are 0xAARRGGBB. The half-transparent white exposes lost alpha, and also colours left
  // premultiplied, which would read 0x80808080.
  return {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF, 0xFF000000, 0x00000000};
}

TEST(PictureDecoding, LosslessKindsGiveBackTheirPixels) {
  const auto Pixels = Sample3x2();
  for (const TBytes& File : {test::EncodePng(3, 2, Pixels), test::EncodeBmp(3, 2, Pixels),
                             test::WrapInIcon(test::EncodePng(3, 2, Pixels), 3, 2)}) {
    TQXGraphicFM G;
    G.LoadFromBytes(File);
    EXPECT_EQ(G.GetWidth(), 3);
    EXPECT_EQ(G.GetHeight(), 2);
    TQXImagePixels Out;
    String Reason;
    ASSERT_TRUE(G.Decode(Out, &Reason)) << StringToUtf8(Reason);
    EXPECT_EQ(Out.Width, 3);
    EXPECT_EQ(Out.Height, 2);
    // Exact equality, alpha included, is fair here because none of these encodings loses data.
    EXPECT_EQ(Out.Pixels, Pixels);
  }
}

TEST(PictureDecoding, JpegAndGifDecode) {
  const std::vector<std::uint32_t> Blue(16 * 8, 0xFF2040C0);
  TQXGraphicFM Jpeg;
  Jpeg.LoadFromBytes(test::EncodeJpeg(16, 8, Blue));
  EXPECT_EQ(Jpeg.GetKind(), gkJpeg);
  EXPECT_EQ(Jpeg.GetWidth(), 16);
  EXPECT_EQ(Jpeg.GetHeight(), 8);
  TQXImagePixels Out;
  ASSERT_TRUE(Jpeg.Decode(Out));
  for (std::uint32_t P : Out.Pixels) {
    // JPEG is lossy, so a channel may drift by 4. Red 0x20 and blue 0xC0 lie far enough apart for
    // swapped channels to fail.
    EXPECT_NEAR(int(RedOf(P)), 0x20, 4);
    EXPECT_NEAR(int(BlueOf(P)), 0xC0, 4);
  }

  TQXGraphicFM Gif;
  Gif.LoadFromBytes(test::RedPixelGif());
  // Out still holds the 128 JPEG pixels, so this also shows that Decode replaces old content.
  ASSERT_TRUE(Gif.Decode(Out));
  EXPECT_EQ(Out.Pixels, std::vector<std::uint32_t>{0xFFFF0000});
}

TEST(PictureDecoding, UndecodedKindsAndOversizedPicturesFailCleanly) {
  const auto Cases = HeaderCases();
  TQXImagePixels Out;
  String Reason;
  for (const auto& C : Cases) {
    if (C.Kind != gkTiff && C.Kind != gkMetafile && C.Kind != gkIcon) continue;
    SCOPED_TRACE(C.Name);
    TQXGraphicFM G;
    G.LoadFromBytes(C.Bytes);
    EXPECT_FALSE(G.Decode(Out, &Reason));
    EXPECT_FALSE(Reason.empty());
    EXPECT_TRUE(Out.Pixels.empty());
  }
  // A header that claims 20000 x 20000 pixels is sized but never allocated for decoding.
  TQXGraphicFM Huge;
  // 20000 x 20000 is 400 million pixels, or 1.6 GB at four bytes each.
  Huge.LoadFromBytes(Cat({{'B', 'M'}, Zeros(12), Le32(40), Le32(20000), Le32(20000), Zeros(40)}));
  EXPECT_EQ(Huge.GetWidth(), 20000);
  EXPECT_FALSE(Huge.Decode(Out, &Reason));
  // A real header with a truncated body decodes to nothing rather than garbage.
  TBytes Cut = test::EncodePng(3, 2, Sample3x2());
  // Signature and header chunk take 8 + 25 = 33 bytes. The 7 left over cannot hold even the next
  // chunk's length and type, yet the size is intact and loading succeeds.
  Cut.resize(40);
  TQXGraphicFM Truncated;
  Truncated.LoadFromBytes(Cut);
  EXPECT_FALSE(Truncated.Decode(Out, &Reason));
  EXPECT_TRUE(Out.Pixels.empty());
  // A chunk that claims 2 GB more than the file holds is refused before the decoder would
  // grow its buffer to that length (the first chunk after the header is at byte 33).
  TBytes Lying = test::EncodePng(3, 2, Sample3x2());
  // Writes 7F FF FF FF, big-endian 2147483647. PNG permits that length, so it has to be compared
  // with the bytes really present.
  for (int K = 0; K < 4; ++K) Lying[33 + K] = K == 0 ? 0x7F : 0xFF;
  TQXGraphicFM Liar;
  Liar.LoadFromBytes(Lying);
  EXPECT_FALSE(Liar.Decode(Out, &Reason));
  EXPECT_TRUE(Out.Pixels.empty());
}

TEST(PictureGraphic, SavesTheBytesItLoadedFromTheStreamPosition) {
  const TBytes Png = test::EncodePng(3, 2, Sample3x2());
  TMemoryStream S;
  S.WriteBuffer("xyz", 3);
  S.WriteBuffer(Png.data(), std::int64_t(Png.size()));
  // Loading must start here, after "xyz", and the saved bytes must not contain that prefix.
  S.SetPosition(3);
  TQXGraphicFM G;
  G.LoadFromStream(S);
  EXPECT_EQ(G.GetKind(), gkPng);
  TMemoryStream Out;
  G.SaveToStream(Out);
  EXPECT_EQ(Out.Bytes(), Png);
}

TEST(PictureGraphic, KindBoundGraphicRefusesOtherKindsAndKeepsItsPicture) {
  auto G = QXGraphicHandler().CreateGraphicByType(gkPng);
  const TBytes Png = test::EncodePng(3, 2, Sample3x2());
  G->LoadFromBytes(Png);
  // Caught by hand because the message is checked too; an exception of another type would escape
  // and fail the test.
  try {
    G->LoadFromBytes(test::RedPixelGif());
    FAIL() << "a GIF was accepted by a PNG graphic";
  } catch (const EInvalidGraphic& E) {
    EXPECT_EQ(E.Message(), u"The data is a GIF picture, not a PNG picture");
  }
  // The refused load must not have disturbed the kind or bytes loaded before it.
  EXPECT_EQ(G->GetKind(), gkPng);
  EXPECT_EQ(G->GetBytes(), Png);
}

TEST(PictureGraphic, CloneIsIndependent) {
  TQXGraphicFM G(gkUnknown);
  G.LoadFromBytes(test::RedPixelGif());
  auto Copy = QXGraphicHandler().Clone(G);
  // Reloading and then clearing the original would show up in Copy if the two shared their data.
  G.LoadFromBytes(test::EncodePng(3, 2, Sample3x2()));
  EXPECT_EQ(Copy->GetKind(), gkGif);
  EXPECT_EQ(Copy->GetBytes(), test::RedPixelGif());
  G.Clear();
  EXPECT_TRUE(G.IsEmpty());
  EXPECT_EQ(Copy->GetWidth(), 1);

  TQXGraphicFM Assigned;
  Assigned.Assign(Copy.get());
  EXPECT_EQ(Assigned.GetKind(), gkGif);
  // A plain TPersistent holds no picture to copy, so Assign reports a conversion error.
  TPersistent Other;
  EXPECT_THROW(Assigned.Assign(&Other), EConvertError);
}

}  // namespace
}  // namespace qx
