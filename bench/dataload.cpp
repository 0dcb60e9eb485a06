// Loads the five course data files through the app's own loader and compares it with the
// honest floor: libdeflate inflating into a buffer of the known size plus the faster of two
// good Base64 decoders (OpenSSL's and the app's), of the same bytes, in the same run. Runs
// on the course `grammar-server synth` makes and on the sample course, and measures the
// peak memory of a load in a fresh process against that of an empty course.
//
//   bench_dataload [--runs N]
#include <libdeflate.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/DataFiles.h"
#include "core/Global.h"
#include "core/TestSupport.h"
#include "core/common/Codec.h"
#include "Measure.h"

namespace fs = std::filesystem;

namespace {

using namespace bench;

// The five files in load order (lesson and book at the version check, then the sign-in three).
constexpr DataFiles::Kind kOrder[] = {DataFiles::Kind::Lesson, DataFiles::Kind::Book, DataFiles::Kind::Question,
                                      DataFiles::Kind::Point, DataFiles::Kind::Link};

struct Course {
  std::string name;
  fs::path dir;
  std::vector<std::string> files;  // file text, in kOrder
  std::vector<std::size_t> decoded;
  std::size_t DecodedTotal() const {
    std::size_t n = 0;
    for (auto d : decoded) n += d;
    return n;
  }
};

Course ReadCourse(const std::string& name, const fs::path& dir) {
  Course c{name, dir, {}, {}};
  for (auto kind : kOrder) {
    c.files.push_back(ReadFile(dir / DataFiles::Info(kind).name));
    auto text = common::DecodeDataFile(c.files.back());
    c.decoded.push_back(text ? text->size() : 0);
  }
  return c;
}

// The app's whole load: every file decoded and parsed into the Global lists.
int LoadAll(const Course& c) {
  int records = 0;
  for (std::size_t i = 0; i < c.files.size(); ++i) records += DataFiles::ParseInto(kOrder[i], c.files[i]).records;
  return records;
}

// Base64 text without its line breaks, as the floor's decoders want it.
std::string Compact(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != '\r' && ch != '\n' && ch != ' ' && ch != '\t') out.push_back(ch);
  return out;
}

struct Floor {
  std::vector<std::string> compact;      // the Base64 of each file
  std::vector<std::vector<unsigned char>> raw, out;
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  explicit Floor(const Course& c) {
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      compact.push_back(Compact(c.files[i]));
      raw.emplace_back(compact.back().size() / 4 * 3 + 3);
      out.emplace_back(c.decoded[i] + 1);
    }
  }
  ~Floor() { libdeflate_free_decompressor(d); }
  // Base64 by OpenSSL (false) or the app (true), then libdeflate into the known size.
  bool Once(bool ownBase64) {
    for (std::size_t i = 0; i < compact.size(); ++i) {
      const std::string& b = compact[i];
      std::size_t n = 0;
      if (ownBase64) {
        auto bytes = common::Base64Decode(b);
        if (!bytes) return false;
        n = bytes->size();
        std::copy(bytes->begin(), bytes->end(), raw[i].begin());
      } else {
        int got = EVP_DecodeBlock(raw[i].data(), reinterpret_cast<const unsigned char*>(b.data()),
                                  static_cast<int>(b.size()));
        if (got < 0) return false;
        n = static_cast<std::size_t>(got) - (b.size() >= 1 && b.back() == '=') - (b.size() >= 2 && b[b.size() - 2] == '=');
      }
      std::size_t produced = 0;
      if (libdeflate_zlib_decompress(d, raw[i].data(), n, out[i].data(), out[i].size(), &produced) !=
          LIBDEFLATE_SUCCESS)
        return false;
    }
    return true;
  }
};

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// In a fresh process: read the files of `dir` and load them; prints the peak resident size.
int MemoryChild(const fs::path& dir) {
  Course c = ReadCourse("", dir);
  ResetGlobalsForTest(nullptr);
  int records = LoadAll(c);
  std::printf("%ld %d\n", PeakKb(), records);
  return 0;
}

long ChildPeak(const std::string& self, const fs::path& dir) {
  std::string cmd = "'" + self + "' --memory '" + dir.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  long kb = -1;
  int records = 0;
  if (std::fscanf(p, "%ld %d", &kb, &records) != 2) kb = -1;
  pclose(p);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--memory") return MemoryChild(argv[2]);
  int runs = 15;
  if (argc == 3 && std::string(argv[1]) == "--runs") runs = std::max(10, std::atoi(argv[2]));
  const std::string self = fs::canonical("/proc/self/exe").string();

  fs::path work = fs::temp_directory_path() / ("grammar-bench-data-" + std::to_string(::getpid()));
  fs::create_directories(work);
  const std::string server = GRAMMAR_SERVER_BINARY;
  if (Run("'" + server + "' synth --out '" + (work / "synth-src").string() + "' >/dev/null") != 0 ||
      Run("'" + server + "' course --content '" + (work / "synth-src").string() + "' --out '" +
          (work / "synth").string() + "' >/dev/null") != 0 ||
      Run("'" + server + "' course --content '" GRAMMAR_SOURCE_DIR "/content' --out '" +
          (work / "sample").string() + "' >/dev/null") != 0) {
    std::fprintf(stderr, "grammar-server could not make the courses\n");
    return 1;
  }
  // An empty course: five files that decode to nothing, for the memory baseline.
  fs::create_directories(work / "empty");
  for (auto kind : kOrder) std::ofstream(work / "empty" / DataFiles::Info(kind).name) << common::EncodeDataFile("");

  std::printf("course data load, %d runs each; median [10th – 90th percentile]\n", runs);
  bool ok = true;
  for (const Course& c : {ReadCourse("synth", work / "synth"), ReadCourse("sample", work / "sample")}) {
    std::size_t encoded = 0;
    for (auto& f : c.files) encoded += f.size();
    Floor floor(c);
    std::vector<double> load, floorOpenSsl, floorOwn, ratio;
    int records = 0;
    for (int r = 0; r < runs; ++r) {
      // Subject and anchors interleaved, so that the machine's load falls on all alike.
      auto t0 = Clock::now();
      ok &= floor.Once(false);
      auto t1 = Clock::now();
      ok &= floor.Once(true);
      auto t2 = Clock::now();
      ResetGlobalsForTest(nullptr);
      auto t3 = Clock::now();
      records = LoadAll(c);
      auto t4 = Clock::now();
      load.push_back(Ms(t3, t4));
      floorOpenSsl.push_back(Ms(t0, t1));
      floorOwn.push_back(Ms(t1, t2));
      ratio.push_back(Ms(t3, t4) / std::min(Ms(t0, t1), Ms(t1, t2)));
    }
    ResetGlobalsForTest(nullptr);
    auto show = [](const char* what, Stats s) {
      std::printf("  %-46s %8.2f ms [%.2f – %.2f]\n", what, s.median, s.low, s.high);
    };
    std::printf("%s course: %zu bytes of files, %zu bytes decoded, %d records\n", c.name.c_str(), encoded,
                c.DecodedTotal(), records);
    show("load (decode + parse + links), the app", Summary(load));
    show("floor: OpenSSL Base64 + libdeflate", Summary(floorOpenSsl));
    show("floor: the app's Base64 + libdeflate", Summary(floorOwn));
    Stats q = Summary(ratio);
    std::printf("  %-46s %8.2fx [%.2f – %.2f]  (goal <= 1.5x)\n", "load / the faster floor of the same run", q.median,
                q.low, q.high);

    std::vector<double> over;
    for (int r = 0; r < std::max(3, runs / 3); ++r) {
      long empty = ChildPeak(self, work / "empty"), full = ChildPeak(self, c.dir);
      if (empty > 0 && full > 0) over.push_back(static_cast<double>(full - empty) * 1024.0);
    }
    if (!over.empty()) {
      Stats m = Summary(over);
      const double decoded = static_cast<double>(c.DecodedTotal());
      std::printf("  %-46s %8.2f MB [%.2f – %.2f] = %.2fx the decoded text (goal <= 2x)\n",
                  "peak memory above the empty course", m.median / 1e6, m.low / 1e6, m.high / 1e6, m.median / decoded);
    }
  }
  fs::remove_all(work);
  return ok ? 0 : 1;
}
