// Loaders of the acyclic-configuration table.

#include "cubical/acyclic_configs.h"

#include <bzlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

namespace {

// Allocated once and never freed: the table lives until the process ends.
std::atomic<unsigned char*> tableBytes{nullptr};
// Two flags keep the steps apart: a plain loadAcyclicConfigs call must not use up the one chance
// to look at the table file.
std::once_flag tableUnpacked;
std::once_flag tableFileLoaded;

}  // namespace

std::unique_ptr<unsigned char[]> unpackAcyclicConfigs(const unsigned char* stream, std::uint32_t length) {
  std::unique_ptr<unsigned char[]> table(new unsigned char[AcyclicConfigTable::byteCount]);
  unsigned int unpacked = AcyclicConfigTable::byteCount;
  // bzlib takes non-const pointers but does not write the source.
  const int status = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(table.get()), &unpacked,
                                                const_cast<char*>(reinterpret_cast<const char*>(stream)), length,
                                                0, 0);
  // Short of memory the stream is not at fault: the failure is that of any allocation.
  if (status == BZ_MEM_ERROR) throw std::bad_alloc();
  if (status != BZ_OK) {
    throw std::runtime_error("Failed to unpack the acyclic-configuration table: bzip2 status " +
                             std::to_string(status));
  }
  if (unpacked != AcyclicConfigTable::byteCount) {
    throw std::runtime_error("Failed to unpack the acyclic-configuration table: " + std::to_string(unpacked) +
                             " of " + std::to_string(AcyclicConfigTable::byteCount) + " bytes");
  }
  return table;
}

void loadAcyclicConfigs() {
  // A call that throws leaves the flag unset, so the next call tries again.
  std::call_once(tableUnpacked, [] {
    // Ownership is given up only after unpacking succeeded. The release store pairs with the
    // acquire load in acyclicConfigBytes, so a thread that sees the pointer also sees the unpacked
    // bytes.
    tableBytes.store(unpackAcyclicConfigs(builtInAcyclicConfigsStream, builtInAcyclicConfigsStreamLength).release(),
                     std::memory_order_release);
  });
}

const unsigned char* acyclicConfigBytes() { return tableBytes.load(std::memory_order_acquire); }

void replaceMarkedAcyclicConfigs(unsigned char* table, const char* fileName) {
  // sizeof counts the closing 0 byte, so 23 bytes must match before the table is touched.
  if (std::memcmp(table, AcyclicConfigTable::marker, sizeof AcyclicConfigTable::marker) != 0) return;
  std::ifstream file(fileName, std::ios::binary);
  if (!file) {
    std::cout << "Failed to read " << fileName << ".\nMake sure the " << fileName
              << " file is present in the current directory\n";
    std::exit(1);
  }
  file.read(reinterpret_cast<char*>(table), AcyclicConfigTable::byteCount);
}

void loadAcyclicConfigsFile() {
  // The table must exist before its marker can be compared. If unpacking throws, tableFileLoaded
  // stays unset and a later call still performs the file step.
  loadAcyclicConfigs();
  std::call_once(tableFileLoaded,
                 [] { replaceMarkedAcyclicConfigs(tableBytes.load(std::memory_order_acquire), AcyclicConfigTable::fileName); });
}
