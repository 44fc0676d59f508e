// Start-up and shut-down of the library. The package keeps an ordered table of units, each
// with an initialisation and a finalisation guarded by a counter; loading the library runs
// the initialisations in table order and unloading runs the finalisations in reverse. An
// application may also call QXReportInitialize / QXReportFinalize itself (both idempotent).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace qx {

/// One unit of the package: its name and its start-up and shut-down routines.
struct TQXPackageUnit {
  const char* Name;
  void (*Initialize)();
  void (*Finalize)();
};

/// Runs the units of a table with one counter per unit: Initialize calls each unit's
/// initialisation whose counter goes from 0 to 1, in order; Finalize calls the finalisation
/// of each unit whose counter goes back to 0, in reverse order. An initialisation that
/// raises stops the run: the units started before it are finalised again and the exception
/// goes on. A table may be empty.
class TQXPackageUnits {
 public:
  explicit TQXPackageUnits(std::span<const TQXPackageUnit> Units);
  /// Initialises every unit once; a second call does nothing. Not thread-safe by itself.
  void Initialize();
  /// Finalises the initialised units in reverse; a second call does nothing.
  void Finalize() noexcept;
  bool Initialized() const noexcept { return FInitialized; }
  /// Counter of the unit at Index (0 or 1).
  int Counter(std::size_t Index) const;

 private:
  std::span<const TQXPackageUnit> FUnits;
  std::vector<int> FCounters;
  bool FInitialized = false;
};

/// The package's own table, in dependency order. Every unit declares its pair of routines
/// in its header as `void QXInit_<Unit>(); void QXFinal_<Unit>();` and gets one line in the
/// table of fmxQXReportPackage.cpp (see docs/architecture.md).
std::span<const TQXPackageUnit> QXReportUnits();

}  // namespace qx

// C linkage so that a host that loads the shared library at run time can find them.
extern "C" {
/// Initialises every unit of the library once (it already ran when the library was loaded).
void QXReportInitialize();
/// Finalises every unit in reverse order; later calls do nothing until QXReportInitialize.
void QXReportFinalize();
/// True between initialisation and finalisation.
bool QXReportIsInitialized();
}
