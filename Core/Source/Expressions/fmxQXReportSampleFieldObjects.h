// fmxQXReportSampleFieldObjects: the five field objects registered at start-up under the type
// words "num2words", "length", "uppercase", "star" and "imageinfo": a number spelled in English
// words, the length or upper-case form of a text, a star picture with as many points as the
// value, and the size of a picture. They are part of the template language and show how a
// field object is written (fmxQXReportPlugins has the base).
#pragma once

#include <cstdint>

#include "Expressions/fmxQXReportPlugins.h"
#include "Graphics/Colors.h"

namespace qx {

/// The English words of N: "minus " for a negative N, groups of billions, millions and
/// thousands followed by ", ", "hundred", "and" before the last part below a hundred
/// (1234: "one thousand, two hundred and thirty four"); 0 gives "zero". Counts of 10^12 and
/// more put a larger count before "billion". Every 64-bit value, the minimum included.
String NumberToEnglishWords(std::int64_t N);

/// "num2words": integers as NumberToEnglishWords; floats as the words of the integer part and,
/// when the hundredths (rounded to even) are not 0, " point " and their words (" point zero "
/// below 10): 2.5 "two point fifty", 2.05 "two point zero five". Hundredths that round to 100
/// carry into the integer part (3.999 is "four"). Floats that are not finite or whose
/// magnitude is 2^63 or more give False.
class TQXReportNumberToWordsFieldObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String& FieldTypeStr, TQXReportFieldType InputFieldType,
                                  bool AllowBlobs) override;
  bool GetValue(const String& FieldTypeStr, String& FormatStr, Variant& Value, std::unique_ptr<TStream>& Stream,
                int& StyleNo, void*& CustomData, bool AllowBlobs) override;
};

/// "length": the length of a text in UTF-16 code units (null: 0), as a 32-bit integer.
class TQXReportTextLengthFieldObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String& FieldTypeStr, TQXReportFieldType InputFieldType,
                                  bool AllowBlobs) override;
  bool GetValue(const String& FieldTypeStr, String& FormatStr, Variant& Value, std::unique_ptr<TStream>& Stream,
                int& StyleNo, void*& CustomData, bool AllowBlobs) override;
};

/// "uppercase": the text in upper case (simple per-code-point mapping).
class TQXReportUpperCaseFieldObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String& FieldTypeStr, TQXReportFieldType InputFieldType,
                                  bool AllowBlobs) override;
  bool GetValue(const String& FieldTypeStr, String& FormatStr, Variant& Value, std::unique_ptr<TStream>& Stream,
                int& StyleNo, void*& CustomData, bool AllowBlobs) override;
};

/// The options of a star picture, read from the field's format text.
enum TQXReportStartPropertyId {
  qxrspiSize = 0,
  qxrspiMiddlePercent,
  qxrspiRotationAngle,
  qxrspiColor,
  qxrspiLineColor,
  qxrspiGradient,
};

struct TQXReportStarOptions {
  int Size = 32;             // pixels, 1 .. QXReportMaxStarSize
  int MiddlePercent = 50;    // inner radius in percent of the outer, 1..99
  int RotationAngle = 0;     // degrees
  TAlphaColor Color = 0xFFF8CF39;
  TAlphaColor LineColor = 0;  // 0: derived from Color
  bool Gradient = false;
};

/// Largest side of a star picture.
constexpr int QXReportMaxStarSize = 4096;

/// Reads "word=value" items (lower-cased; size, middlepercent, rotation, color, linecolor,
/// gradient) into Options, which start at their defaults; the last value given wins. A size
/// outside 1..QXReportMaxStarSize, a middle percentage outside 1..99 or a bad colour stop with
/// False; an item without "=", an unknown word or a value that is no integer give False but
/// the other items are still read.
bool ParseStarOptions(const String& Format, TQXReportStarOptions& Options);

/// "star": with pictures allowed (field kind qxrftPng), a transparent Size x Size PNG with a star of as many points
/// as the value (at most 50; 2 or fewer draw nothing) in Color (a vertical gradient from
/// a lighter Color with Gradient), outlined in LineColor; the format text is used up by the
/// options. Without pictures the integer passes unchanged. False for bad options. The options
/// are read per call, so generations in several threads never share them.
class TQXReportStarFieldObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String& FieldTypeStr, TQXReportFieldType InputFieldType,
                                  bool AllowBlobs) override;
  bool GetValue(const String& FieldTypeStr, String& FormatStr, Variant& Value, std::unique_ptr<TStream>& Stream,
                int& StyleNo, void*& CustomData, bool AllowBlobs) override;
};

/// "imageinfo": "[Image W×H]" for the picture in the field's data, "[Not an image]" for data
/// that holds none; False without data.
class TQXReportImageInfoFieldObject : public TQXReportCustomFieldObject {
 public:
  TQXReportFieldType GetFieldType(const String& FieldTypeStr, TQXReportFieldType InputFieldType,
                                  bool AllowBlobs) override;
  bool GetValue(const String& FieldTypeStr, String& FormatStr, Variant& Value, std::unique_ptr<TStream>& Stream,
                int& StyleNo, void*& CustomData, bool AllowBlobs) override;
};

/// Start-up: creates the five objects and registers them with the plug-in manager; shut-down
/// unregisters and frees them.
void QXInit_fmxQXReportSampleFieldObjects();
void QXFinal_fmxQXReportSampleFieldObjects();

}  // namespace qx
