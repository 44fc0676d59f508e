// The package: the table of units in dependency order and the library's only dynamic
// initialiser, which initialises them when the library is loaded and finalises them in
// reverse when it is unloaded.
#include "fmxQXReportPackage.h"

#include <mutex>

#include "Data/fmxQXReportBindSourceDataProvider.h"
#include "Data/fmxQXReportDateTimeQueryProcessor.h"
#include "Expressions/fmxQXReportCharCodeCalculator.h"
#include "Expressions/fmxQXReportMedianCalculator.h"
#include "Expressions/fmxQXReportSampleFieldObjects.h"
#include "Expressions/fmxQXReportSpellNumber.h"
#include "Generator/fmxQXReportGenerator.h"
#include "Generator/fmxQXReportDocObject.h"
#include "Generator/fmxQXReportTable.h"
#include "Localization/fmxQXReportLanguages.h"
#include "Localization/fmxQXReportLocalize.h"
#include "Visualizers/fmxQXReportShapeComponent.h"
#include "Visualizers/fmxQXReportShapeItem.h"
#include "Visualizers/fmxQXReportValueVisualizer.h"
#include "Rtl/Exceptions.h"
#include "Rtl/Threads.h"

#define QX_UNIT(Unit) {#Unit, &QXInit_##Unit, &QXFinal_##Unit}
#define QX_LANGUAGE_UNIT(Unit) QX_UNIT(Unit),

namespace qx {

namespace {

// One line per unit, in dependency order; each unit declares QXInit_<Unit> and
// QXFinal_<Unit> in its header.
constexpr TQXPackageUnit kUnits[] = {
    QX_UNIT(RtlThreads),
    QX_UNIT(fmxQXReportCharCodeCalculator),
    QX_UNIT(fmxQXReportMedianCalculator),
    QX_UNIT(fmxQXReportSampleFieldObjects),
    QX_UNIT(fmxQXReportSpellNumber),
    QX_UNIT(fmxQXReportDateTimeQueryProcessor),
    QX_UNIT(fmxQXReportBindSourceDataProvider),
    QX_UNIT(fmxQXReportGenerator),
    QX_UNIT(fmxQXReportDocObject),
    QX_UNIT(fmxQXReportTable),
    QX_UNIT(fmxQXReportValueVisualizer),
    QX_UNIT(fmxQXReportShapeComponent),
    QX_UNIT(fmxQXReportShapeItem),
    QX_UNIT(fmxQXReportLocalize),
    // The languages register in this order, which gives their registry indexes.
    QX_LANGUAGE_UNITS(QX_LANGUAGE_UNIT)
};

std::mutex& PackageLock() {
  static std::mutex& lock = *new std::mutex;
  return lock;
}

TQXPackageUnits& Package() {
  static TQXPackageUnits& package = *new TQXPackageUnits(QXReportUnits());
  return package;
}

// Loading the library initialises the package; unloading it finalises.
struct PackageLoader {
  PackageLoader() {
    try {
      QXReportInitialize();
    } catch (...) {
      // Left uninitialised: an explicit QXReportInitialize raises the error again.
    }
  }
  ~PackageLoader() { QXReportFinalize(); }
};
PackageLoader loader;

}  // namespace

std::span<const TQXPackageUnit> QXReportUnits() { return kUnits; }

TQXPackageUnits::TQXPackageUnits(std::span<const TQXPackageUnit> Units)
    : FUnits(Units), FCounters(Units.size(), 0) {}

void TQXPackageUnits::Initialize() {
  if (FInitialized) return;
  std::size_t i = 0;
  try {
    for (; i < FUnits.size(); ++i) {
      if (FCounters[i]++ == 0 && FUnits[i].Initialize) FUnits[i].Initialize();
    }
  } catch (...) {
    // The failed unit did not start; undo the ones before it, last first.
    FCounters[i] = 0;
    while (i-- > 0)
      if (--FCounters[i] == 0 && FUnits[i].Finalize) {
        try {
          FUnits[i].Finalize();
        } catch (...) {
        }
      }
    throw;
  }
  FInitialized = true;
}

void TQXPackageUnits::Finalize() noexcept {
  if (!FInitialized) return;
  FInitialized = false;
  for (std::size_t i = FUnits.size(); i-- > 0;) {
    if (FCounters[i] > 0 && --FCounters[i] == 0 && FUnits[i].Finalize) {
      try {
        FUnits[i].Finalize();
      } catch (...) {
        // A unit that fails to shut down must not stop the others.
      }
    }
  }
}

int TQXPackageUnits::Counter(std::size_t Index) const {
  if (Index >= FCounters.size()) throw EListError(u"List index out of bounds");
  return FCounters[Index];
}

}  // namespace qx

extern "C" void QXReportInitialize() {
  std::lock_guard<std::mutex> lock(qx::PackageLock());
  qx::Package().Initialize();
}

extern "C" void QXReportFinalize() {
  qx::WaitForRunningThreads();  // no unit goes away under a running worker
  std::lock_guard<std::mutex> lock(qx::PackageLock());
  qx::Package().Finalize();
}

extern "C" bool QXReportIsInitialized() {
  std::lock_guard<std::mutex> lock(qx::PackageLock());
  return qx::Package().Initialized();
}
