// Edit masks: FormatMaskText and the parsing of mask sections.
#include "Rtl/MaskUtils.h"

#include <algorithm>
#include <vector>

#include "Rtl/FormatSettings.h"

namespace qx {

namespace {

enum class TCase : unsigned char { None, Upper, Lower };

// One position of a parsed mask: a literal character or an input position.
struct TMaskElem {
  bool Slot;
  Char Ch;     // the literal (for a literal)
  TCase Case;  // case conversion (for an input position)
};

struct TMask {
  std::vector<TMaskElem> Elems;
  bool Reverse = false;
  bool SaveLiterals = true;
  Char Blank = u'_';
};

bool IsSlotChar(Char c) {
  switch (c) {
    case u'L': case u'l': case u'A': case u'a': case u'C': case u'c':
    case u'0': case u'9': case u'#':
      return true;
    default:
      return false;
  }
}

TMask ParseMask(StringView m, const TFormatSettings& fs) {
  TMask mask;
  TCase mode = TCase::None;
  std::size_t i = 0;
  for (; i < m.size(); ++i) {
    Char c = m[i];
    if (c == u';') break;
    if (c == u'\\') {
      if (i + 1 < m.size()) mask.Elems.push_back({false, m[++i], TCase::None});
    } else if (c == u'!') {
      mask.Reverse = true;
    } else if (c == u'>') {
      mode = TCase::Upper;
    } else if (c == u'<') {
      if (i + 1 < m.size() && m[i + 1] == u'>') {
        mode = TCase::None;
        ++i;
      } else {
        mode = TCase::Lower;
      }
    } else if (IsSlotChar(c)) {
      mask.Elems.push_back({true, c, mode});
    } else if (c == u':') {
      mask.Elems.push_back({false, fs.TimeSeparator, TCase::None});
    } else if (c == u'/') {
      mask.Elems.push_back({false, fs.DateSeparator, TCase::None});
    } else if (c == u'_') {
      mask.Elems.push_back({false, u' ', TCase::None});
    } else {
      mask.Elems.push_back({false, c, TCase::None});
    }
  }
  if (i < m.size()) {  // ";save[;blank]"
    std::size_t save = i + 1;
    if (save < m.size() && m[save] != u';') mask.SaveLiterals = m[save] != u'0';
    std::size_t second = m.find(u';', save);
    if (second != StringView::npos && second + 1 < m.size()) mask.Blank = m[second + 1];
  }
  return mask;
}

void PutCased(String& out, Char c, TCase mode) {
  if (mode == TCase::None) {
    out.push_back(c);
    return;
  }
  const Char one[1] = {c};
  out += mode == TCase::Upper ? AnsiUpperCase(StringView(one, 1)) : AnsiLowerCase(StringView(one, 1));
}

// The text holds input characters only: they fill the input positions in turn, from the
// left or (reverse) from the right. Characters beyond the positions are kept.
String LayOutInput(const TMask& mask, StringView value) {
  String out;
  out.reserve(mask.Elems.size() + value.size());
  if (!mask.Reverse) {
    std::size_t vi = 0;
    for (const TMaskElem& e : mask.Elems) {
      if (!e.Slot) out.push_back(e.Ch);
      else if (vi < value.size()) PutCased(out, value[vi++], e.Case);
      else out.push_back(mask.Blank);
    }
    out.append(value.substr(vi));
    return out;
  }
  // Reverse: build from the right end, then turn around.
  std::size_t vi = value.size();
  for (auto it = mask.Elems.rbegin(); it != mask.Elems.rend(); ++it) {
    if (!it->Slot) {
      out.push_back(it->Ch);
    } else if (vi > 0) {
      String one;
      PutCased(one, value[--vi], it->Case);
      out.append(one.rbegin(), one.rend());
    } else {
      out.push_back(mask.Blank);
    }
  }
  for (std::size_t k = vi; k > 0; --k) out.push_back(value[k - 1]);
  std::reverse(out.begin(), out.end());
  return out;
}

// The text holds the literals too: each run of input positions takes the text up to the
// next literal, padded with blanks (on the left under reverse).
String LayOutSaved(const TMask& mask, StringView value) {
  String out;
  out.reserve(mask.Elems.size() + value.size());
  std::size_t vi = 0;
  const auto& el = mask.Elems;
  for (std::size_t k = 0; k < el.size();) {
    if (!el[k].Slot) {
      out.push_back(el[k].Ch);
      if (vi < value.size() && value[vi] == el[k].Ch) ++vi;
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < el.size() && el[end].Slot) ++end;
    const std::size_t slots = end - k;
    std::size_t stop = value.size();
    if (end < el.size()) stop = std::min(value.find(el[end].Ch, vi), value.size());
    StringView field = value.substr(vi, stop - vi);
    vi = stop;
    const std::size_t pad = field.size() < slots ? slots - field.size() : 0;
    std::size_t slot = k;
    if (mask.Reverse) {
      for (std::size_t p = 0; p < pad; ++p) out.push_back(mask.Blank);
      slot += pad;
    }
    for (Char c : field) {
      PutCased(out, c, el[std::min(slot, end - 1)].Case);
      ++slot;
    }
    if (!mask.Reverse)
      for (std::size_t p = 0; p < pad; ++p) out.push_back(mask.Blank);
    k = end;
  }
  out.append(value.substr(vi));
  return out;
}

}  // namespace

String FormatMaskText(StringView EditMask, StringView Value) {
  return FormatMaskText(EditMask, Value, FormatSettings());
}

String FormatMaskText(StringView EditMask, StringView Value, const TFormatSettings& Settings) {
  if (EditMask.empty()) return String(Value);
  const TMask mask = ParseMask(EditMask, Settings);
  return mask.SaveLiterals ? LayOutSaved(mask, Value) : LayOutInput(mask, Value);
}

}  // namespace qx
