// The SCORES.DAT reader on arbitrary bytes: it either loads ten values or
// fails with one of its own messages, and what it loaded saves and loads
// again to the same console numbers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console/file_store.h"
#include "platform/console/number_format.h"
#include "scores/best_times.h"

namespace {

// One file held in memory. Paths are ignored, so loading and saving meet in the same bytes
// whatever name they use.
class BytesStore : public sq::FileStore {
 public:
  std::string bytes;
  std::unique_ptr<sq::FileReader> openForReading(const std::string&) override {
    struct Reader : sq::FileReader {
      std::string b;
      std::size_t at = 0;
      std::size_t read(char* out, std::size_t n) override {
        // at never passes b.size(), so the subtraction cannot wrap; at the end n becomes 0.
        n = std::min(n, b.size() - at);
        std::memcpy(out, b.data() + at, n);
        at += n;
        return n;
      }
    };
    auto r = std::make_unique<Reader>();
    // The reader gets its own copy, so a later commit does not change what it is reading.
    r->b = bytes;
    return r;
  }
  std::unique_ptr<sq::FileWriter> openForWriting(const std::string&) override {
    struct Writer : sq::FileWriter {
      std::string& target;
      std::string pending;
      explicit Writer(std::string& t) : target(t) {}
      void write(std::string_view b) override { pending += b; }
      // Text reaches the store only here; a writer dropped before commit leaves the old bytes in
      // place.
      void commit() override { target = pending; }
    };
    return std::make_unique<Writer>(bytes);
  }
  std::unique_ptr<sq::FileLock> lock(const std::string&, const sq::LockWait&) override { return std::make_unique<sq::FileLock>(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BytesStore store;
  store.bytes.assign(reinterpret_cast<const char*>(data), size);
  sq::BestTimesState state(store);
  try {
    sq::loadBestTimes(state);
  } catch (const sq::Failure& f) {
    // Any other message ends the run, and an exception of another type would escape this handler.
    if (f.message != "Input past end of file" && f.message != "Overflow") std::abort();
    return 0;
  }
  const sq::BestTimes loaded = state.table;
  sq::saveBestTimes(state);
  sq::BestTimesState again(store);
  sq::loadBestTimes(again);
  // The times are compared as printed text, so a difference too small to show in the console's
  // digits passes.
  for (std::size_t k = 0; k < loaded.size(); ++k)
    if (sq::formatNumber(again.table[k]) != sq::formatNumber(loaded[k])) std::abort();
  return 0;
}
