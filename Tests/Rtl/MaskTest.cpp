// Edit masks: FormatMaskText with and without saved literals, blanks, case and reversal.
#include <gtest/gtest.h>

#include "Rtl/MaskUtils.h"

using namespace qx;

TEST(FormatMaskText, LaysTextOutByTheMask) {
  struct Case { const char16_t* mask; const char16_t* value; const char16_t* text; };
  const Case cases[] = {
      // Literals not in the text: input fills the positions in turn.
      {u"(999) 000-0000;0;_", u"5551234567", u"(555) 123-4567"},
      {u"(999) 000-0000;0;_", u"555123", u"(555) 123-____"},
      {u"(999) 000-0000;0;*", u"555", u"(555) ***-****"},
      {u"!(999) 000-0000;0;_", u"1234567", u"(___) 123-4567"},
      {u"00:00;0;_", u"1230", u"12:30"},
      {u"00/00/0000;0; ", u"05032024", u"05/03/2024"},
      {u"99_99;0;_", u"1234", u"12 34"},
      {u"\\A\\9-00;0;_", u"42", u"A9-42"},
      {u">LL<ll;0;_", u"abCD", u"ABcd"},
      {u">L<>L;0;_", u"ab", u"Ab"},
      {u"000;0;_", u"12345", u"12345"},  // nothing of the text is dropped
      // Literals in the text (second field not '0', or absent): fields are padded.
      {u"(999) 000-0000;1;_", u"(555) 123-4567", u"(555) 123-4567"},
      {u"(999) 000-0000;1;_", u"(555) 12-4567", u"(555) 12_-4567"},
      {u"!(999) 000-0000;1;_", u"(55) 12-4567", u"(_55) _12-4567"},
      {u"99/99/9999", u"1/2/2020", u"1_/2_/2020"},
      {u">aaa;1;_", u"xyz", u"XYZ"},
      // Degenerate masks.
      {u"", u"as is", u"as is"},
      {u";0;_", u"abc", u"abc"},
      {u"\\", u"x", u"x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatMaskText(c.mask, c.value), c.text) << StringToUtf8(c.mask) << " / " << StringToUtf8(c.value);
}

TEST(FormatMaskText, SeparatorsComeFromTheSettings) {
  TFormatSettings fs;
  fs.DateSeparator = u'.';
  fs.TimeSeparator = u'h';
  EXPECT_EQ(FormatMaskText(u"00/00 00:00;0;_", u"05031230", fs), u"05.03 12h30");
}
