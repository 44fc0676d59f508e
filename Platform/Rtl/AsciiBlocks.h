// Eight UTF-16 code units tested at once: the writers copy long runs of plain ASCII in
// blocks and go unit by unit only where a block holds something else.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qx {

#if defined(__SSE2__)
/// Lanes of 0xFFFF where the unit of Units is printable ASCII (0x20..0x7E) other than Specials.
template <char16_t... Specials>
inline __m128i PrintableAsciiLanes(__m128i Units) {
  // Units - 0x20 as signed lanes lies in 0..0x5E just for 0x20..0x7E.
  const __m128i T = _mm_sub_epi16(Units, _mm_set1_epi16(0x20));
  __m128i Ok = _mm_and_si128(_mm_cmpgt_epi16(T, _mm_set1_epi16(-1)), _mm_cmplt_epi16(T, _mm_set1_epi16(0x7F - 0x20)));
  ((Ok = _mm_andnot_si128(_mm_cmpeq_epi16(Units, _mm_set1_epi16(static_cast<short>(Specials))), Ok)), ...);
  return Ok;
}

/// The eight units are all printable ASCII other than Specials.
template <char16_t... Specials>
inline bool AllPrintableAscii(__m128i Units) {
  return _mm_movemask_epi8(PrintableAsciiLanes<Specials...>(Units)) == 0xFFFF;
}

inline __m128i LoadEightUnits(const char16_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); }
#endif

}  // namespace qx
