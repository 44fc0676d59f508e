// Smallest use of an installed qxreport: fills a one-line template from a variable and
// prints the result ("Hello, World!").
#include <iostream>

#include "Generator/fmxQXReportGenerator.h"
#include "Quillon/Quillon.h"
#include "Rtl/StringList.h"

int main() {
  qx::TCustomQuillon editor;
  editor.LoadText(u"Hello, {%Name}!");
  qx::TQXReportGenerator generator;
  generator.GetVariables()->Add(u"Name=World");
  if (!generator.Execute(&editor, /*UseThread=*/false)) return 1;
  std::cout << qx::StringToUtf8(editor.GetAllText()) << '\n';
  return 0;
}
