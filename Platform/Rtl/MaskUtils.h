// Edit masks of the run-time layer: laying a text out by a mask such as "!(999) 000-0000;0;_".
// A mask has up to three fields separated by ';': the mask itself, whether the text
// already holds the mask's literals ("0": no, anything else or absent: yes) and the blank
// character for missing input (default '_'). Rules are written down in docs/formatting.md.
#pragma once

#include "Rtl/FormatSettings.h"
#include "Rtl/Strings.h"

namespace qx {

/// Lays Value out by EditMask: literals ('\'-escaped characters, ':', '/', '_' and every
/// non-mask character) are placed, input positions (L l A a C c 0 9 #) take the characters
/// of Value in turn (blanks when it runs out; right-aligned under '!'), '>' and '<' switch
/// the case of what follows ("<>" switches it off). When the mask says that literals are
/// saved, Value's own literals are matched and short fields padded with blanks. Characters
/// are not validated, and none of Value is dropped. An empty mask returns Value.
/// ':' and '/' stand for the settings' time and date separators.
String FormatMaskText(StringView EditMask, StringView Value);
String FormatMaskText(StringView EditMask, StringView Value, const TFormatSettings& Settings);

}  // namespace qx
